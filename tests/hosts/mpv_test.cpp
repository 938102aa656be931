// The plugin in mpv, through ffmpeg's lv2 filter, with the commands docs/plugin.md prints: every
// variant writes the library's output bit for bit to a float WAV file, and af-command changes a
// control while playing. mpv prints "Disabling filter" and plays unequalised audio, still ending
// with status 0, when the filter graph fails; that message fails the test.
#include "docs.h"
#include "processes.h"
#include "signals.h"

#include <gtest/gtest.h>

namespace {

using namespace hosts;

constexpr int k_rate = 48000;

class Mpv : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!missing({{"mpv", QX_MPV}}).empty())
            GTEST_SKIP() << "mpv is not installed (scripts/bootstrap.sh installs it)";
        dir_ = fresh_dir();
    }

    // mpv on the test's files, bounded; the output must not mention a failed filter.
    result mpv(const std::vector<std::string> &args, const std::string &name) const {
        launch l;
        l.argv = {QX_MPV, "--no-config", "--ao=pcm", "--ao-pcm-file=" + name,
                  "--audio-format=float"};
        l.argv.insert(l.argv.end(), args.begin(), args.end());
        l.dir = dir_;
        l.name = "mpv";
        l.env = {{"HOME", dir_.string()},
                 {"XDG_CONFIG_HOME", (dir_ / "config").string()},
                 {"XDG_STATE_HOME", (dir_ / "state").string()},
                 {"XDG_CACHE_HOME", (dir_ / "cache").string()},
                 {"LV2_PATH", QX_LV2_PATH}};
        l.loads_plugin = true;
        EXPECT_NE(plugin_page().find(shell_line(l.argv)), std::string::npos)
            << "docs/plugin.md does not print\n"
            << shell_line(l.argv);
        const result r = run(l, 60.0);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        for (const std::string &text : {r.out, r.err})
            EXPECT_EQ(text.find("Disabling filter"), std::string::npos) << r.out << r.err;
        return r;
    }

    fs::path dir_;
};

TEST_F(Mpv, EveryVariantEqualsTheLibrary) {
    eq_settings rock, custom, pop;
    rock.preset = 12;
    custom.gain[0] = 4.0;
    custom.gain[7] = -3.0;
    pop.preset = 10;
    pop.preamp_db = -3.0f;
    // Every variant but stereo leaves ffmpeg's filter with an unnamed layout, which mpv cannot
    // take: channelmap names it again.
    struct {
        size_t channels;
        const char *in, *out, *filter;
        eq_settings as;
    } const cases[] = {
        {2, "in.wav", "out.wav", "lv2=p=urn\\\\:playback-profile\\\\:eq#stereo:c=preset=12", rock},
        {1, "mono.wav", "out-mono.wav",
         "lv2=p=urn\\\\:playback-profile\\\\:eq#mono:c=g400=4|g9600=-3,channelmap=channel_layout="
         "mono",
         custom},
        {6, "in51.wav", "out51.wav",
         "lv2=p=urn\\\\:playback-profile\\\\:eq#surround51:c=preset=12,channelmap=channel_layout="
         "5.1",
         rock},
        {8, "in71.wav", "out71.wav",
         "lv2=p=urn\\\\:playback-profile\\\\:eq#surround71:c=preset=10|preamp=-3,channelmap="
         "channel_layout=7.1",
         pop},
    };
    uint32_t seed = 1;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.filter);
        const planes x = lv2test::make_signal(k_rate / 2, c.channels, k_rate, 0.5, seed++);
        write_wav(dir_ / c.in, k_rate, x);
        const result r = mpv({std::string("--af=lavfi=[") + c.filter + "]", c.in}, c.out);
        int rate = 0;
        const planes y = read_wav(dir_ / c.out, &rate);
        EXPECT_EQ(rate, k_rate);
        EXPECT_EQ(lv2test::first_difference(y, reference(x, k_rate, c.as)), "")
            << "largest difference " << max_difference(y, reference(x, k_rate, c.as));
    }
}

// The page's script sends af-command half a second after the file starts; arealtime holds the
// filters to real time, so that the command lands inside the 1.5 s file.
TEST_F(Mpv, AfCommandChangesAControlWhilePlaying) {
    const std::string script = block_with({"mp.command(\"af-command eq"});
    ASSERT_FALSE(script.empty());
    write_text(dir_ / "eq-change.lua", script);
    ASSERT_NE(script.find("af-command eq g400 -6"), std::string::npos) << script;
    eq_settings boost, cut;
    boost.gain[0] = 6.0;
    cut.gain[0] = -6.0;

    const planes x = tone_signal(k_rate * 3 / 2, 2, k_rate);
    write_wav(dir_ / "tone.wav", k_rate, x);
    mpv({"--script=eq-change.lua",
         "--af=@eq:lavfi=[arealtime,lv2=p=urn\\\\:playback-profile\\\\:eq#stereo:c=g400=6]",
         "tone.wav"},
        "out-change.wav");
    const planes y = read_wav(dir_ / "out-change.wav");
    const change c = find_change(x, y, k_rate, boost, cut);
    EXPECT_EQ(c.difference, "") << "change at frame " << c.k;
    EXPECT_LE(c.fade_step, 1.05 * c.steady_step) << "change at frame " << c.k;
}

} // namespace
