/* Changing the equaliser while it plays: an interface thread drags a gain slider and then picks
 * a preset, posting each change to the equaliser; the audio thread equalises 10 ms blocks
 * meanwhile and never waits for it. With a 5 ms fade every change lands without a click. Exits
 * 0 once the last change is in force and every sample stayed within the preamp's headroom.
 *
 *   cc -std=c11 live_eq.c $(pkg-config --cflags --libs playback-profile) -lpthread -lm
 */
#define _POSIX_C_SOURCE 200809L /* nanosleep */

#include <math.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <time.h>

#include "qxeq.h"

#define RATE 48000
#define BLOCK 480 /* frames: 10 ms */

static qxeq_eq *eq;
static atomic_int interface_done;
static atomic_int posts_refused;

static void pause_ms(long ms) {
    struct timespec t = {0, ms * 1000000L};
    nanosleep(&t, NULL);
}

/* The interface thread: a slider moves band 0 from -12 to +12 dB in half-dB steps, with a
 * preamp that takes back any boost; then the user picks "PS_rock". */
static void *interface_thread(void *unused) {
    qxeq_settings s = {1, {0}, 0.0}; /* PS_custom, all bands flat */
    int step;
    (void)unused;
    for (step = 0; step <= 48; ++step) {
        s.gain_db[0] = -12.0 + 0.5 * step;
        s.preamp_db = s.gain_db[0] > 0.0 ? -s.gain_db[0] : 0.0;
        if (qxeq_eq_post(eq, &s) != QX_OK) /* never blocks: the audio thread runs on */
            atomic_fetch_add(&posts_refused, 1);
        pause_ms(2);
    }
    s.preset = 12; /* "PS_rock": its own gains, the posted ones are ignored */
    s.preamp_db = -4.0;
    if (qxeq_eq_post(eq, &s) != QX_OK)
        atomic_fetch_add(&posts_refused, 1);
    atomic_store(&interface_done, 1);
    return NULL;
}

/* The audio thread: a 440 Hz tone, equalised a block at a time; the posts apply at block starts
 * and fade in over 5 ms. */
int main(void) {
    static float block[2 * BLOCK];
    pthread_t interface;
    qxeq_settings now;
    double phase = 0.0, peak = 0.0;
    long blocks = 0, tail = 0;
    int i;
    eq = qxeq_eq_new();
    if (eq == NULL || qxeq_eq_set_sample_rate(eq, RATE) != QX_OK ||
        qxeq_eq_set_fade_frames(eq, RATE / 200) != QX_OK)
        return 1;
    if (pthread_create(&interface, NULL, interface_thread, NULL) != 0)
        return 1;
    while (tail < 3) { /* a few blocks more once the interface is done: the last fade ends */
        tail += atomic_load(&interface_done);
        for (i = 0; i < BLOCK; ++i) {
            block[2 * i] = block[2 * i + 1] = (float)(0.25 * sin(phase));
            phase += 2.0 * 3.14159265358979 * 440.0 / RATE;
        }
        qxeq_eq_process_f32(eq, block, BLOCK, 2);
        for (i = 0; i < 2 * BLOCK; ++i)
            peak = fabs(block[i]) > peak ? fabs(block[i]) : peak;
        ++blocks;
        pause_ms(1);
    }
    pthread_join(interface, NULL);
    qxeq_eq_settings(eq, &now); /* the audio thread may ask: no post runs now */
    printf("%ld blocks, peak %.3f, in force: %s, preamp %.1f dB\n", blocks, peak,
           qxeq_preset_name((uint32_t)now.preset), now.preamp_db);
    qxeq_eq_free(eq);
    return atomic_load(&posts_refused) == 0 && now.preset == 12 && now.preamp_db == -4.0 &&
                   peak < 0.5
               ? 0
               : 1;
}
