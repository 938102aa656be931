#!/bin/sh
# Runs a program (through an emulator, for a cross build) and compares what it prints with the
# lines recorded in EXPECTED; carriage returns (Windows line ends) are dropped first.
#   check_output.sh EXPECTED PROGRAM [ARGS...]
set -eu
expected=$1
shift
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$@" >"$out"
if ! tr -d '\r' <"$out" | cmp -s "$expected" -; then
    echo "$* printed other lines than $expected:" >&2
    tr -d '\r' <"$out" | diff "$expected" - >&2 || true
    exit 1
fi
echo "$(wc -l <"$expected") lines as recorded in $expected"
