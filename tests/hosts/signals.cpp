/*
 * Writes and reads float WAV files through libsndfile, converting between the per-channel planes
 * the tests use and the interleaved frames the file holds. A recording is matched to its reference
 * by their first non-zero samples. find_change finds the first frame where the plugin's output
 * leaves the old settings' stream. It rebuilds the expected stream with the library, old settings
 * before that frame and new ones after it, and measures the steps inside the fade and in the
 * steady parts around it. Problems are reported through gtest macros, so a bad file fails the test
 * instead of throwing.
 */
#include "signals.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace hosts {

using namespace lv2test;

// MARK: files

void write_wav(const std::filesystem::path &p, int rate, const planes &x, size_t silence) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = static_cast<int>(x.size());
    // WAVEX is used only for more than two channels, the case in which a channel map is set below.
    info.format = (x.size() > 2 ? SF_FORMAT_WAVEX : SF_FORMAT_WAV) | SF_FORMAT_FLOAT;
    SNDFILE *f = sf_open(p.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << p << ": " << sf_strerror(nullptr);
    int map[8] = {SF_CHANNEL_MAP_LEFT,      SF_CHANNEL_MAP_RIGHT,     SF_CHANNEL_MAP_CENTER,
                  SF_CHANNEL_MAP_LFE,       SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT,
                  SF_CHANNEL_MAP_SIDE_LEFT, SF_CHANNEL_MAP_SIDE_RIGHT};
    if (x.size() > 2)
        sf_command(f, SFC_SET_CHANNEL_MAP_INFO, map, static_cast<int>(x.size() * sizeof(int)));
    // The tail of silence frames stays zero from the vector's initial value: two channels of 100
    // samples with silence 50 give 150 frames, and floats 200..299 stay 0.
    const size_t frames = x[0].size() + silence;
    std::vector<float> interleaved(x.size() * frames, 0.0f);
    for (size_t c = 0; c < x.size(); ++c)
        for (size_t i = 0; i < x[c].size(); ++i)
            interleaved[i * x.size() + c] = x[c][i];
    EXPECT_EQ(sf_writef_float(f, interleaved.data(), static_cast<sf_count_t>(frames)),
              static_cast<sf_count_t>(frames));
    sf_close(f);
}

planes read_wav(const std::filesystem::path &p, int *rate) {
    SF_INFO info{};
    SNDFILE *f = sf_open(p.c_str(), SFM_READ, &info);
    if (f == nullptr) {
        ADD_FAILURE() << p << ": " << sf_strerror(nullptr);
        return {};
    }
    EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT) << p;
    std::vector<float> interleaved(static_cast<size_t>(info.frames * info.channels));
    sf_readf_float(f, interleaved.data(), info.frames);
    sf_close(f);
    const auto channels = static_cast<size_t>(info.channels);
    planes x(channels, std::vector<float>(static_cast<size_t>(info.frames)));
    // De-interleaving: sample i belongs to channel i % channels, frame i / channels; with two
    // channels, i = 5 is channel 1, frame 2.
    for (size_t i = 0; i < interleaved.size(); ++i)
        x[i % channels][i / channels] = interleaved[i];
    if (rate)
        *rate = info.samplerate;
    return x;
}

// MARK: comparisons

namespace {

long first_sound(const planes &x) {
    // The earliest non-zero index over all channels, or -1 when every channel is silent or there
    // are none.
    long first = -1;
    for (const auto &ch : x) {
        const auto it = std::find_if(ch.begin(), ch.end(), [](float v) { return v != 0.0f; });
        if (it != ch.end() && (first < 0 || it - ch.begin() < first))
            first = static_cast<long>(it - ch.begin());
    }
    return first;
}

} // namespace

long start_of(const planes &recording, const planes &reference) {
    const long r = first_sound(recording), s = first_sound(reference);
    // Example: the recording first sounds at 130 and the reference at 10, giving 120. The result
    // is -1 if the recording sounds before the reference.
    return r < 0 || s < 0 || r < s ? -1 : r - s;
}

