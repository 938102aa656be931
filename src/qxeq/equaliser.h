// One equaliser: its configuration, the band records (coefficients and the per-channel filter
// state) and its last-error text, in one struct that every file of the module works on. The
// flat functions act on the default instance g_eq; qxeq_eq_new makes others. Internal.
#ifndef QXEQ_EQUALISER_H
#define QXEQ_EQUALISER_H

#include "qx_internal.h"
#include "qxeq.h"

#include <array>
#include <cstdint>

namespace qxeq {

constexpr int32_t k_bands = 8;
constexpr int32_t k_max_channels = 8;
constexpr int32_t k_max_rate = 384000;
constexpr int32_t k_default_rate = 44100;
constexpr double k_q = 0.8;
constexpr double k_max_gain_db = 24.0;
constexpr std::array<double, k_bands> k_centers = {400, 620, 960, 1500, 2400, 3700, 6200, 9600};
// Band outputs of smaller magnitude are stored and passed on as exact zero, so silence settles
// to exact zero and never runs into subnormal arithmetic; exactly +-k_flush_bound stays.
constexpr double k_flush_bound = 1e-20;

constexpr int32_t k_preset_none = 0;
constexpr int32_t k_preset_custom = 1;
constexpr int32_t k_preset_count = 16;

// One band's biquad: coefficients divided by a0, and the direct-form-I filter state (the last
// two inputs and outputs of this band) of each channel.
struct band_record {
    double b0, b1, b2, a1, a2;
    double x1[k_max_channels], x2[k_max_channels], y1[k_max_channels], y2[k_max_channels];
};

// Raw coefficients of one band, before normalisation.
struct raw_coeffs {
    double b0, b1, b2, a0, a1, a2;
};

// Settings a control thread posted, already checked: a valid preset, gains clamped under
// PS_custom, preamp 0 under PS_none, and the preamp's linear gain worked out on that thread.
struct posted_settings {
    qxeq_settings s;
    float preamp_gain; // (float)pow(10, s.preamp_db / 20)
};

// The hand-over from the one control thread to the processing thread, a triple buffer: each
// side owns one slot, the third is in the middle, and each side trades its slot for the middle
// one in a single atomic exchange, so neither ever waits for the other and a post is read whole.
// Only `middle` is shared, and only through __atomic built-ins (the struct stays trivially
// copyable, so qxeq_eq_copy copies a pending post with the rest).
struct mailbox {
    static constexpr uint32_t k_fresh = 4; // in middle: the middle slot holds a post not yet taken
    posted_settings slot[3];
    uint32_t middle; // slot index | k_fresh
    uint32_t back;   // the control thread's slot
    uint32_t front;  // the processing thread's slot
};

// A cross-fade from the settings in force before a change to those after it. The instance's own
// bq runs the new settings; old_bq is a copy of it taken at the change, filter state included,
// and finishes the old ones while the fade lasts.
struct fade_state {
    uint32_t length; // frames of the fade in progress
    uint32_t done;   // frames of it already out; == length when no fade runs
    int32_t old_bypass;
    float old_gain; // the old preamp's linear gain; 1 for 0 dB
    band_record old_bq[k_bands];
};

} // namespace qxeq

struct qxeq_eq {
    int32_t fs;                          // sample rate, 1..k_max_rate
    double gain[qxeq::k_bands];          // dB, within -24..+24
    int32_t preset;                      // index of the preset in force
    int32_t bypass;                      // 1 exactly while preset is k_preset_none
    int32_t dirty;                       // coefficients in bq are stale
    qxeq::band_record bq[qxeq::k_bands]; // coefficients and filter state
    qx::last_error err;
    double preamp_db;     // within -24..+24; 0 under PS_none
    float preamp_gain;    // (float)pow(10, preamp_db / 20); exactly 1 for 0 dB
    uint32_t fade_frames; // length of the next fade; 0: changes apply at once
    qxeq::fade_state fade;
    qxeq::mailbox mail;
};

