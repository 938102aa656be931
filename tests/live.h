// Streams for the live-change tests: a signal in float or 16-bit samples, run through an
// instance a stretch of frames at a time in any of the three formats, and the reference a host
// gets from the direct calls, the preamp applied by hand.
#ifndef QX_TESTS_LIVE_H
#define QX_TESTS_LIVE_H

#include "qxeq.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace live {

struct eq_deleter {
    void operator()(qxeq_eq *eq) const { qxeq_eq_free(eq); }
};
using eq_ptr = std::unique_ptr<qxeq_eq, eq_deleter>;

enum class format { f32, s16, planar };
constexpr format k_formats[] = {format::f32, format::s16, format::planar};
inline const char *name(format f) {
    return f == format::f32 ? "f32" : f == format::s16 ? "s16" : "planar";
}

// Interleaved samples of `channels` channels; 16-bit streams keep them in pcm, the others in f.
struct stream {
    format fmt = format::f32;
    size_t channels = 1;
    std::vector<float> f;
    std::vector<int16_t> pcm;

    size_t frames() const { return (fmt == format::s16 ? pcm.size() : f.size()) / channels; }
    // Sample i as a float: 16-bit samples as their integer value.
    float at(size_t i) const { return fmt == format::s16 ? static_cast<float>(pcm[i]) : f[i]; }
};

enum class signal_kind { sines, noise };

// Two sines per channel (near the 400 Hz and 2400 Hz bands), or noise through a one-pole low-pass
// so its own steps stay small and a click stands out; peak near amp.
inline stream make_stream(format fmt, size_t channels, size_t frames, signal_kind kind,
                          double amp = 0.05, uint32_t seed = 1) {
    stream s;
    s.fmt = fmt;
    s.channels = channels;
    std::vector<float> x(frames * channels);
    std::mt19937 rng(seed);
    std::normal_distribution<double> white(0.0, 1.0);
    std::vector<double> lp(channels, 0.0);
    for (size_t i = 0; i < frames; ++i)
        for (size_t c = 0; c < channels; ++c) {
            const double t = static_cast<double>(i) / 48000.0;
            double v;
            if (kind == signal_kind::sines) {
                v = 0.6 * std::sin(2 * M_PI * (430.0 + 17.0 * static_cast<double>(c)) * t) +
                    0.4 * std::sin(2 * M_PI * 2500.0 * t + static_cast<double>(c));
            } else {
                lp[c] = 0.98 * lp[c] + 0.02 * white(rng);
                v = 4.0 * lp[c];
            }
            x[i * channels + c] = static_cast<float>(amp * v);
        }
    if (fmt == format::s16) {
        s.pcm.resize(x.size());
        for (size_t i = 0; i < x.size(); ++i)
            s.pcm[i] = static_cast<int16_t>(
                std::lrint(std::fmax(-1.0, std::fmin(1.0, static_cast<double>(x[i]))) * 32767.0));
    } else {
        s.f = std::move(x);
    }
    return s;
}

// Frames [from, to) of s through eq in place, in s's format.
inline int32_t process(qxeq_eq *eq, stream &s, size_t from, size_t to) {
    const auto n = static_cast<int32_t>(to - from);
    const auto c = static_cast<int32_t>(s.channels);
    if (s.fmt == format::s16)
        return qxeq_eq_process_s16(eq, s.pcm.data() + from * s.channels, n, c);
    if (s.fmt == format::f32)
        return qxeq_eq_process_f32(eq, s.f.data() + from * s.channels, n, c);
    std::vector<std::vector<float>> planes(s.channels, std::vector<float>(to - from));
    std::vector<float *> pointers;
    for (size_t ch = 0; ch < s.channels; ++ch) {
        for (size_t i = from; i < to; ++i)
            planes[ch][i - from] = s.f[i * s.channels + ch];
        pointers.push_back(planes[ch].data());
    }
    const int32_t status = qxeq_eq_process_planar_f32(eq, pointers.data(), n, c);
    for (size_t ch = 0; ch < s.channels; ++ch)
        for (size_t i = from; i < to; ++i)
            s.f[i * s.channels + ch] = planes[ch][i - from];
    return status;
}

