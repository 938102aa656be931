#!/bin/sh
# The kernel the library picks on this machine is the fastest one its processor and operating
# system allow, as the flags of /proc/cpuinfo give them (the kernel lists only the features it
# enabled): avx512 with AVX-512 F and VL, avx2 with AVX2, sse2 otherwise. PROGRAM (run through an
# emulator for a cross build, e.g. wine) prints the name of the kernel its first block ran on.
#   check_kernel_choice.sh PROGRAM [ARGS...]
set -eu
flags=$(grep -m 1 '^flags' /proc/cpuinfo)
has() { case " $flags " in *" $1 "*) return 0 ;; esac; return 1; }
if has avx512f && has avx512vl; then
    expected=avx512
elif has avx2; then
    expected=avx2
else
    expected=sse2
fi
chosen=$("$@" | tr -d '\r')
if [ "$chosen" != "$expected" ]; then
    echo "the library picked the $chosen kernel; this processor and system allow $expected" >&2
    exit 1
fi
echo "picked $chosen, the fastest this processor and system allow"
