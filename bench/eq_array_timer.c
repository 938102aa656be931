/* The C side of bench/python_eq.py: times the library on the very array the script equalises
 * from Python, as one call and as a stream of 1024-frame blocks, and writes the equalised array
 * for the script to compare bit for bit. "new" is the C side of eq.process(x) returning a new
 * array: a fresh buffer, the copy into it and the call, then its release, all timed, since
 * a new array's pages are faulted in (and zeroed by the kernel) whichever language asks.
 *
 *   eq_array_timer IN OUT CHANNELS RATE PRESET REPEAT
 *
 * IN holds raw interleaved float32 samples. Each repetition starts from IN again with the
 * filter state cleared; the copy is not timed (except in "new"). Prints "whole_s=", "new_s=" and
 * "blocks_s=", the fastest
 * of REPEAT runs each, in seconds. OUT receives the result of a whole-array call.
 */
#define _DEFAULT_SOURCE /* MAP_ANONYMOUS */
#include <qxeq.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>

enum { k_block = 1024 };

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static void die(const char *what) {
    fprintf(stderr, "eq_array_timer: %s\n", what);
    exit(2);
}

/* A buffer got as numpy gets an array's memory: from malloc (which maps fresh pages for a large
 * one, so they are faulted in and zeroed by the kernel on first use), with the huge-page advice
 * numpy gives arrays of 4 MiB and more. */
static float *fresh_buffer(size_t bytes) {
    char *p = malloc(bytes);
    if (p == NULL)
        die("out of memory");
    if (bytes >= ((size_t)4 << 20)) {
        const size_t offset = 4096u - (size_t)((uintptr_t)p % 4096u);
        madvise(p + offset, bytes - offset, MADV_HUGEPAGE);
    }
    return (float *)p;
}

static void release_buffer(float *p) { free(p); }

int main(int argc, char **argv) {
    if (argc != 7)
        die("usage: eq_array_timer IN OUT CHANNELS RATE PRESET REPEAT");
    const int32_t channels = (int32_t)atoi(argv[3]);
    const int repeat = atoi(argv[6]);
    if (channels < 1 || channels > 8 || repeat < 1)
        die("CHANNELS is 1..8 and REPEAT at least 1");

    FILE *in = fopen(argv[1], "rb");
    if (in == NULL || fseek(in, 0, SEEK_END) != 0)
        die("cannot read IN");
    const long bytes = ftell(in);
    rewind(in);
    const size_t count = (size_t)bytes / sizeof(float);
    const size_t frames = count / (size_t)channels;
    if (bytes <= 0 || frames > INT32_MAX)
        die("IN is empty or too long for one call");
    float *source = malloc(count * sizeof(float));
    float *buf = malloc(count * sizeof(float));
    if (source == NULL || buf == NULL)
        die("out of memory");
    if (fread(source, sizeof(float), count, in) != count)
        die("short read");
    fclose(in);

    qxeq_eq *eq = qxeq_eq_new();
    if (eq == NULL || qxeq_eq_set_sample_rate(eq, (int32_t)atol(argv[4])) != QX_OK ||
        qxeq_eq_set_preset(eq, argv[5]) != QX_OK)
        die("bad RATE or PRESET");

    double whole = 1e30, fresh = 1e30, blocks = 1e30;
    for (int r = 0; r < repeat; ++r) {
        memcpy(buf, source, count * sizeof(float));
        qxeq_eq_reset_state(eq);
        double t = now();
        qxeq_eq_process_f32(eq, buf, (int32_t)frames, channels);
        t = now() - t;
        whole = t < whole ? t : whole;

        qxeq_eq_reset_state(eq);
        t = now();
        float *copy = fresh_buffer(count * sizeof(float));
        memcpy(copy, source, count * sizeof(float));
        qxeq_eq_process_f32(eq, copy, (int32_t)frames, channels);
        release_buffer(copy);
        t = now() - t;
        fresh = t < fresh ? t : fresh;

        memcpy(buf, source, count * sizeof(float));
        qxeq_eq_reset_state(eq);
        t = now();
        for (size_t f = 0; f < frames; f += k_block) {
            const size_t n = frames - f < k_block ? frames - f : k_block;
            qxeq_eq_process_f32(eq, buf + f * (size_t)channels, (int32_t)n, channels);
        }
        t = now() - t;
        blocks = t < blocks ? t : blocks;
    }

    memcpy(buf, source, count * sizeof(float));
    qxeq_eq_reset_state(eq);
    qxeq_eq_process_f32(eq, buf, (int32_t)frames, channels);
    FILE *out = fopen(argv[2], "wb");
    if (out == NULL || fwrite(buf, sizeof(float), count, out) != count || fclose(out) != 0)
        die("cannot write OUT");
    printf("whole_s=%.9f\nnew_s=%.9f\nblocks_s=%.9f\n", whole, fresh, blocks);
    qxeq_eq_free(eq);
    free(buf);
    free(source);
    return 0;
}
