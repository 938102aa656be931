#!/bin/sh
# The DLL as Windows sees it: its export table names exactly the functions of the .def file,
# undecorated, and it imports from no DLL but the two every Windows system has (KERNEL32.dll and
# msvcrt.dll), so libgcc, libstdc++, winpthreads and yyjson are linked in. OBJDUMP reads PE files.
#   check_dll.sh DLL DEF OBJDUMP
set -eu
dll=$1
def=$2
objdump=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$objdump" -p "$dll" >"$work/headers"

# Export names: the rows of the "[Ordinal/Name Pointer] Table", "[   0] name".
awk '/\[Ordinal\/Name Pointer\] Table/ { table = 1; next }
     table && NF == 0 { table = 0 }
     table && /^\t\[ *[0-9]+\] / { print $NF }' "$work/headers" | sort >"$work/exports"
awk 'listing && $1 ~ /^[A-Za-z_][A-Za-z0-9_]*$/ { print $1 } $1 == "EXPORTS" { listing = 1 }' \
    "$def" | sort >"$work/def"
if [ ! -s "$work/exports" ]; then
    echo "no export table in $dll" >&2
    exit 1
fi
if ! cmp -s "$work/exports" "$work/def"; then
    echo "exports of $dll differ from $def (<: DLL only, >: $def only):" >&2
    diff "$work/exports" "$work/def" | grep '^[<>]' >&2
    exit 1
fi

imports=$(awk '/DLL Name:/ { print $3 }' "$work/headers" | sort -f | tr '\n' ' ')
if [ "$imports" != "KERNEL32.dll msvcrt.dll " ]; then
    echo "$dll imports from: $imports(only KERNEL32.dll and msvcrt.dll are allowed)" >&2
    exit 1
fi
echo "$(wc -l <"$work/exports") exports, as $def lists them; imports only from $imports"
