#!/bin/sh
# Every function the DLL exports is called by the C header check (tests/c_header_check.c), so a
# new export cannot skip being compiled and called from C. OBJDUMP reads PE files.
#   check_exports_called.sh DLL OBJDUMP C_SOURCE
set -eu
dll=$1
objdump=$2
source=$3
names=$("$objdump" -p "$dll" | awk '/\[Ordinal\/Name Pointer\] Table/ { table = 1; next }
    table && NF == 0 { table = 0 }
    table && /^\t\[ *[0-9]+\] / { print $NF }')
if [ -z "$names" ]; then
    echo "no export table in $dll" >&2
    exit 1
fi
missing=""
for name in $names; do
    grep -q "\\b$name(" "$source" || missing="$missing $name"
done
if [ -n "$missing" ]; then
    echo "exports not called from $source:$missing" >&2
    exit 1
fi
echo "every export is called from C"
