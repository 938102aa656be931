/* Prints, as bit patterns, the peak of every preset's response and where it lies, at every
 * STEP-th sample rate from 1 to 384000 Hz: the peak search is where the Windows build's tan and
 * atan (correctly rounded, where glibc's are not always) can give other last bits than Linux.
 * Its lines are bits_report's peak lines; scripts/cross-windows.sh runs it on Linux and under
 * wine and reports how many differ and by how much.
 *   peak_report [STEP]    (default 1: every rate) */
#include <qx_common.h>
#include <qxeq.h>

#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static uint64_t bits(double x) {
    uint64_t u;
    memcpy(&u, &x, sizeof u);
    return u;
}

int main(int argc, char **argv) {
    const long step = argc > 1 ? strtol(argv[1], NULL, 10) : 1;
    int32_t fs;
    uint32_t p;
    if (step < 1) {
        fprintf(stderr, "peak_report: STEP must be a whole number of at least 1\n");
        return 2;
    }
    for (fs = 1; fs <= 384000; fs += (int32_t)step) {
        if (qxeq_set_sample_rate(fs) != QX_OK) {
            fprintf(stderr, "peak_report: rate %d refused: %s\n", (int)fs, qxeq_last_error());
            return 1;
        }
        for (p = 0; p < (uint32_t)qxeq_preset_count(); ++p) {
            double at = 0.0, peak;
            qxeq_set_preset(qxeq_preset_name(p));
            peak = qxeq_peak_db(&at);
            printf("%s %d peak %016" PRIx64 " at %016" PRIx64 "\n", qxeq_preset_name(p), (int)fs,
                   bits(peak), bits(at));
        }
    }
    return 0;
}
