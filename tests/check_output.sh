#!/bin/sh
# Runs a program (through an emulator, for a cross build) and compares what it prints with the
# lines recorded in EXPECTED; carriage returns (Windows line ends) are dropped first.
#   check_output.sh EXPECTED PROGRAM [ARGS...]
set -eu
expected=$1
shift
# Held in a variable rather than a temporary file: the check runs under valgrind in CI, where
# the shell's own trap handler would be reported as a leak.
# A failing program fails the check (set -e), whatever it printed.
out=$("$@")
if ! printf '%s\n' "$out" | tr -d '\r' | cmp -s "$expected" -; then
    echo "$* printed other lines than $expected:" >&2
    printf '%s\n' "$out" | tr -d '\r' | diff "$expected" - >&2 || true
    exit 1
fi
echo "$(wc -l <"$expected") lines as recorded in $expected"