namespace qxeq {

// The load-time settings of every instance: bypassed under "PS_none" at 44100 Hz, gains 0 dB,
// coefficients stale, filter state and last error cleared. Constant, so the default instance
// needs no code at load.
constexpr qxeq_eq k_new_instance = {
    k_default_rate, {}, k_preset_none, 1, 1, {}, {}, 0.0, 1.0f, 0, {}, {{}, 1, 2, 0}};

extern qxeq_eq g_eq; // the default instance: what the flat functions act on

// Whether a band exists at rate fs: its centre lies below half the rate (2 * centre < fs).
bool band_active(int32_t band, int32_t fs);
// The raw peaking biquad of one band for a gain and a rate; the identity when the band is off.
raw_coeffs design_band(int32_t band, double gain_db, int32_t fs);
// The combined power gain |H|^2 of the eight bands with these gains at rate fs, at a finite
// hz >= 0: what combined_response_db takes the logarithm of.
double combined_response_power(const double *gain_db, int32_t fs, double hz);
// The combined response in dB of the eight bands with these gains at rate fs, evaluated at a
// finite hz >= 0, exactly as qxeq_response_db reports it (-200.0 where the magnitude vanishes).
double combined_response_db(const double *gain_db, int32_t fs, double hz);
// Refresh eq's normalised coefficients from its gains and rate, and lower eq.dirty.
void rebuild_filters(qxeq_eq &eq);
// Clear the filter state of every band and channel.
void reset_histories(qxeq_eq &eq);

// Lookups shared by the flat and the instance calls; failures write err.
int32_t preset_index(const char *name, qx::last_error &err);

// What qxeq_eq_set_preset and qxeq_eq_set_gain do to the settings once their arguments are
// checked (a valid index, a gain already clamped), without ending a fade or touching the last
// error: live changes apply posts through them.
// A finite gain within -24..+24 dB; outside, the bound, after logging the clamp warning.
double clamp_gain(int32_t band, double gain_db);
void select_preset(qxeq_eq &eq, int32_t index);
void store_gain(qxeq_eq &eq, int32_t band, double gain_db);

// MARK: live changes (live.cpp)

// Room for a fade's work, beside each instance qxeq_eq_new makes (never inside qxeq_eq, so
// qxeq_eq_copy does not copy it and the default instance, which never fades, does without):
// the old settings' output of a chunk (float or 16-bit), a chunk's float samples for 16-bit
// blocks with a preamp, and the fade's weights: all of them for a fade of up to k_table_frames
// (worked out once per fade length), else a chunk's at a time.
constexpr size_t k_chunk_frames = 1024;
constexpr uint32_t k_table_frames = 8192;
struct fade_scratch {
    float old_out[k_chunk_frames * k_max_channels];
    int16_t old_pcm[k_chunk_frames * k_max_channels];
    float new_out[k_chunk_frames * k_max_channels];
    float weight[k_chunk_frames];
    uint32_t table_length; // the fade length table holds weights for; 0: none
    float table[k_table_frames];
};
fade_scratch &scratch_of(qxeq_eq &eq); // eq made by qxeq_eq_new (instances.cpp)

// Applies the latest post, if one is waiting and no fade runs: at once, or as the start of a
// fade. Called on the processing thread at a block's first frame and where a fade ends.
void take_post(qxeq_eq &eq);
// Works out the weights of a fade of `length` frames ahead, when they fit the table.
void prepare_fade_weights(fade_scratch &room, uint32_t length);
inline bool fading(const qxeq_eq &eq) { return eq.fade.done < eq.fade.length; }
// A direct change ends a fade in progress: the old settings stop here.
inline void end_fade(qxeq_eq &eq) { eq.fade.done = eq.fade.length; }
// Whether a block may go straight to the kernels (or, bypassed, stay as it is): no fade runs
// and no preamp applies. A preamp too small to change the float gain 1 counts as none.
inline bool plain(const qxeq_eq &eq) { return !fading(eq) && eq.preamp_gain == 1.0f; }
// Blocks that are not plain: interleaved float or 16-bit samples, frames >= 1, through the
// preamp, the fade and any post taken where a fade ends. The coefficients are current.
void process_live(qxeq_eq &eq, float *samples, size_t frames, int32_t channels);
void process_live(qxeq_eq &eq, int16_t *samples, size_t frames, int32_t channels);

} // namespace qxeq

#endif // QXEQ_EQUALISER_H
