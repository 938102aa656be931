// Live changes through the public API: a post applied at once gives the bits of the direct
// calls, a faded change is the documented raised-cosine mix and then the same bits, no fade
// steps further than the signal does (and without the fade those changes would), posts during a
// fade wait and coalesce, bad posts change nothing, and the other calls keep their meaning.
#include "defaults.h"
#include "live.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace live;
using Live = EqualiserTest;

eq_ptr make_eq(int32_t rate = 48000) {
    eq_ptr eq(qxeq_eq_new());
    EXPECT_NE(eq, nullptr);
    if (eq)
        qxeq_eq_set_sample_rate(eq.get(), rate);
    return eq;
}

// A random change of settings: new presets, PS_none, a few gains moved or all of them, the
// preamp moved or not, and now and then the same settings again.
qxeq_settings random_change(std::mt19937 &rng, const qxeq_settings &now) {
    std::uniform_real_distribution<double> db(-24.0, 24.0);
    qxeq_settings s = now;
    switch (rng() % 10) {
    case 0:
        s.preset = 0;
        break;
    case 1:
    case 2:
        s.preset = 2 + static_cast<int32_t>(rng() % 14);
        break;
    case 3:
        return s; // the same again
    case 4:
        s.preset = 1;
        for (double &g : s.gain_db)
            g = db(rng);
        break;
    default: // a slider or two under PS_custom
        s.preset = 1;
        for (uint32_t k = 0, n = 1 + rng() % 2; k < n; ++k)
            s.gain_db[rng() % 8] = db(rng);
        break;
    }
    if (rng() % 3 == 0)
        s.preamp_db = rng() % 4 == 0 ? 0.0 : db(rng);
    return s;
}

// The preamp the direct calls' host applies by hand: none while bypassed.
double preamp_in_force(const qxeq_settings &s) { return s.preset == 0 ? 0.0 : s.preamp_db; }

TEST_F(Live, PostsAtOnceGiveTheBitsOfTheDirectCalls) {
    std::mt19937 rng(26);
    for (format fmt : k_formats)
        for (size_t channels = 1; channels <= 8; ++channels) {
            SCOPED_TRACE(std::string(name(fmt)) + " channels " + std::to_string(channels));
            const size_t frames = 12000;
            stream got = make_stream(fmt, channels, frames, signal_kind::sines, 0.3,
                                     static_cast<uint32_t>(channels));
            stream want = got;
            eq_ptr eq = make_eq(), direct = make_eq();
            qxeq_settings posted = preset(0);
            for (size_t at = 0; at < frames;) {
                const size_t n = std::min(frames - at, static_cast<size_t>(rng() % 700));
                if (rng() % 3 == 0) { // one to three posts; the last one counts
                    for (uint32_t k = 0, count = 1 + rng() % 3; k < count; ++k) {
                        posted = random_change(rng, posted);
                        ASSERT_EQ(qxeq_eq_post(eq.get(), &posted), QX_OK);
                    }
                }
                // a post waits for a call with frames; the direct calls come just before it
                if (n > 0)
                    direct_calls(direct.get(), posted);
                ASSERT_EQ(process(eq.get(), got, at, at + n), QX_OK);
                process_with_preamp(direct.get(), n > 0 ? preamp_in_force(posted) : 0.0, want, at,
                                    at + n);
                at += n;
            }
            EXPECT_EQ(first_difference(got, want), "");
        }
}