planes slice(const planes &x, size_t from, size_t length) {
    planes y;
    for (const auto &ch : x) {
        // Both ends are clamped to each channel's length: for a size of 100, from 90 and length 20
        // give 10 samples, and from 120 gives none.
        const size_t a = std::min(from, ch.size()), b = std::min(from + length, ch.size());
        y.emplace_back(ch.begin() + static_cast<long>(a), ch.begin() + static_cast<long>(b));
    }
    return y;
}

double max_difference(const planes &a, const planes &b) {
    // Infinity makes any tolerance check fail on a shape mismatch.
    if (a.size() != b.size())
        return std::numeric_limits<double>::infinity();
    double m = 0;
    for (size_t c = 0; c < a.size(); ++c) {
        if (a[c].size() != b[c].size())
            return std::numeric_limits<double>::infinity();
        for (size_t i = 0; i < a[c].size(); ++i)
            m = std::fmax(m, std::fabs(static_cast<double>(a[c][i]) - b[c][i]));
    }
    return m;
}

// MARK: control changes

size_t fade_frames(int rate) { return static_cast<size_t>(std::lround(rate * 0.005)); }

change find_change(const planes &x, const planes &y, int rate, const eq_settings &before,
                   const eq_settings &after) {
    change c;
    if (x.size() != y.size() || x.empty() || x[0].size() != y[0].size()) {
        c.difference = "the output's shape differs from the input's";
        return c;
    }
    const size_t frames = x[0].size();
    const planes old = reference(x, rate, before);
    const auto same_frame = [&](size_t i) {
        for (size_t ch = 0; ch < x.size(); ++ch)
            if (std::memcmp(&y[ch][i], &old[ch][i], sizeof(float)) != 0)
                return false;
        return true;
    };
    while (c.k < frames && same_frame(c.k))
        ++c.k;
    const size_t fade = fade_frames(rate);
    // At least two frames must precede k, and the fade plus two frames must fit after it. At 48000
    // Hz the fade is 240 frames, so with 9600 frames k must stay below 9358.
    if (c.k < 2 || c.k + fade + 2 >= frames) {
        c.difference = "no change inside the stream (first departure at frame " +
                       std::to_string(c.k) + " of " + std::to_string(frames) + ")";
        return c;
    }

    planes want = x;
    qxeq_eq *eq = qxeq_eq_new();
    qxeq_eq_set_sample_rate(eq, rate);
    configure(eq, before);
    process(eq, before, want, 0, c.k);
    // With the preset unchanged, only the changed gains go through qxeq_eq_set_gain, which keeps
    // the filter state. A new preset configures the instance anew.
    if (after.preset == before.preset) {
        for (uint32_t b = 0; b < 8; ++b)
            if (after.gain[b] != before.gain[b])
                qxeq_eq_set_gain(eq, b, after.gain[b]);
    } else {
        configure(eq, after);
    }
    process(eq, after, want, c.k, frames);
    qxeq_eq_free(eq);

    // The fade frames are left out here; the step check below covers them instead.
    c.difference = first_difference(y, want, c.k + fade);
    c.fade_step = max_step(y, c.k - 1, c.k + fade + 1);
    // Only the second halves of the stretch before k and of the stretch after the fade are
    // measured, skipping any transient at their starts.
    c.steady_step = std::fmax(max_step(old, c.k / 2, c.k),
                              max_step(want, c.k + fade + (frames - c.k - fade) / 2, frames));
    return c;
}

planes tone_signal(size_t frames, size_t channels, int rate) {
    planes x = make_signal(frames, channels, rate, 0.1);
    for (size_t i = 0; i < frames; ++i) {
        // Sine and cosine are a quarter period apart, so at every frame one of them has a
        // magnitude of at least 0.3/√2.
        const double phase = 2 * M_PI * 400.0 * static_cast<double>(i) / rate;
        x[0][i] += static_cast<float>(0.3 * std::sin(phase));
        if (channels > 1)
            x[1][i] += static_cast<float>(0.3 * std::cos(phase));
    }
    return x;
}

} // namespace hosts
