#!/bin/sh
# The Windows export list (src/playback-profile.def) names exactly the functions the public
# headers declare with QX_API: a new export needs its line there, or the DLL would lack it.
#   check_def.sh DEF HEADER...
set -eu
def=$1
shift
# The lists are held in variables, not temporary files: the check runs under valgrind in CI,
# where the shell's own trap handler would be reported as a leak.
headers=$(sed -n 's/^QX_API[^(]*[^A-Za-z0-9_]\([A-Za-z_][A-Za-z0-9_]*\)(.*/\1/p' "$@" | sort)
listed=$(awk 'listing && $1 ~ /^[A-Za-z_][A-Za-z0-9_]*$/ { print $1 } $1 == "EXPORTS" { listing = 1 }' \
    "$def" | sort)
if [ -z "$headers" ]; then
    echo "no QX_API declarations found in $*" >&2
    exit 1
fi
if [ "$headers" != "$listed" ]; then
    echo "$def and the headers' QX_API functions differ (headers only, then $def only):" >&2
    printf '%s\n' "$headers" | grep -vxF "$listed" | sed 's/^/< /' >&2 || true
    printf '%s\n' "$listed" | grep -vxF "$headers" | sed 's/^/> /' >&2 || true
    exit 1
fi
echo "$(printf '%s\n' "$listed" | wc -l) exports in $def, as the headers declare"
