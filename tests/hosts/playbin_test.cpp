// The plugin in GStreamer's player element: playbin with the plugin's element as its
// audio-filter, run by gst-launch-1.0 with the command docs/plugin.md prints, writes the
// library's output bit for bit for every variant (a WAV file sink stands in for the speakers).
#include "docs.h"
#include "processes.h"
#include "signals.h"

#include <gtest/gtest.h>

namespace {

using namespace hosts;

TEST(Playbin, AudioFilterEqualsTheLibraryForEveryVariant) {
    if (!missing({{"gst-launch-1.0", QX_GST_LAUNCH_1_0}}).empty())
        GTEST_SKIP() << "gst-launch-1.0 is not installed (scripts/bootstrap.sh installs "
                     << "gstreamer1.0-tools)";
    const fs::path dir = fresh_dir();
    constexpr int rate = 44100;
    eq_settings rock, custom, pop;
    rock.preset = 12;
    custom.gain[0] = 4.0;
    custom.gain[7] = -3.0;
    pop.preset = 10;
    pop.preamp_db = -3.0f;
    struct {
        size_t channels;
        const char *in, *out, *filter;
        eq_settings as;
    } const cases[] = {
        {2, "in.wav", "out.wav", "urn-playback-profile-eq-stereo preset=12", rock},
        {1, "mono.wav", "out-mono.wav", "urn-playback-profile-eq-mono g400=4 g9600=-3", custom},
        {6, "in51.wav", "out51.wav", "urn-playback-profile-eq-surround51 preset=12", rock},
        {8, "in71.wav", "out71.wav", "urn-playback-profile-eq-surround71 preset=10 preamp=-3", pop},
    };
    const std::string page = plugin_page();
    uint32_t seed = 1;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.filter);
        const planes x = lv2test::make_signal(rate / 2, c.channels, rate, 0.5, seed++);
        write_wav(dir / c.in, rate, x);
        launch l;
        l.argv = {QX_GST_LAUNCH_1_0, "playbin", "uri=file://" + (dir / c.in).string(),
                  std::string("audio-filter=") + c.filter,
                  std::string("audio-sink=audioconvert ! audio/x-raw,format=F32LE ! wavenc ! "
                              "filesink location=") +
                      c.out};
        l.dir = dir;
        l.name = "gst-launch";
        l.env = {{"HOME", dir.string()},
                 {"LV2_PATH", QX_LV2_PATH},
                 {"GST_REGISTRY", (dir / "gst-registry.bin").string()}}; // no shared cache
        l.loads_plugin = true;
        // the page's line, with the folder it runs in for the test's
        const std::string line = "gst-launch-1.0 playbin uri=file://$PWD/" + std::string(c.in) +
                                 " " + shell_word(l.argv[3]) + " " + shell_word(l.argv[4]);
        EXPECT_NE(page.find(line), std::string::npos) << "docs/plugin.md does not print\n" << line;
        const result r = run(l, 60.0);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        int out_rate = 0;
        const planes y = read_wav(dir / c.out, &out_rate);
        EXPECT_EQ(out_rate, rate);
        EXPECT_EQ(lv2test::first_difference(y, reference(x, rate, c.as)), "")
            << "largest difference " << max_difference(y, reference(x, rate, c.as));
    }
}

} // namespace
