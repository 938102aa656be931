#!/bin/sh
# The Windows export list (src/playback-profile.def) names exactly the functions the public
# headers declare with QX_API: a new export needs its line there, or the DLL would lack it.
#   check_def.sh DEF HEADER...
set -eu
def=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed -n 's/^QX_API[^(]*[^A-Za-z0-9_]\([A-Za-z_][A-Za-z0-9_]*\)(.*/\1/p' "$@" | sort >"$work/headers"
awk 'listing && $1 ~ /^[A-Za-z_][A-Za-z0-9_]*$/ { print $1 } $1 == "EXPORTS" { listing = 1 }' \
    "$def" | sort >"$work/def"
if [ ! -s "$work/headers" ]; then
    echo "no QX_API declarations found in $*" >&2
    exit 1
fi
if ! cmp -s "$work/headers" "$work/def"; then
    echo "$def and the headers' QX_API functions differ (<: headers only, >: $def only):" >&2
    diff "$work/headers" "$work/def" | grep '^[<>]' >&2
    exit 1
fi
echo "$(wc -l <"$work/def") exports in $def, as the headers declare"
