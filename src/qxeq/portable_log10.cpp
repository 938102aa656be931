// log10 with glibc's bits on every platform. glibc (2.28 and later) computes log10(x) as the
// SunPro wrapper does: x = 2^y * m with m in [0.5, 2), then y * log10(2) + log(m) / ln(10) in
// three roundings, log(m) coming from Arm's table-driven logarithm. On x86-64 machines with FMA
// glibc runs a build of that logarithm in which the compiler fused ten multiply-adds; the same
// operations in the same order are done here, each fused one rounded once through fma_exact, so
// the result does not depend on the machine having FMA. The data is in log_data.cpp.
#include "portable_math.h"

#include "double_double.h"
#include "log_data.h"

#include <cstdint>
#include <limits>

namespace qxeq {

namespace {

// Bit patterns bounding the inputs near 1, where the table is not accurate enough and a longer
// polynomial takes over: 1 - 0x1p-4 <= m < 1 + 0x1.09p-4.
constexpr uint64_t k_near_one_lo = 0x3fee000000000000u;
constexpr uint64_t k_near_one_hi = 0x3ff1090000000000u;
// The table's subintervals start at 0x1.6p-1.
constexpr uint64_t k_table_start = 0x3fe6000000000000u;

// log(m) for m in [0.5, 2), glibc's bits.
double log_on_half_to_two(double m) {
    const log_data &d = k_log_data;
    const uint64_t im = bits_of(m);
    if (im - k_near_one_lo < k_near_one_hi - k_near_one_lo) {
        if (im == bits_of(1.0))
            return 0.0;
        const double *b = d.poly1;
        const double r = m - 1.0;
        const double r2 = r * r;
        const double r3 = r * r2;
        const double p1 = fma_exact(r2, b[3], fma_exact(r, b[2], b[1]));
        const double p2 = fma_exact(r2, b[6], fma_exact(r, b[5], b[4]));
        const double p3 = fma_exact(r3, b[10], fma_exact(r2, b[9], fma_exact(r, b[8], b[7])));
        const double poly = fma_exact(fma_exact(p3, r3, p2), r3, p1);
        // r^2 * b[0] (b[0] = -0.5) with r split so that its square is exact.
        const double t = fma_exact(r, 0x1p27, r);
        const double rhi = t - 0x1p27 * r;
        const double rlo = r - rhi;
        const double rhi2 = rhi * rhi;
        const double hi = fma_exact(rhi2, b[0], r);
        double lo = fma_exact(rhi2, b[0], r - hi);
        lo = fma_exact(b[0] * rlo, r + rhi, lo);
        return hi + fma_exact(poly, r3, lo);
    }
    // m = 2^k z with z in [0x1.6p-1, 0x1.6p0) inside subinterval i, c near its centre:
    // log(m) = k ln2 + log(c) + log1p(z / c - 1).
    const uint64_t tmp = im - k_table_start;
    const auto i = static_cast<size_t>((tmp >> 45) % 128);
    const double kd = static_cast<double>(static_cast<int64_t>(tmp) >> 52);
    const double z = double_of(im - (tmp & (uint64_t{0xfff} << 52)));
    const double r = fma_exact(z, d.tab[i].invc, -1.0);
    const double w = fma_exact(kd, d.ln2hi, d.tab[i].logc);
    const double hi = w + r;
    const double lo = fma_exact(kd, d.ln2lo, (w - hi) + r);
    const double *a = d.poly;
    const double r2 = r * r;
    const double inner = fma_exact(fma_exact(r, a[4], a[3]), r2, fma_exact(r, a[2], a[1]));
    const double y = fma_exact(r * r2, inner, fma_exact(r2, a[0], lo));
    return y + hi;
}

// 1 / ln(10), and log10(2) = k_log10_2hi + k_log10_2lo with the high part's low 13 bits zero,
// so that y * k_log10_2hi is exact for every exponent y.
constexpr double k_inv_ln10 = 0x1.bcb7b1526e50ep-2;
constexpr double k_log10_2hi = 0x1.34413509f6000p-2;
constexpr double k_log10_2lo = 0x1.9fef311f12b36p-42;

} // namespace

double portable_log10(double x) {
    uint64_t ix = bits_of(x);
    int32_t k = 0;
    if (ix < 0x0010000000000000u || (ix >> 63) != 0) { // zero, subnormal or negative
        if ((ix << 1) == 0)
            return -std::numeric_limits<double>::infinity();
        if ((ix >> 63) != 0)
            return std::numeric_limits<double>::quiet_NaN();
        k = -54;
        x *= 0x1p54;
        ix = bits_of(x);
    }
    if (ix >= 0x7ff0000000000000u) // +inf or NaN
        return x + x;
    k += static_cast<int32_t>(ix >> 52) - 1023;
    const int32_t below_one = k < 0 ? 1 : 0; // then m lies in [0.5, 1)
    const uint64_t m_bits =
        (ix & 0x000fffffffffffffu) | (static_cast<uint64_t>(1023 - below_one) << 52);
    const double y = static_cast<double>(k + below_one);
    const double z = y * k_log10_2lo + k_inv_ln10 * log_on_half_to_two(double_of(m_bits));
    return z + y * k_log10_2hi;
}

} // namespace qxeq