inline float preamp_gain(double db) { return static_cast<float>(std::pow(10.0, db / 20.0)); }

// What a host does without posts: the direct calls for settings s on eq (the preset when it
// changes, then under PS_custom each gain that differs, in band order).
inline void direct_calls(qxeq_eq *eq, const qxeq_settings &s) {
    if (s.preset != qxeq_eq_preset(eq))
        qxeq_eq_set_preset(eq, qxeq_preset_name(static_cast<uint32_t>(s.preset)));
    if (s.preset == 1)
        for (uint32_t b = 0; b < 8; ++b)
            if (s.gain_db[b] != qxeq_eq_get_gain(eq, b))
                qxeq_eq_set_gain(eq, b, s.gain_db[b]);
}

// Frames [from, to) of s through eq with the preamp (dB) multiplied in by hand first; 16-bit
// samples take the float path 16-bit processing takes, so the preamp never rounds to 16 bits.
inline void process_with_preamp(qxeq_eq *eq, double preamp_db, stream &s, size_t from, size_t to) {
    const float g = preamp_gain(preamp_db);
    if (g == 1.0f || qxeq_eq_is_bypassed(eq)) {
        process(eq, s, from, to);
        return;
    }
    const size_t a = from * s.channels, b = to * s.channels;
    if (s.fmt != format::s16) {
        for (size_t i = a; i < b; ++i)
            s.f[i] *= g;
        process(eq, s, from, to);
        return;
    }
    std::vector<float> y(b - a);
    for (size_t i = a; i < b; ++i)
        y[i - a] = static_cast<float>(s.pcm[i]) * (1.0f / 32768.0f) * g;
    qxeq_eq_process_f32(eq, y.data(), static_cast<int32_t>(to - from),
                        static_cast<int32_t>(s.channels));
    for (size_t i = a; i < b; ++i) {
        const float v = y[i - a];
        s.pcm[i] =
            static_cast<int16_t>(std::lrintf(v > 1.0f ? 32767.0f : std::max(-1.0f, v) * 32767.0f));
    }
}

// Empty when a and b hold the same bits from frame `from` on, else where they first differ.
inline std::string first_difference(const stream &a, const stream &b, size_t from = 0,
                                    size_t to = SIZE_MAX) {
    if (a.frames() != b.frames() || a.channels != b.channels)
        return "shapes differ";
    to = std::min(to, a.frames());
    for (size_t i = from * a.channels; i < to * a.channels; ++i) {
        const float x = a.at(i), y = b.at(i);
        if (std::memcmp(&x, &y, sizeof x) != 0)
            return "frame " + std::to_string(i / a.channels) + " channel " +
                   std::to_string(i % a.channels) + ": " + std::to_string(x) + " vs " +
                   std::to_string(y);
    }
    return "";
}

// The largest step between neighbouring frames of one channel within frames [from, to).
inline double max_step(const stream &s, size_t from, size_t to) {
    double m = 0.0;
    to = std::min(to, s.frames());
    for (size_t i = from + 1; i < to; ++i)
        for (size_t c = 0; c < s.channels; ++c)
            m = std::fmax(m, std::fabs(static_cast<double>(s.at(i * s.channels + c)) -
                                       s.at((i - 1) * s.channels + c)));
    return m;
}

inline qxeq_settings custom(std::initializer_list<double> gains, double preamp_db = 0.0) {
    qxeq_settings s{};
    s.preset = 1;
    size_t b = 0;
    for (double g : gains)
        s.gain_db[b++] = g;
    s.preamp_db = preamp_db;
    return s;
}

inline qxeq_settings preset(int32_t index, double preamp_db = 0.0) {
    qxeq_settings s{};
    s.preset = index;
    s.preamp_db = preamp_db;
    return s;
}

} // namespace live

#endif // QX_TESTS_LIVE_H
