// Maths the equaliser needs beyond +, -, *, / and sqrt, with the same bits on every platform.
// The response and the peak search take log10 from here: glibc's result on x86-64 (where it
// runs with fused multiply-adds), computed the same way on any machine, where Windows'
// msvcrt.dll gives other last bits (and different ones in wine and in Windows itself). The peak
// search's tan and atan come from here too: glibc's own on glibc, whose bits are the reference,
// and correctly rounded ones elsewhere, which give glibc's result for all but about 0.2% (tan,
// every band at every rate) and 0.04% (atan) of arguments, one last bit then. sin, cos and pow
// are still the platform's: MinGW's static runtime gives glibc's bits for about 99.9% of
// arguments (scripts/cross-windows.sh measures what that leaves of the outputs). Internal.
#ifndef QXEQ_PORTABLE_MATH_H
#define QXEQ_PORTABLE_MATH_H

#include <cmath>

namespace qxeq {

// log10(x) exactly as glibc 2.28 and later computes it on x86-64 with FMA (the SunPro wrapper
// over Arm's table-driven logarithm), for every double: -inf at +-0, NaN below 0, x itself for
// +inf and NaN.
double portable_log10(double x);

// tan(x) correctly rounded for |x| < pi / 2 (the peak search's arguments lie in (0, pi / 2));
// the platform's tan elsewhere.
double tan_rounded(double x);
// atan(x) correctly rounded for every finite x; +-pi/2 rounded at +-inf, NaN for NaN.
double atan_rounded(double x);

inline double portable_tan(double x) {
#if defined(__GLIBC__)
    return std::tan(x);
#else
    return tan_rounded(x);
#endif
}

inline double portable_atan(double x) {
#if defined(__GLIBC__)
    return std::atan(x);
#else
    return atan_rounded(x);
#endif
}

} // namespace qxeq

#endif // QXEQ_PORTABLE_MATH_H
