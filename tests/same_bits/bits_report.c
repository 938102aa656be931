/* Prints, as bit patterns, what the library computes for every preset at every common rate:
 * the raw coefficients of each band, the response at 200 frequencies from 1 Hz to half the
 * rate, the peak and where it lies, and a fit to a tilted target. scripts/cross-windows.sh runs
 * it on Linux and under wine and compares the two outputs line by line. Plain C through the
 * public headers, as a host would call. */
#include <qx_common.h>
#include <qxeq.h>

#include <inttypes.h>
#include <stdio.h>
#include <string.h>

static uint64_t bits(double x) {
    uint64_t u;
    memcpy(&u, &x, sizeof u);
    return u;
}

static const int32_t k_rates[] = {8000,  11025, 16000, 22050,  24000,  32000,  44100,
                                  48000, 88200, 96000, 176400, 192000, 352800, 384000};

int main(void) {
    uint32_t p, b, i, r;
    for (r = 0; r < sizeof k_rates / sizeof k_rates[0]; ++r) {
        const int32_t fs = k_rates[r];
        for (p = 0; p < (uint32_t)qxeq_preset_count(); ++p) {
            double hz = 1.0, at = 0.0, peak;
            qxeq_set_sample_rate(fs);
            qxeq_set_preset(qxeq_preset_name(p));
            printf("%s %d coeffs", qxeq_preset_name(p), fs);
            for (b = 0; b < 8; ++b) {
                double k[6];
                qxeq_coeffs(b, &k[0], &k[1], &k[2], &k[3], &k[4], &k[5]);
                for (i = 0; i < 6; ++i)
                    printf(" %016" PRIx64, bits(k[i]));
            }
            printf("\n%s %d response", qxeq_preset_name(p), fs);
            for (i = 0; i < 200; ++i, hz *= 1.0 + 1.0 / 16.0) /* exact steps, no pow */
                printf(" %016" PRIx64, bits(qxeq_response_db(hz < fs / 2 ? hz : fs / 2)));
            peak = qxeq_peak_db(&at);
            printf("\n%s %d peak %016" PRIx64 " at %016" PRIx64 "\n", qxeq_preset_name(p), fs,
                   bits(peak), bits(at));
        }
        {
            double freq[64], target[64], gains[8], level, rms;
            for (i = 0; i < 64; ++i) {
                freq[i] = 30.0 + (double)i * ((double)fs / 2 - 60.0) / 64.0;
                target[i] = (double)((int)(i % 13) - 6) * 0.75;
            }
            if (qxeq_fit_gains(freq, target, 64, fs, 0.01, gains, &level, &rms) == QX_OK) {
                printf("fit %d", fs);
                for (b = 0; b < 8; ++b)
                    printf(" %016" PRIx64, bits(gains[b]));
                printf(" %016" PRIx64 " %016" PRIx64 "\n", bits(level), bits(rms));
            } else {
                printf("fit %d refused: %s\n", fs, qxeq_last_error());
            }
        }
    }
    return 0;
}