// The fade's definition: while it runs, frame k + i is new * w_i + old * (1 - w_i) with the
// raised cosine w_i = 0.5 - 0.5 cos(pi (i + 1) / (F + 1)), old being the stream that never
// changed and new the stream changed at once; from k + F on, exactly the stream changed at once.
// The faded stream runs in other blocks than the other two: its bits do not depend on them.
TEST_F(Live, FadesMixTheOldAndTheNewStreamThenGiveTheBitsOfTheChangeAtOnce) {
    std::mt19937 rng(7);
    struct {
        qxeq_settings from, to;
        const char *what;
    } const changes[] = {
        {custom({12, 0, 0, 0, -6}), preset(12, -6.0), "custom to rock with a preamp"},
        {preset(0), preset(3), "PS_none to bass boost"},
        {preset(5, 3.0), preset(0), "dance to PS_none"},
        {custom({24}), custom({-24}, 24.0), "+24 to -24 dB and a preamp jump"},
    };
    const uint32_t fades[] = {1, 37, 480};
    for (format fmt : k_formats)
        for (size_t channels : {1, 2, 6, 8})
            for (const auto &change : changes)
                for (uint32_t fade : fades) {
                    SCOPED_TRACE(std::string(name(fmt)) + " channels " + std::to_string(channels) +
                                 ", " + change.what + ", fade " + std::to_string(fade));
                    const size_t frames = 3000, k = 1000;
                    const stream x = make_stream(fmt, channels, frames, signal_kind::sines, 0.4);
                    stream faded = x, at_once = x, old = x;
                    eq_ptr a = make_eq(), b = make_eq(), c = make_eq();
                    // the same first stretch for all three, then the change for two of them
                    for (auto [eq, s] : {std::pair{a.get(), &faded}, std::pair{b.get(), &at_once},
                                         std::pair{c.get(), &old}}) {
                        ASSERT_EQ(qxeq_eq_post(eq, &change.from), QX_OK);
                        ASSERT_EQ(process(eq, *s, 0, k), QX_OK);
                    }
                    ASSERT_EQ(qxeq_eq_set_fade_frames(a.get(), fade), QX_OK);
                    ASSERT_EQ(qxeq_eq_post(a.get(), &change.to), QX_OK);
                    ASSERT_EQ(qxeq_eq_post(b.get(), &change.to), QX_OK);
                    for (size_t at = k; at < frames;) {
                        const size_t n =
                            std::min(frames - at, 1 + static_cast<size_t>(rng() % 300));
                        ASSERT_EQ(process(a.get(), faded, at, at + n), QX_OK);
                        at += n;
                    }
                    ASSERT_EQ(process(b.get(), at_once, k, frames), QX_OK);
                    ASSERT_EQ(process(c.get(), old, k, frames), QX_OK);

                    EXPECT_EQ(first_difference(faded, at_once, 0, k), "");
                    EXPECT_EQ(first_difference(faded, at_once, k + fade), "");
                    double worst = 0.0;
                    for (size_t i = 0; i < fade; ++i) {
                        const double w =
                            0.5 - 0.5 * std::cos(M_PI * static_cast<double>(i + 1) / (fade + 1.0));
                        for (size_t ch = 0; ch < channels; ++ch) {
                            const size_t j = (k + i) * channels + ch;
                            const double nv = at_once.at(j), ov = old.at(j);
                            const double want = nv * w + ov * (1.0 - w);
                            // float mixing and a weight within 1e-6; 16-bit: one rounding
                            const double tol =
                                fmt == format::s16 ? 1.001 : 2e-6 * (std::fabs(nv) + std::fabs(ov));
                            worst = std::fmax(worst, std::fabs(faded.at(j) - want) - tol);
                        }
                    }
                    EXPECT_LE(worst, 0.0);
                }
}

