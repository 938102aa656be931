// Error-free transformations and double-double arithmetic for the maths that must give the same
// bits on every platform (portable_math.h). Plain additions and multiplications only, so the
// results hold on any IEEE 754 double hardware in round-to-nearest, with or without a fused
// multiply-add instruction: the tree-wide -ffp-contract=off keeps the compiler from fusing them.
// Valid while no product overflows or underflows, which the callers' domains ensure. Internal.
#ifndef QXEQ_DOUBLE_DOUBLE_H
#define QXEQ_DOUBLE_DOUBLE_H

#include <cmath>
#include <cstdint>
#include <cstring>

namespace qxeq {

// An unevaluated sum hi + lo with |lo| <= ulp(hi) / 2.
struct dd {
    double hi, lo;
};

inline uint64_t bits_of(double x) {
    uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

inline double double_of(uint64_t u) {
    double x;
    std::memcpy(&x, &u, sizeof x);
    return x;
}

// a + b exactly (Knuth's TwoSum).
inline dd two_sum(double a, double b) {
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

// a + b exactly, when |a| >= |b| or a is zero (Dekker's FastTwoSum).
inline dd fast_two_sum(double a, double b) {
    const double s = a + b;
    return {s, b - (s - a)};
}

// a * b exactly (Dekker's product with Veltkamp's split into 26-bit halves).
inline dd two_prod(double a, double b) {
    const double ca = 134217729.0 * a; // 2^27 + 1
    const double ah = ca - (ca - a);
    const double al = a - ah;
    const double cb = 134217729.0 * b;
    const double bh = cb - (cb - b);
    const double bl = b - bh;
    const double p = a * b;
    return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

// a * b + c rounded once, as a fused multiply-add instruction gives it: the exact product and
// sum are rounded to odd below the last bit, then to nearest (Boldo and Melquiond, "Emulation
// of FMA and correctly rounded sums: proved algorithms using rounding to odd", IEEE Trans.
// Computers 57(4), 2008).
inline double fma_exact(double a, double b, double c) {
    const dd u = two_prod(a, b);
    const dd t = two_sum(c, u.hi);
    const dd v = two_sum(t.lo, u.lo);
    double odd = v.hi;
    if (v.lo != 0 && (bits_of(odd) & 1) == 0) // inexact: step to the neighbour with an odd bit
        odd = double_of((v.lo > 0) == (odd > 0) ? bits_of(odd) + 1 : bits_of(odd) - 1);
    return t.hi + odd;
}

// MARK: double-double arithmetic, relative error about 2^-104 per operation

inline dd dd_add(dd a, dd b) {
    const dd s = two_sum(a.hi, b.hi);
    const dd t = two_sum(a.lo, b.lo);
    dd r = fast_two_sum(s.hi, s.lo + t.hi);
    return fast_two_sum(r.hi, r.lo + t.lo);
}

inline dd dd_neg(dd a) { return {-a.hi, -a.lo}; }

inline dd dd_mul(dd a, dd b) {
    const dd p = two_prod(a.hi, b.hi);
    return fast_two_sum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

inline dd dd_mul(dd a, double b) {
    const dd p = two_prod(a.hi, b);
    return fast_two_sum(p.hi, p.lo + a.lo * b);
}

inline dd dd_div(dd a, dd b) {
    const double q1 = a.hi / b.hi;
    const dd r1 = dd_add(a, dd_neg(dd_mul(b, q1)));
    const double q2 = r1.hi / b.hi;
    const dd r2 = dd_add(r1, dd_neg(dd_mul(b, q2)));
    const double q3 = r2.hi / b.hi;
    const dd q = fast_two_sum(q1, q2);
    return dd_add(q, dd{q3, 0.0});
}

// sqrt(a) for a > 0: one Newton step from the double square root.
inline dd dd_sqrt(dd a) {
    const double s = std::sqrt(a.hi); // correctly rounded everywhere (IEEE 754)
    const dd e = dd_add(a, dd_neg(two_prod(s, s)));
    return fast_two_sum(s, e.hi / (2.0 * s));
}

} // namespace qxeq

#endif // QXEQ_DOUBLE_DOUBLE_H
