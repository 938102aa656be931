// Correctly rounded tan and atan for the peak search on platforms other than glibc: evaluated
// in double-double arithmetic (double_double.h) to about 2^-100 relative, then rounded once, so
// every platform gets the same bits. Taylor series after reducing the argument: tan by its
// complement to pi/2, atan by 1/x and three angle halvings.
#include "portable_math.h"

#include "double_double.h"

#include <cmath>

namespace qxeq {

namespace {

// pi/2 in three parts, 160 bits in all.
constexpr double k_pio2_hi = 0x1.921fb54442d18p+0;
constexpr double k_pio2_mid = 0x1.1a62633145c07p-54;
constexpr double k_pio2_lo = -0x1.f1976b7ed8fbcp-110;

// Taylor terms are added until they fall below 2^-110 of the leading one.
constexpr double k_series_end = 0x1p-110;

// sin(u) and cos(u) for 0 <= u <= pi/4 + a little.
void sin_cos(dd u, dd &s, dd &c) {
    const dd u2 = dd_mul(u, u);
    s = u;
    c = dd{1.0, 0.0};
    dd term_s = u;
    dd term_c{1.0, 0.0};
    for (double n = 1;; n += 2) {
        // term_c: (-1)^k u^2k / (2k)!, term_s: (-1)^k u^(2k+1) / (2k+1)!
        term_c = dd_div(dd_neg(dd_mul(term_c, u2)), dd{n * (n + 1), 0.0});
        term_s = dd_div(dd_neg(dd_mul(term_s, u2)), dd{(n + 1) * (n + 2), 0.0});
        c = dd_add(c, term_c);
        s = dd_add(s, term_s);
        if (std::fabs(term_c.hi) < k_series_end && std::fabs(term_s.hi) < k_series_end * u.hi)
            break;
    }
}

// atan(s) for 0 <= s <= tan(pi/32): s - s^3/3 + s^5/5 - ...
dd atan_series(dd s) {
    const dd s2 = dd_mul(s, s);
    dd power = s;
    dd sum = s;
    for (double n = 3;; n += 2) {
        power = dd_neg(dd_mul(power, s2));
        const dd term = dd_div(power, dd{n, 0.0});
        sum = dd_add(sum, term);
        if (std::fabs(term.hi) < k_series_end * s.hi)
            break;
    }
    return sum;
}

} // namespace

double tan_rounded(double x) {
    const double a = std::fabs(x);
    if (!(a < k_pio2_hi))
        return std::tan(x); // outside the range the library uses; NaN stays NaN
    if (a < 0x1p-27)
        return x; // tan(x) = x + x^3/3 + ... rounds to x
    dd s, c;
    if (a <= 0.78) { // below pi/4
        sin_cos(dd{a, 0.0}, s, c);
        const double t = dd_div(s, c).hi;
        return x < 0 ? -t : t;
    }
    // tan(a) = 1 / tan(pi/2 - a); pi/2 - a is exact in its high part (a is within a factor of
    // two of pi/2).
    const dd b = dd_add(dd_add(dd{k_pio2_hi - a, 0.0}, dd{k_pio2_mid, 0.0}), dd{k_pio2_lo, 0.0});
    sin_cos(b, s, c);
    const double t = dd_div(c, s).hi;
    return x < 0 ? -t : t;
}

double atan_rounded(double x) {
    if (std::isnan(x))
        return x + x;
    const double a = std::fabs(x);
    double r;
    if (a < 0x1p-27) {
        r = a; // atan(a) = a - a^3/3 + ... rounds to a
    } else if (std::isinf(a)) {
        r = k_pio2_hi;
    } else {
        // Above 1, atan(a) = pi/2 - atan(1/a). Then three halvings, each by
        // atan(t) = 2 atan(t / (1 + sqrt(1 + t^2))), bring the angle below pi/32.
        const bool inverted = a > 1.0;
        dd t = inverted ? dd_div(dd{1.0, 0.0}, dd{a, 0.0}) : dd{a, 0.0};
        for (int halving = 0; halving < 3; ++halving) {
            const dd root = dd_sqrt(dd_add(dd{1.0, 0.0}, dd_mul(t, t)));
            t = dd_div(t, dd_add(dd{1.0, 0.0}, root));
        }
        dd angle = dd_mul(atan_series(t), 8.0);
        if (inverted)
            angle = dd_add(dd_add(dd{k_pio2_hi, k_pio2_mid}, dd{k_pio2_lo, 0.0}), dd_neg(angle));
        r = angle.hi;
    }
    return x < 0 ? -r : r;
}

} // namespace qxeq