// Every kind of change, during its fade: no step between neighbouring samples larger than the
// largest the old or the new settings give on their own. On the sines, the same change made at
// once steps further wherever it clicks, so the check sees a click (in noise a click hides among
// the noise's own steps).
TEST_F(Live, FadesNeverStepFurtherThanTheSignalDoes) {
    struct {
        qxeq_settings from, to;
        const char *what;
        bool clicks_at_once; // on the sines, made at once
    } const changes[] = {
        {preset(12), preset(3), "preset rock to bass boost", true},
        // the loud old output steps further than the switch does
        {custom({24, 0, 0, 0, 0}), custom({-24, 0, 0, 0, 0}), "+24 to -24 dB at 400 Hz", false},
        // a gain change keeps the filter state: at once it only just misses a click
        {custom({}), custom({12, 0, 0, 0, 12}), "flat to +12 dB at 400 and 2400 Hz", false},
        {custom({}, -24.0), custom({}, 24.0), "preamp -24 to +24 dB", true},
        {preset(12, 6.0), preset(12, -12.0), "preamp jump under rock", true},
        {preset(0), preset(12), "PS_none to rock", false}, // a filter starts from rest
        {preset(12), preset(0), "rock to PS_none", true},
        {custom({-24, -24}), preset(1, 24.0), "custom -24 dB to 0 dB, preamp up", true},
    };
    const size_t frames = 9600, k = 4800;
    const uint32_t fade = 480; // 10 ms at 48 kHz
    for (format fmt : {format::f32, format::s16})
        for (signal_kind kind : {signal_kind::sines, signal_kind::noise})
            for (const auto &c : changes) {
                SCOPED_TRACE(std::string(name(fmt)) +
                             (kind == signal_kind::sines ? " sines, " : " noise, ") + c.what);
                const stream x = make_stream(fmt, 2, frames, kind, 0.03);
                // each settings on its own, over the whole signal
                stream old_only = x, new_only = x;
                eq_ptr o = make_eq(), n = make_eq();
                qxeq_eq_post(o.get(), &c.from);
                qxeq_eq_post(n.get(), &c.to);
                process(o.get(), old_only, 0, frames);
                process(n.get(), new_only, 0, frames);
                const double steady =
                    std::fmax(max_step(old_only, 1000, frames), max_step(new_only, 1000, frames));

                stream faded = x, abrupt = x;
                for (auto [s, length] : {std::pair{&faded, fade}, std::pair{&abrupt, 0u}}) {
                    eq_ptr eq = make_eq();
                    qxeq_eq_post(eq.get(), &c.from);
                    process(eq.get(), *s, 0, k);
                    qxeq_eq_set_fade_frames(eq.get(), length);
                    qxeq_eq_post(eq.get(), &c.to);
                    for (size_t at = k; at < frames; at += 256)
                        process(eq.get(), *s, at, std::min(frames, at + 256));
                }
                EXPECT_LE(max_step(faded, k - 1, k + fade + 1), steady);
                if (c.clicks_at_once && kind == signal_kind::sines)
                    EXPECT_GT(max_step(abrupt, k - 1, k + fade + 1), steady);
            }
}

// A post that arrives during a fade waits for its end, coalesced with any later one: the first
// fade runs out unchanged, the last post fades in from there, and afterwards the stream is the
// one whose settings changed at once at those two frames.
TEST_F(Live, PostsDuringAFadeWaitForItsEndAndTheLastWins) {
    for (format fmt : k_formats) {
        SCOPED_TRACE(name(fmt));
        const size_t frames = 4000, k = 1000;
        const uint32_t fade = 300;
        const stream x = make_stream(fmt, 2, frames, signal_kind::sines, 0.3);
        const qxeq_settings first = preset(12), lost = custom({-9}), last = custom({6, 6}, -3.0);
        stream faded = x, first_only = x;
        eq_ptr eq = make_eq(), one = make_eq();
        qxeq_eq_set_fade_frames(eq.get(), fade);
        qxeq_eq_set_fade_frames(one.get(), fade);
        process(eq.get(), faded, 0, k);
        process(one.get(), first_only, 0, k);
        qxeq_eq_post(eq.get(), &first);
        qxeq_eq_post(one.get(), &first);
        process(eq.get(), faded, k, k + 100);
        qxeq_eq_post(eq.get(), &lost);
        process(eq.get(), faded, k + 100, k + 200);
        qxeq_settings in_force{};
        qxeq_eq_settings(eq.get(), &in_force);
        EXPECT_EQ(in_force.preset, 12); // the second post still waits
        qxeq_eq_post(eq.get(), &last);
        process(eq.get(), faded, k + 200, frames); // the second fade starts inside this block
        process(one.get(), first_only, k, frames);
        qxeq_eq_settings(eq.get(), &in_force);
        EXPECT_EQ(in_force.preset, 1);
        EXPECT_EQ(in_force.gain_db[0], 6.0);
        EXPECT_EQ(in_force.preamp_db, -3.0);
        // the first fade is untouched by the posts during it
        EXPECT_EQ(first_difference(faded, first_only, 0, k + fade), "");
        // after both fades: the changes made at once at k and k + fade
        stream want = x;
        eq_ptr direct = make_eq();
        process(direct.get(), want, 0, k);
        direct_calls(direct.get(), first);
        process(direct.get(), want, k, k + fade);
        direct_calls(direct.get(), last);
        process_with_preamp(direct.get(), -3.0, want, k + fade, frames);
        EXPECT_EQ(first_difference(faded, want, k + 2 * fade), "");
        EXPECT_NE(first_difference(faded, want, k + fade, k + 2 * fade), "");
    }
}

