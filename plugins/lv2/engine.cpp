// The equaliser engine behind each plugin instance; see engine.h. Calls on one engine must not
// overlap (LV2 guarantees that for run and the instantiation class).
#include "engine.h"

#include "qxeq.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace qxlv2 {

namespace {

constexpr uint32_t k_bands = 8;
constexpr int32_t k_preset_none = 0;
constexpr int32_t k_preset_custom = 1;
constexpr int32_t k_max_rate = 384000;

// Hosts pass any value (ffmpeg does not clamp): non-finite means the default, the rest is
// clamped into the port's range.
float control(const float *port, float fallback, float lo, float hi) {
    if (port == nullptr || !std::isfinite(*port))
        return fallback;
    return *port < lo ? lo : (*port > hi ? hi : *port);
}

// The settings as the sound sees them: every passthrough (enable off, or PS_none) is the one
// PS_none, and the band ports count only under PS_custom, so a change the sound cannot hear is
// never posted. Every value is within range, so a post never logs a clamp warning (and never
// takes the warning log's lock) from run.
qxeq_settings read_settings(const float *const *c) {
    qxeq_settings s{};
    // LV2's enabled designation: above zero processes, zero or below bypasses
    const bool enabled = control(c[k_port_enable], k_default_enable, 0.0f, 1.0f) > 0.0f;
    const float last = static_cast<float>(qxeq_preset_count() - 1);
    const int32_t preset = static_cast<int32_t>(
        std::floor(control(c[k_port_preset], k_default_preset, 0.0f, last) + 0.5f));
    if (!enabled || preset == k_preset_none)
        return s;
    s.preset = preset;
    s.preamp_db = control(c[k_port_preamp], 0.0f, -k_max_db, k_max_db);
    if (preset == k_preset_custom)
        for (uint32_t b = 0; b < k_bands; ++b)
            s.gain_db[b] = control(c[k_port_gain0 + b], 0.0f, -k_max_db, k_max_db);
    return s;
}

bool same(const qxeq_settings &a, const qxeq_settings &b) {
    if (a.preset != b.preset || a.preamp_db != b.preamp_db)
        return false;
    for (uint32_t i = 0; i < k_bands; ++i)
        if (a.gain_db[i] != b.gain_db[i])
            return false;
    return true;
}

} // namespace

struct engine {
    uint32_t channels;
    bool rate_ok;
    bool primed;       // the controls have reached the library through a run with frames
    uint32_t fade_len; // frames
    qxeq_eq *eq;
    qxeq_settings posted; // the settings last posted to eq
    float *dry;           // a chunk of every channel's input, channels * k_chunk_frames
};

engine *engine_new(uint32_t channels, double rate, bool *rate_ok) {
    if (channels < 1 || channels > 8)
        return nullptr;
    auto *e = static_cast<engine *>(std::calloc(1, sizeof(engine)));
    if (e == nullptr)
        return nullptr;
    e->channels = channels;
    const double hz = std::isfinite(rate) ? std::floor(rate + 0.5) : 0.0;
    e->eq = qxeq_eq_new();
    e->rate_ok = hz >= 1.0 && hz <= k_max_rate && e->eq != nullptr &&
                 qxeq_eq_set_sample_rate(e->eq, static_cast<int32_t>(hz)) == QX_OK;
    if (e->rate_ok) {
        const long frames = std::lround(hz * k_fade_seconds);
        e->fade_len = frames < 1 ? 1 : static_cast<uint32_t>(frames);
    }
    e->dry = static_cast<float *>(std::calloc(size_t{channels} * k_chunk_frames, sizeof(float)));
    if (e->eq == nullptr || e->dry == nullptr) {
        engine_free(e);
        return nullptr;
    }
    *rate_ok = e->rate_ok;
    return e;
}

void engine_free(engine *e) {
    if (e == nullptr)
        return;
    qxeq_eq_free(e->eq);
    std::free(e->dry);
    std::free(e);
}

void engine_reset(engine *e) {
    e->primed = false;
    qxeq_eq_reset_state(e->eq); // also ends a fade in progress
}

namespace {

// Whether an output buffer overlaps another channel's input: then every input must be read
// before any output is written, which the chunked path does through its copy.
bool crosses(const float *const *in, float *const *out, uint32_t channels, size_t frames) {
    const size_t bytes = frames * sizeof(float);
    for (uint32_t c = 0; c < channels; ++c)
        for (uint32_t d = 0; d < channels; ++d) {
            const auto x = reinterpret_cast<uintptr_t>(in[d]),
                       y = reinterpret_cast<uintptr_t>(out[c]);
            if (c != d && x < y + bytes && y < x + bytes)
                return true;
        }
    return false;
}

// Planar frames through the library in place; a refused rate passes them through.
void equalise(engine *e, float *const *y, size_t frames) {
    if (e->rate_ok && frames > 0)
        qxeq_eq_process_planar_f32(e->eq, y, static_cast<int32_t>(frames),
                                   static_cast<int32_t>(e->channels));
}

// The host's buffers go straight to the library, each output first taking its input, in one
// call per stretch of k_direct_frames (its frame count is an int32_t).
constexpr size_t k_direct_frames = size_t{1} << 20;

void run_direct(engine *e, const float *const *in, float *const *out, size_t frames) {
    for (size_t at = 0; at < frames;) {
        const size_t n = frames - at < k_direct_frames ? frames - at : k_direct_frames;
        float *y[8];
        for (uint32_t c = 0; c < e->channels; ++c) {
            y[c] = out[c] + at;
            if (in[c] + at != y[c])
                std::memmove(y[c], in[c] + at, n * sizeof(float));
        }
        equalise(e, y, n);
        at += n;
    }
}

// Outputs that overlap other channels' inputs: a chunk of every input is copied aside first.
void run_chunked(engine *e, const float *const *in, float *const *out, size_t frames) {
    for (size_t at = 0; at < frames;) {
        const size_t n = frames - at < k_chunk_frames ? frames - at : k_chunk_frames;
        float *y[8];
        for (uint32_t c = 0; c < e->channels; ++c) {
            y[c] = e->dry + size_t{c} * k_chunk_frames;
            std::memcpy(y[c], in[c] + at, n * sizeof(float));
        }
        equalise(e, y, n);
        for (uint32_t c = 0; c < e->channels; ++c)
            std::memcpy(out[c] + at, y[c], n * sizeof(float));
        at += n;
    }
}

} // namespace

void engine_run(engine *e, const float *const *controls, const float *const *in, float *const *out,
                uint32_t frames) {
    if (e->rate_ok) {
        const qxeq_settings target = read_settings(controls);
        if (!e->primed) {
            // from the first frame, exactly the library's output: no fade
            qxeq_eq_set_fade_frames(e->eq, 0);
            qxeq_eq_post(e->eq, &target);
            e->posted = target;
        } else if (!same(target, e->posted)) {
            qxeq_eq_post(e->eq, &target); // fades in; after the running fade, if one runs
            e->posted = target;
        }
    }
    if (crosses(in, out, e->channels, frames))
        run_chunked(e, in, out, frames);
    else
        run_direct(e, in, out, frames);
    if (!e->primed && frames > 0 && e->rate_ok) {
        qxeq_eq_set_fade_frames(e->eq, e->fade_len); // every later change fades
        e->primed = true;
    }
}

} // namespace qxlv2
