/* Every public header, compiled as strict C99, and every export called once from C: the
 * program exits 0 when each call gave what a C host should see. exports_called_from_c checks that
 * no export is missing here. */
#include "qx_common.h"
#include "qxeq.h"
#include "qxtp.h"

#include <stdio.h>
#include <string.h>

/* Count of failed checks; main returns it, so the process exits 0 only when every check passed. */
static int failures;

/* The macro passes the caller's __LINE__, so each failure message points at the failing check
   rather than at check_at. */
#define check(ok) check_at((ok), __LINE__)
static void check_at(int ok, int line) {
    if (!ok) {
        fprintf(stderr, "c_header_check.c:%d: unexpected result\n", line);
        ++failures;
    }
}

static void equaliser(void) {
    float block[4] = {0.25f, -0.25f, 0.5f, -0.5f};
    int16_t pcm[2] = {1000, -1000};
    double b0, b1, b2, a0, a1, a2;
    /* The global equaliser is driven through its whole C surface in one fixed order, ending with
       last_error reporting "OK". */
    check(qxeq_band_count() == 8);
    check(qxeq_band_center_hz(0) == 400.0);
    check(qxeq_band_q(0) == 0.8);
    check(qxeq_preset_count() == 16);
    check(strcmp(qxeq_preset_name(12), "PS_rock") == 0);
    check(qxeq_preset_gain(12, 0) == 4.0);
    check(qxeq_preset_index_by_name("PS_rock") == 12);
    check(qxeq_set_preset("PS_rock") == QX_OK);
    check(qxeq_set_gain(2, 3.0) == QX_OK);
    check(qxeq_get_gain(2) == 3.0);
    check(qxeq_is_bypassed() == 0);
    check(qxeq_set_sample_rate(48000) == QX_OK);
    check(qxeq_sample_rate() == 48000);
    check(qxeq_coeffs(0, &b0, &b1, &b2, &a0, &a1, &a2) == QX_OK && b0 > a0);
    check(qxeq_response_db(400.0) > 0.0);
    /* NULL is passed where instances() passes &at, so the position out-parameter may be left out. */
    check(qxeq_peak_db(NULL) > 0.0);
    {
        const double hz[3] = {500.0, 1000.0, 4000.0}, db[3] = {1.0, 2.0, 0.5};
        /* gains holds eight values, matching the band count checked above. */
        double gains[8], level, error;
        check(qxeq_fit_gains(hz, db, 3, 48000, 0.01, gains, &level, &error) == QX_OK);
    }
    /* The sizes match frames times channels: block holds 4 floats as 2 frames of 2 channels, and
       pcm holds 2 samples as 1 frame of 2 channels. */
    check(qxeq_process_f32(block, 2, 2) == QX_OK);
    check(qxeq_process_s16(pcm, 1, 2) == QX_OK);
    qxeq_reset_state();
    check(strcmp(qxeq_last_error(), "OK") == 0);
}

/* The handle API repeats the global calls on one qxeq_eq; every handle made here, copy included,
   is freed before returning. */
static void instances(void) {
    float left[2] = {0.5f, 0.25f}, right[2] = {-0.5f, -0.25f};
    float *planes[2];
    float block[4] = {0.25f, -0.25f, 0.5f, -0.5f};
    int16_t pcm[2] = {1000, -1000};
    double b0, b1, b2, a0, a1, a2;
    qxeq_eq *eq = qxeq_eq_new();
    qxeq_eq *copy;
    double at = 0.0;
    planes[0] = left;
    planes[1] = right;
    check(eq != NULL);
    check(qxeq_eq_set_preset(eq, "PS_jazz") == QX_OK);
    check(qxeq_eq_preset(eq) == 8);
    check(qxeq_eq_set_gain(eq, 1, -2.0) == QX_OK);
    check(qxeq_eq_get_gain(eq, 1) == -2.0);
    check(qxeq_eq_is_bypassed(eq) == 0);
    check(qxeq_eq_set_sample_rate(eq, 16000) == QX_OK);
    check(qxeq_eq_sample_rate(eq) == 16000);
    check(qxeq_eq_coeffs(eq, 7, &b0, &b1, &b2, &a0, &a1, &a2) == QX_OK && b1 == 0.0);
    check(qxeq_eq_response_db(eq, 1000.0) != 0.0);
    check(qxeq_eq_peak_db(eq, &at) > 0.0 && at > 0.0);
    check(qxeq_eq_process_f32(eq, block, 2, 2) == QX_OK);
    check(qxeq_eq_process_s16(eq, pcm, 1, 2) == QX_OK);
    /* Planar input takes one pointer per channel, here left and right with 2 frames each. */
    check(qxeq_eq_process_planar_f32(eq, planes, 2, 2) == QX_OK);
    qxeq_eq_reset_state(eq);
    check(strcmp(qxeq_eq_last_error(eq), "OK") == 0);
    copy = qxeq_eq_new();
    check(qxeq_eq_copy(copy, eq) == QX_OK && qxeq_eq_preset(copy) == 1);
    qxeq_eq_free(copy);
    qxeq_eq_free(eq);
}

