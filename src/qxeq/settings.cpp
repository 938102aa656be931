// Equaliser settings: the band layout, the presets, and each instance's gains, bypass and
// sample rate. Setters only mark an instance's coefficients stale (dirty); its next processed
// block rebuilds them once. A direct change ends a fade in progress (live.cpp applies posted
// settings through the same select_preset and store_gain). Calls on one instance must not
// overlap.
#include "qxeq.h"

#include "equaliser.h"

#include <cmath>

using namespace qxeq;

namespace {

// clang-format off
constexpr std::array<const char *, k_preset_count> k_preset_names = {
    "PS_none",       "PS_custom",  "PS_acoustic", "PS_bass_boost", "PS_classical", "PS_dance",
    "PS_electronic", "PS_hip_hop", "PS_jazz",     "PS_loudness",   "PS_pop",       "PS_r_b",
    "PS_rock",       "PS_speech",  "PS_treble_boost", "PS_vocal_boost",
};

// Gains in dB for bands 0..6; presets always leave band 7 (9600 Hz) at 0 dB.
constexpr float k_preset_gains[k_preset_count][7] = {
    {0, 0, 0, 0, 0, 0, 0},    {0, 0, 0, 0, 0, 0, 0},     {4, 3, 0, 1, 2, 3, 2},
    {5, 3, 2, 1, 0, 0, 0},    {4, 2, 0, -1, 0, 2, 3},    {6, 5, 0, 2, 4, 4, 3},
    {3, 1, -2, -1, 0, 0, 3},  {4, 1, 0, -1, 0, 0, 2},    {2, 1, 1, 0, 1, 1, 2},
    {5, 0, -1, 0, -1, -2, 5}, {-1, -1, 3, 3, 2, 0, -1},  {6, 3, -2, -1, 2, 3, 3},
    {4, 2, 0, 0, 0, 2, 3},    {-1, 0, 1, 3, 4, 4, 2},    {0, 0, 0, 1, 2, 3, 5},
    {0, 0, 2, 5, 2, 0, 0},
};
// clang-format on

bool valid_band(uint32_t band) { return band < static_cast<uint32_t>(k_bands); }

} // namespace

namespace qxeq {

// Linear, case-sensitive strcmp search over k_preset_names, whose order matches the rows of
// k_preset_gains, so the index found also selects the gain row. Null or an unknown name records an
// error on err and returns -1.
int32_t preset_index(const char *name, qx::last_error &err) {
    if (name == nullptr)
        return (err.fail(QX_ERR_INVALID_ARG), -1);
    for (size_t i = 0; i < k_preset_names.size(); ++i)
        if (std::strcmp(name, k_preset_names[i]) == 0)
            return static_cast<int32_t>(i);
    return (err.fail(QX_ERR_NO_SUCH_PRESET), -1);
}

// Zeroes the x1, x2, y1, y2 histories of every band for all k_max_channels slots, not only the
// channels in use; coefficients are left alone.
void reset_histories(qxeq_eq &eq) {
    for (band_record &b : eq.bq) {
        for (int32_t c = 0; c < k_max_channels; ++c)
            b.x1[c] = b.x2[c] = b.y1[c] = b.y2[c] = 0.0;
    }
}

// An in-range gain comes back unchanged; otherwise a warning is logged and the bound on the gain's
// side is returned, e.g. a gain of -2 * k_max_gain_db gives -k_max_gain_db. A NaN fails both tests
// and returns +k_max_gain_db, so callers reject non-finite gains before calling.
double clamp_gain(int32_t band, double gain_db) {
    if (gain_db >= -k_max_gain_db && gain_db <= k_max_gain_db)
        return gain_db;
    char warning[96];
    qx::bounded_format(warning, sizeof warning, "gain clamp band%d %.3f -> [%.0f,%.0f]",
                       static_cast<int>(band), gain_db, -k_max_gain_db, k_max_gain_db);
    qx_warn(warning);
    return gain_db < 0 ? -k_max_gain_db : k_max_gain_db;
}

// k_preset_none bypasses and zeroes every gain and the preamp; k_preset_custom keeps the current
// gains and only leaves bypass; any other preset copies its seven table gains and sets band 7 to 0
// dB. The preamp changes only for k_preset_none.
void select_preset(qxeq_eq &eq, int32_t index) {
    eq.preset = index;
    if (index == k_preset_none) {
        eq.bypass = 1;
        for (double &gain : eq.gain)
            gain = 0.0;
        eq.preamp_db = 0.0; // bypassed: the preamp is off with the bands
        eq.preamp_gain = 1.0f;
    } else {
        eq.bypass = 0;
        if (index != k_preset_custom) {
            for (int32_t band = 0; band < k_bands - 1; ++band)
                eq.gain[band] = static_cast<double>(k_preset_gains[index][band]);
            eq.gain[k_bands - 1] = 0.0;
        }
    }
    eq.dirty = 1;
    // Every preset change restarts the filters from silence, so no ringing from the old curve
    // carries into the new one.
    reset_histories(eq);
}

// The band must already be valid and the gain already clamped. Any direct gain edit turns the
// instance into a custom, unbypassed one. Unlike select_preset, histories are kept, so the change
// takes effect without a restart.
void store_gain(qxeq_eq &eq, int32_t band, double gain_db) {
    eq.gain[band] = gain_db;
    if (eq.preset != k_preset_custom) {
        eq.preset = k_preset_custom;
        eq.bypass = 0;
    }
    eq.dirty = 1;
}

} // namespace qxeq