TEST_F(Live, BadPostsAreRefusedAndChangeNothing) {
    const double nan = std::nan(""), inf = HUGE_VAL;
    struct {
        qxeq_settings s;
        int32_t status;
    } const cases[] = {
        {preset(-1), QX_ERR_NO_SUCH_PRESET},
        {preset(16), QX_ERR_NO_SUCH_PRESET},
        {custom({nan}), QX_ERR_INVALID_ARG},
        {custom({0, 0, 0, 0, 0, 0, 0, inf}), QX_ERR_INVALID_ARG},
        {preset(3, nan), QX_ERR_INVALID_ARG},
        {preset(3, -inf), QX_ERR_INVALID_ARG},
        {preset(3, 24.5), QX_ERR_INVALID_ARG},
        {preset(3, -25.0), QX_ERR_INVALID_ARG},
        {preset(12, 0.0), QX_ERR_INVALID_ARG}, // made NaN below: ignored gains are checked too
    };
    const stream x = make_stream(format::f32, 2, 2000, signal_kind::sines, 0.3);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        qxeq_settings bad = cases[i].s;
        if (i == std::size(cases) - 1)
            bad.gain_db[2] = nan;
        eq_ptr eq = make_eq(), twin = make_eq();
        const qxeq_settings good = custom({3, -3}, 2.0);
        for (qxeq_eq *e : {eq.get(), twin.get()}) {
            qxeq_eq_set_fade_frames(e, 64);
            qxeq_eq_post(e, &good);
        }
        ASSERT_EQ(qxeq_eq_set_gain(eq.get(), 9, 0.0), QX_ERR_NO_SUCH_BAND); // a text to keep
        EXPECT_EQ(qxeq_eq_post(eq.get(), &bad), cases[i].status);
        EXPECT_STREQ(qxeq_eq_last_error(eq.get()), "ERR_NO_SUCH_BAND"); // untouched
        EXPECT_EQ(qx_warning_count(), 0);
        stream a = x, b = x;
        process(eq.get(), a, 0, 2000);
        process(twin.get(), b, 0, 2000);
        EXPECT_EQ(first_difference(a, b), ""); // the good post before it still applies
    }
    const qxeq_settings fine = preset(2);
    eq_ptr eq = make_eq();
    EXPECT_EQ(qxeq_eq_post(nullptr, &fine), QX_ERR_INVALID_ARG);
    EXPECT_EQ(qxeq_eq_post(eq.get(), nullptr), QX_ERR_INVALID_ARG);
    EXPECT_EQ(qxeq_eq_settings(nullptr, nullptr), QX_ERR_INVALID_ARG);
    qxeq_settings out{};
    EXPECT_EQ(qxeq_eq_settings(nullptr, &out), QX_ERR_INVALID_ARG);
    EXPECT_EQ(qxeq_eq_settings(eq.get(), nullptr), QX_ERR_INVALID_ARG);
    EXPECT_EQ(qxeq_eq_set_fade_frames(nullptr, 10), QX_ERR_INVALID_ARG);
    EXPECT_EQ(qxeq_eq_set_fade_frames(eq.get(), QXEQ_MAX_FADE_FRAMES + 1), QX_ERR_INVALID_ARG);
    EXPECT_STREQ(qxeq_eq_last_error(eq.get()), "ERR_INVALID_ARG");
    EXPECT_EQ(qxeq_eq_set_fade_frames(eq.get(), QXEQ_MAX_FADE_FRAMES), QX_OK);
    EXPECT_STREQ(qxeq_eq_last_error(eq.get()), "OK");
}

