/* The C side of the Python package's bit-exactness tests: runs a script of equaliser calls on
 * one instance over raw interleaved samples read from standard input and writes the samples
 * back to standard output, so the tests compare what the package gives with what a C host
 * gets from the same calls.
 *
 *   eq_reference f32|s16 CHANNELS OP...
 *
 * OP is rate=HZ, preset=NAME, gain=BAND:DB (DB as printed with %.17g), reset, or process=N,
 * which equalises the next N frames in one call. The process steps must cover the input
 * exactly. Any failed call ends the run with status 2 and its last error on standard error.
 */
#include <qxeq.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void die(const char *what, const char *detail) {
    fprintf(stderr, "eq_reference: %s: %s\n", what, detail);
    exit(2);
}

static void check(qxeq_eq *eq, int32_t status, const char *op) {
    if (status != QX_OK)
        die(op, qxeq_eq_last_error(eq));
}

/* The whole of standard input; *size receives its length in bytes. */
static unsigned char *read_all(size_t *size) {
    size_t cap = 1 << 16, len = 0;
    unsigned char *buf = malloc(cap);
    if (buf == NULL)
        die("input", "out of memory");
    for (;;) {
        if (len == cap) {
            unsigned char *grown = realloc(buf, cap *= 2);
            if (grown == NULL)
                die("input", "out of memory");
            buf = grown;
        }
        size_t got = fread(buf + len, 1, cap - len, stdin);
        if (got == 0)
            break;
        len += got;
    }
    if (ferror(stdin))
        die("input", "read error");
    *size = len;
    return buf;
}

int main(int argc, char **argv) {
    if (argc < 3)
        die("usage", "eq_reference f32|s16 CHANNELS OP...");
    const int is_f32 = strcmp(argv[1], "f32") == 0;
    if (!is_f32 && strcmp(argv[1], "s16") != 0)
        die("format", argv[1]);
    const int32_t channels = (int32_t)atoi(argv[2]);
    if (channels < 1 || channels > 8)
        die("channels", argv[2]);
    const size_t frame_bytes = (size_t)channels * (is_f32 ? sizeof(float) : sizeof(int16_t));

    size_t size = 0;
    unsigned char *samples = read_all(&size);
    if (size % frame_bytes != 0)
        die("input", "not a whole number of frames");
    const size_t frames = size / frame_bytes;

    qxeq_eq *eq = qxeq_eq_new();
    if (eq == NULL)
        die("qxeq_eq_new", "out of memory");
    size_t done = 0;
    for (int i = 3; i < argc; ++i) {
        const char *op = argv[i];
        if (strncmp(op, "rate=", 5) == 0) {
            check(eq, qxeq_eq_set_sample_rate(eq, (int32_t)atol(op + 5)), op);
        } else if (strncmp(op, "preset=", 7) == 0) {
            check(eq, qxeq_eq_set_preset(eq, op + 7), op);
        } else if (strncmp(op, "gain=", 5) == 0) {
            char *colon = NULL;
            const unsigned long band = strtoul(op + 5, &colon, 10);
            if (colon == NULL || *colon != ':')
                die(op, "expected gain=BAND:DB");
            check(eq, qxeq_eq_set_gain(eq, (uint32_t)band, strtod(colon + 1, NULL)), op);
        } else if (strcmp(op, "reset") == 0) {
            qxeq_eq_reset_state(eq);
        } else if (strncmp(op, "process=", 8) == 0) {
            const size_t n = (size_t)strtoul(op + 8, NULL, 10);
            if (n > frames - done)
                die(op, "more frames than the input has left");
            unsigned char *at = samples + done * frame_bytes;
            check(eq,
                  is_f32 ? qxeq_eq_process_f32(eq, (float *)(void *)at, (int32_t)n, channels)
                         : qxeq_eq_process_s16(eq, (int16_t *)(void *)at, (int32_t)n, channels),
                  op);
            done += n;
        } else {
            die("unknown step", op);
        }
    }
    if (done != frames)
        die("input", "the process steps do not cover every frame");
    if (fwrite(samples, 1, size, stdout) != size || fflush(stdout) != 0)
        die("output", "write error");
    qxeq_eq_free(eq);
    free(samples);
    return 0;
}