// MARK: bands and presets

int32_t qxeq_band_count(void) { return k_bands; }

double qxeq_band_center_hz(uint32_t band) {
    if (!valid_band(band))
        return (g_eq.err.fail(QX_ERR_NO_SUCH_BAND), 0.0);
    return k_centers[band];
}

double qxeq_band_q(uint32_t band) {
    if (!valid_band(band))
        return (g_eq.err.fail(QX_ERR_NO_SUCH_BAND), 0.0);
    return k_q;
}

int32_t qxeq_preset_count(void) { return static_cast<int32_t>(k_preset_names.size()); }

const char *qxeq_preset_name(uint32_t index) {
    if (index >= k_preset_names.size())
        return (g_eq.err.fail(QX_ERR_NO_SUCH_PRESET), nullptr);
    return k_preset_names[index];
}

double qxeq_preset_gain(uint32_t preset, uint32_t band) {
    if (preset >= k_preset_names.size())
        return (g_eq.err.fail(QX_ERR_NO_SUCH_PRESET), 0.0);
    if (!valid_band(band))
        return (g_eq.err.fail(QX_ERR_NO_SUCH_BAND), 0.0);
    // The table has only seven columns, so band 7 is answered here without indexing the row.
    if (band == k_bands - 1)
        return 0.0;
    return static_cast<double>(k_preset_gains[preset][band]);
}

int32_t qxeq_preset_index_by_name(const char *name) { return preset_index(name, g_eq.err); }

// MARK: instance settings

int32_t qxeq_eq_set_preset(qxeq_eq *eq, const char *name) {
    if (eq == nullptr)
        return QX_ERR_INVALID_ARG;
    const int32_t index = preset_index(name, eq->err);
    // The error text set by preset_index is left in place because clear() is skipped on this path.
    if (index < 0)
        return QX_ERR_NO_SUCH_PRESET; // keeps the lookup's text
    select_preset(*eq, index);
    // The preset is applied before the fade ends, so a fade in progress is replaced by this direct
    // change.
    end_fade(*eq);
    eq->err.clear();
    return QX_OK;
}

int32_t qxeq_eq_preset(const qxeq_eq *eq) { return eq != nullptr ? eq->preset : -1; }

int32_t qxeq_eq_set_gain(qxeq_eq *eq, uint32_t band, double gain_db) {
    if (eq == nullptr)
        return QX_ERR_INVALID_ARG;
    if (!valid_band(band))
        return eq->err.fail(QX_ERR_NO_SUCH_BAND);
    // Checked before clamp_gain, which would turn a NaN into the upper bound instead of rejecting
    // it.
    if (!std::isfinite(gain_db))
        return eq->err.fail(QX_ERR_INVALID_ARG);
    store_gain(*eq, static_cast<int32_t>(band), clamp_gain(static_cast<int32_t>(band), gain_db));
    end_fade(*eq);
    eq->err.clear();
    return QX_OK;
}

double qxeq_eq_get_gain(qxeq_eq *eq, uint32_t band) {
    if (eq == nullptr)
        return 0.0;
    if (!valid_band(band))
        return (eq->err.fail(QX_ERR_NO_SUCH_BAND), 0.0);
    // Returns the stored gain, which is already clamped, or the preset's table value after
    // select_preset.
    return eq->gain[band];
}

int32_t qxeq_eq_is_bypassed(const qxeq_eq *eq) { return eq != nullptr ? eq->bypass : 0; }

int32_t qxeq_eq_sample_rate(const qxeq_eq *eq) { return eq != nullptr ? eq->fs : 0; }

int32_t qxeq_eq_set_sample_rate(qxeq_eq *eq, int32_t hz) {
    if (eq == nullptr)
        return QX_ERR_INVALID_ARG;
    if (hz < 1 || hz > k_max_rate)
        return eq->err.fail(QX_ERR_BAD_SAMPLE_RATE);
    // Setting the current rate again keeps the coefficients, the histories and any fade untouched.
    if (hz != eq->fs) {
        eq->fs = hz;
        eq->dirty = 1;
        reset_histories(*eq);
        end_fade(*eq); // the old settings' filters were designed for the old rate
    }
    eq->err.clear();
    return QX_OK;
}

void qxeq_eq_reset_state(qxeq_eq *eq) {
    if (eq == nullptr)
        return;
    reset_histories(*eq);
    end_fade(*eq); // the stream starts over: nothing of the old one rings on
}

const char *qxeq_eq_last_error(const qxeq_eq *eq) {
    // Without an instance there is no error record, so the fixed invalid-argument text is
    // returned.
    return eq != nullptr ? eq->err.get() : qx::k_err_text[QX_ERR_INVALID_ARG];
}