// Gains outside -24..+24 dB under PS_custom are clamped with the usual warning, logged by the
// posting thread; under any other preset the gains are ignored, warnings included.
TEST_F(Live, ClampedGainsWarnFromThePostAndIgnoredOnesDoNot) {
    eq_ptr eq = make_eq();
    const qxeq_settings clamped = custom({99, 0, 0, -30.5});
    qxeq_settings ignored = preset(12);
    ignored.gain_db[0] = 99.0;
    ASSERT_EQ(qxeq_eq_post(eq.get(), &ignored), QX_OK);
    EXPECT_EQ(qx_warning_count(), 0);
    ASSERT_EQ(qxeq_eq_post(eq.get(), &clamped), QX_OK);
    ASSERT_EQ(qx_warning_count(), 2); // before any processing
    EXPECT_STREQ(qx_warning(0), "gain clamp band0 99.000 -> [-24,24]");
    EXPECT_STREQ(qx_warning(1), "gain clamp band3 -30.500 -> [-24,24]");
    float block[2] = {0.1f, 0.2f};
    qxeq_eq_process_f32(eq.get(), block, 1, 2);
    qxeq_settings in_force{};
    qxeq_eq_settings(eq.get(), &in_force);
    EXPECT_EQ(in_force.gain_db[0], 24.0);
    EXPECT_EQ(in_force.gain_db[3], -24.0);
    EXPECT_EQ(qx_warning_count(), 2); // none from the processing side
}

// What qxeq_eq_settings reports: what the direct calls made, a post only once a process call has
// applied it, PS_none with its preamp off, and a preamp the other direct calls keep.
TEST_F(Live, SettingsReportWhatIsInForce) {
    eq_ptr eq = make_eq();
    qxeq_settings s{};
    float block[2] = {0.1f, 0.2f};
    auto gains = [&] { return std::vector<double>(s.gain_db, s.gain_db + 8); };
    ASSERT_EQ(qxeq_eq_settings(eq.get(), &s), QX_OK);
    EXPECT_EQ(s.preset, 0);
    EXPECT_EQ(gains(), std::vector<double>(8, 0.0));
    EXPECT_EQ(s.preamp_db, 0.0);
    qxeq_eq_set_preset(eq.get(), "PS_rock");
    qxeq_eq_settings(eq.get(), &s);
    EXPECT_EQ(s.preset, 12);
    EXPECT_EQ(gains(), (std::vector<double>{4, 2, 0, 0, 0, 2, 3, 0}));
    const qxeq_settings post = preset(8, -4.5);
    qxeq_eq_post(eq.get(), &post);
    qxeq_eq_settings(eq.get(), &s);
    EXPECT_EQ(s.preset, 12); // not applied yet
    qxeq_eq_process_f32(eq.get(), block, 0, 2);
    qxeq_eq_settings(eq.get(), &s);
    EXPECT_EQ(s.preset, 12); // a call without frames applies nothing
    qxeq_eq_process_f32(eq.get(), block, 1, 2);
    qxeq_eq_settings(eq.get(), &s);
    EXPECT_EQ(s.preset, 8);
    EXPECT_EQ(gains(), (std::vector<double>{2, 1, 1, 0, 1, 1, 2, 0}));
    EXPECT_EQ(s.preamp_db, -4.5);
    qxeq_eq_set_gain(eq.get(), 7, 1.5); // direct calls keep the preamp
    qxeq_eq_settings(eq.get(), &s);
    EXPECT_EQ(s.preset, 1);
    EXPECT_EQ(s.gain_db[7], 1.5);
    EXPECT_EQ(s.preamp_db, -4.5);
    qxeq_eq_set_preset(eq.get(), "PS_none"); // except PS_none, which switches it off
    qxeq_eq_settings(eq.get(), &s);
    EXPECT_EQ(s.preamp_db, 0.0);
    const qxeq_settings off = preset(0, 12.0);
    qxeq_eq_post(eq.get(), &off);
    qxeq_eq_process_f32(eq.get(), block, 1, 2);
    qxeq_eq_settings(eq.get(), &s);
    EXPECT_EQ(s.preset, 0);
    EXPECT_EQ(s.preamp_db, 0.0);
}

