// The maths of portable_math.h against glibc's, on glibc x86-64 (where the library's Linux bits
// come from) and against quadruple precision. log10 must equal glibc's for every argument: every
// value the response takes the logarithm of, for every preset at every common rate and every
// whole frequency up to half the rate, then COUNT random doubles of every exponent and COUNT
// near 1. tan and atan must be correctly rounded: over every argument the peak search gives tan
// (each band at each rate 1..384000) and COUNT arguments of atan across the search's range.
// Their differences from glibc (which is not correctly rounded) are counted and reported.
// STRIDE > 1 takes every STRIDE-th frequency and rate only: a short run for the test suite,
// which also runs under valgrind.
//   portable_math_sweep [COUNT [STRIDE]]    (defaults 10000000 and 1)
#include "equaliser.h"
#include "portable_math.h"

#include <quadmath.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace {

using namespace qxeq;

uint64_t bits(double x) {
    uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

struct tally {
    const char *what;
    uint64_t count = 0, mismatches = 0, largest_ulps = 0;
    void add(double mine, double reference) {
        ++count;
        if (bits(mine) == bits(reference) || (std::isnan(mine) && std::isnan(reference)))
            return;
        ++mismatches;
        const uint64_t a = bits(mine), b = bits(reference);
        const uint64_t ulps = a > b ? a - b : b - a;
        if (ulps > largest_ulps)
            largest_ulps = ulps;
    }
    void print() const {
        std::printf("%-48s %11" PRIu64 " arguments, %8" PRIu64 " differ, largest %" PRIu64 " ulp\n",
                    what, count, mismatches, largest_ulps);
    }
};

constexpr int32_t k_common_rates[] = {8000,  11025, 16000, 22050,  24000,  32000,  44100,
                                      48000, 88200, 96000, 176400, 192000, 352800, 384000};

} // namespace

int main(int argc, char **argv) {
    const long count = argc > 1 ? std::atol(argv[1]) : 10000000;
    const int32_t stride = argc > 2 ? std::atoi(argv[2]) : 1;
    if (count < 0 || stride < 1) {
        std::fprintf(stderr, "usage: portable_math_sweep [COUNT [STRIDE]], STRIDE at least 1\n");
        return 2;
    }
    std::mt19937_64 rng(20240527);

    tally presets{"log10, every preset x common rate x whole Hz"};
    for (uint32_t p = 0; p < 16; ++p) {
        double gains[k_bands];
        for (uint32_t b = 0; b < k_bands; ++b)
            gains[b] = qxeq_preset_gain(p, b);
        for (int32_t fs : k_common_rates)
            for (int32_t hz = 0; hz <= fs / 2; hz += stride) {
                const double m = combined_response_power(gains, fs, hz);
                presets.add(portable_log10(m), std::log10(m));
            }
    }
    tally any{"log10, random doubles of every exponent"};
    for (long i = 0; i < count; ++i) {
        const double x = std::ldexp(1.0 + static_cast<double>(rng() >> 11) * 0x1p-53,
                                    static_cast<int>(rng() % 2098) - 1074);
        any.add(portable_log10(x), std::log10(x));
    }
    tally near_one{"log10, random doubles in [0.5, 2)"};
    std::uniform_real_distribution<double> half_to_two(0.5, 2.0);
    for (long i = 0; i < count; ++i) {
        const double x = half_to_two(rng);
        near_one.add(portable_log10(x), std::log10(x));
    }
    tally special{"log10, zeros, subnormals, infinities, NaN"};
    for (double x : {0.0, -0.0, 0x1p-1074, 0x1.8p-1070, 0x1p-1022, -1.0, 1.0, 10.0, 1e300, HUGE_VAL,
                     -HUGE_VAL, std::nan("")})
        special.add(portable_log10(x), std::log10(x));

    tally tan_cr{"tan, every band x rate 1..384000, vs rounded"}, tan_glibc{"tan, same, vs glibc"};
    for (int32_t band = 0; band < k_bands; ++band)
        for (int32_t fs = 1; fs <= k_max_rate; fs += stride)
            if (band_active(band, fs)) {
                const double w = (k_centers[static_cast<size_t>(band)] * 3.141592653589793) / fs;
                const double t = tan_rounded(w);
                tan_cr.add(t, static_cast<double>(tanq(static_cast<__float128>(w))));
                tan_glibc.add(t, std::tan(w));
            }
    tally atan_cr{"atan, 10^[-7, 7] log-uniform, vs rounded"}, atan_glibc{"atan, same, vs glibc"};
    std::uniform_real_distribution<double> decades(-7.0, 7.0);
    for (long i = 0; i < count; ++i) {
        const double x = std::pow(10.0, decades(rng));
        const double a = atan_rounded(x);
        atan_cr.add(a, static_cast<double>(atanq(static_cast<__float128>(x))));
        atan_glibc.add(a, std::atan(x));
    }

    for (const tally *t :
         {&presets, &any, &near_one, &special, &tan_cr, &tan_glibc, &atan_cr, &atan_glibc})
        t->print();
    const bool exact = presets.mismatches == 0 && any.mismatches == 0 && near_one.mismatches == 0 &&
                       special.mismatches == 0 && tan_cr.mismatches == 0 && atan_cr.mismatches == 0;
    std::printf("%s\n",
                exact ? "log10 equals glibc's and tan, atan are correctly rounded" : "MISMATCH");
    return exact ? 0 : 1;
}