static void live_changes(void) {
    float block[4] = {0.25f, -0.25f, 0.5f, -0.5f};
    /* The fields are preset, eight band gains and preamp, with band 0 at +6 dB and preamp at -3
       dB. */
    qxeq_settings s = {1, {6.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}, -3.0};
    qxeq_settings in_force;
    qxeq_eq *eq = qxeq_eq_new();
    check(eq != NULL);
    check(qxeq_eq_set_fade_frames(eq, 2) == QX_OK);
    check(qxeq_eq_post(eq, &s) == QX_OK);
    s.preset = 16;
    /* Preset 16 is past the last index (count 16, indices 0 to 15), so this post is rejected. */
    check(qxeq_eq_post(eq, &s) == QX_ERR_NO_SUCH_PRESET);
    check(qxeq_eq_process_f32(eq, block, 2, 2) == QX_OK);
    check(qxeq_eq_settings(eq, &in_force) == QX_OK);
    /* After processing, the settings in force are those of the first post; the rejected one
       changed nothing. */
    check(in_force.preset == 1 && in_force.gain_db[0] == 6.0 && in_force.preamp_db == -3.0);
    qxeq_eq_free(eq);
}

static void profiles(void) {
    int32_t id = qxtp_profile_create("Phone");
    int32_t copy;
    check(id >= 0);
    /* 17 fields are expected, and field 6 is AudioBitrate with type uint_string. */
    check(qxtp_profile_field_count() == 17);
    check(strcmp(qxtp_profile_field_name(6), "AudioBitrate") == 0);
    check(strcmp(qxtp_profile_field_type(6), "uint_string") == 0);
    check(qxtp_profile_set(id, "FormatCreator", "mp4") == QX_OK);
    check(qxtp_profile_set(id, "AudioBitrate", "128000") == QX_OK);
    check(strcmp(qxtp_profile_get(id, "AudioBitrate"), "128000") == 0);
    check(qxtp_profile_field_valid(id, "AudioBitrate") == 1);
    /* FormatCreator "mp4" gives file type ".mp4". */
    check(strcmp(qxtp_profile_file_type(id), ".mp4") == 0);
    check(qxtp_profile_parsed_uint(id, "AudioBitrate") == 128000u);
    check(qxtp_profile_validate(id) == QX_OK);
    /* The expected argument text ends with a trailing space. */
    check(strcmp(qxtp_profile_to_ffmpeg_args(id), "-c:v libx264 -b:a 128000 ") == 0);
    /* The exported JSON goes straight back into import, so the round trip makes a second slot, and
       both slots are destroyed. */
    copy = qxtp_profile_from_json(qxtp_profile_to_json(id));
    check(copy >= 0);
    check(qxtp_profile_destroy(copy) == QX_OK);
    check(qxtp_profile_destroy(id) == QX_OK);
    check(strcmp(qxtp_last_error(), "OK") == 0);
}

static void common(void) {
    /* The warning log is cleared first so that the count is exactly the one warning added here. */
    qx_clear_warnings();
    qx_warn("from C");
    check(qx_warning_count() == 1);
    check(strcmp(qx_warning(0), "from C") == 0);
    check(strcmp(qx_status_text(QX_ERR_OOM), "ERR_OOM") == 0);
    /* This passes when the version text starts with "0." or the major version is above zero. */
    check(strncmp(qx_version(), "0.", 2) == 0 || QX_VERSION_MAJOR > 0);
}

int main(void) {
    equaliser();
    instances();
    live_changes();
    profiles();
    common();
    return failures;
}