// PS_none bypasses the preamp too: a bypassed block comes back untouched whatever was posted,
// also right after a fade into PS_none has ended inside a block.
TEST_F(Live, BypassLeavesSamplesUntouchedPreampIncluded) {
    for (format fmt : k_formats) {
        SCOPED_TRACE(name(fmt));
        const stream x = make_stream(fmt, 3, 3000, signal_kind::noise, 0.3);
        stream y = x;
        eq_ptr eq = make_eq();
        const qxeq_settings loud = preset(12, 12.0), off = preset(0, 12.0);
        qxeq_eq_post(eq.get(), &loud);
        process(eq.get(), y, 0, 1000);
        qxeq_eq_set_fade_frames(eq.get(), 300);
        qxeq_eq_post(eq.get(), &off);
        process(eq.get(), y, 1000, 3000);
        EXPECT_EQ(first_difference(y, x, 1300), "");
        EXPECT_EQ(qxeq_eq_is_bypassed(eq.get()), 1);
    }
}

// qxeq_eq_copy carries a fade in progress, and a post still waiting, into the copy.
TEST_F(Live, CopyCarriesAFadeInProgressAndAWaitingPost) {
    for (format fmt : k_formats) {
        SCOPED_TRACE(name(fmt));
        const stream x = make_stream(fmt, 2, 3000, signal_kind::sines, 0.3);
        stream a = x;
        eq_ptr eq = make_eq(), copy = make_eq();
        qxeq_eq_set_fade_frames(eq.get(), 500);
        const qxeq_settings first = preset(4), second = custom({-6, 6}, 1.0);
        qxeq_eq_post(eq.get(), &first);
        process(eq.get(), a, 0, 200); // 200 frames into the fade
        qxeq_eq_post(eq.get(), &second);
        ASSERT_EQ(qxeq_eq_copy(copy.get(), eq.get()), QX_OK);
        stream b = a;
        process(eq.get(), a, 200, 3000);
        process(copy.get(), b, 200, 3000);
        EXPECT_EQ(first_difference(a, b), "");
        qxeq_settings s{};
        qxeq_eq_settings(copy.get(), &s);
        EXPECT_EQ(s.preamp_db, 1.0);
    }
}

// A direct change ends a fade in progress: from the next block on, the stream is exactly the one
// that made the same call with no fade running.
TEST_F(Live, DirectCallsEndAFadeInProgress) {
    const struct {
        const char *what;
        void (*call)(qxeq_eq *);
    } calls[] = {
        {"set_gain", [](qxeq_eq *eq) { qxeq_eq_set_gain(eq, 2, 5.0); }},
        {"set_preset", [](qxeq_eq *eq) { qxeq_eq_set_preset(eq, "PS_jazz"); }},
        {"set_sample_rate", [](qxeq_eq *eq) { qxeq_eq_set_sample_rate(eq, 44100); }},
        {"reset_state", [](qxeq_eq *eq) { qxeq_eq_reset_state(eq); }},
    };
    for (const auto &c : calls) {
        SCOPED_TRACE(c.what);
        const stream x = make_stream(format::f32, 2, 3000, signal_kind::sines, 0.3);
        stream faded = x, at_once = x;
        eq_ptr eq = make_eq(), twin = make_eq();
        qxeq_eq_set_fade_frames(eq.get(), 1000);
        const qxeq_settings s = custom({12}, -2.0);
        qxeq_eq_post(eq.get(), &s);
        qxeq_eq_post(twin.get(), &s);
        process(eq.get(), faded, 0, 500);
        process(twin.get(), at_once, 0, 500);
        EXPECT_NE(first_difference(faded, at_once, 0, 500), ""); // fading
        c.call(eq.get());
        c.call(twin.get());
        process(eq.get(), faded, 500, 3000);
        process(twin.get(), at_once, 500, 3000);
        EXPECT_EQ(first_difference(faded, at_once, 500), "");
    }
}

} // namespace
