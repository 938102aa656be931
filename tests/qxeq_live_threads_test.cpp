// One control thread posts 100,000 random settings to an instance while the audio thread keeps
// processing float, 16-bit and planar blocks on it, with fades. Each post is internally
// consistent (all eight gains alike and the preamp half of them, or a preamp that names the
// preset), so a post read half old and half new shows in the settings in force, which the audio
// thread checks after every block; at the end the last post is in force. Built under
// ThreadSanitizer in CI, which also reports any data race between the two threads.
#include "live.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

namespace {

using namespace live;

constexpr int k_posts = 100000;

// Post i: mostly a gain slider under PS_custom, sometimes a preset or PS_none.
qxeq_settings whole_post(std::mt19937 &rng) {
    std::uniform_real_distribution<double> db(-24.0, 24.0);
    qxeq_settings s{};
    const uint32_t pick = rng() % 8;
    if (pick == 0)
        return s; // PS_none
    if (pick == 1) {
        s.preset = 2 + static_cast<int32_t>(rng() % 14);
        s.preamp_db = s.preset - 8.0;
        return s;
    }
    s.preset = 1;
    const double g = db(rng);
    for (double &gain : s.gain_db)
        gain = g;
    s.preamp_db = g / 2.0;
    return s;
}

// Whether the settings in force are one post, whole.
bool whole(const qxeq_settings &s) {
    if (s.preset == 0)
        return s.preamp_db == 0.0;
    if (s.preset != 1)
        return s.preamp_db == s.preset - 8.0;
    for (double g : s.gain_db)
        if (g != s.gain_db[0])
            return false;
    return s.preamp_db == s.gain_db[0] / 2.0;
}

TEST(LiveThreads, ControlThreadPostsWhileTheAudioThreadProcesses) {
    eq_ptr owner(qxeq_eq_new());
    ASSERT_NE(owner, nullptr);
    qxeq_eq *eq = owner.get();
    ASSERT_EQ(qxeq_eq_set_sample_rate(eq, 48000), QX_OK);
    ASSERT_EQ(qxeq_eq_set_fade_frames(eq, 64), QX_OK);
    std::atomic<int> blocks{0};
    std::atomic<bool> done{false};
    qxeq_settings last{};
    int refused = 0;
    std::thread control([&] {
        while (blocks.load() < 3) // the audio thread is running
            std::this_thread::yield();
        std::mt19937 rng(26);
        for (int i = 0; i < k_posts; ++i) {
            last = whole_post(rng);
            if (qxeq_eq_post(eq, &last) != QX_OK)
                ++refused;
            if (i % 256 == 0)
                std::this_thread::yield();
        }
        done = true;
    });

    std::mt19937 rng(3);
    int torn = 0, non_finite = 0;
    for (int b = 0; !done.load(); ++b) {
        const format fmt = k_formats[b % 3];
        const size_t frames = 1 + rng() % 512;
        stream s = make_stream(fmt, 2, frames, signal_kind::noise, 0.3, static_cast<uint32_t>(b));
        ASSERT_EQ(process(eq, s, 0, frames), QX_OK);
        for (size_t i = 0; i < frames * 2; ++i)
            non_finite += std::isfinite(s.at(i)) ? 0 : 1;
        qxeq_settings in_force{};
        qxeq_eq_settings(eq, &in_force);
        torn += whole(in_force) ? 0 : 1;
        blocks.fetch_add(1);
    }
    control.join();
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(non_finite, 0);

    // the last post, once a fade in progress has ended
    std::vector<float> tail(2 * 200, 0.1f);
    ASSERT_EQ(qxeq_eq_process_f32(eq, tail.data(), 200, 2), QX_OK);
    qxeq_settings in_force{};
    qxeq_eq_settings(eq, &in_force);
    EXPECT_EQ(in_force.preset, last.preset);
    EXPECT_EQ(in_force.preamp_db, last.preset == 0 ? 0.0 : last.preamp_db);
    if (last.preset == 1)
        EXPECT_EQ(in_force.gain_db[3], last.gain_db[3]);
}

} // namespace
