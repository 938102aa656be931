// The plugin as a system-wide equaliser: a private PipeWire daemon with WirePlumber (its own
// runtime folder and D-Bus, nothing of the machine's) loads the filter-chain configuration exactly
// as docs/plugin.md prints it, in front of a null sink. A known signal played into the
// equaliser's sink and recorded from the null sink's monitor, lined up, is the library's output
// bit for bit: PipeWire hands float through unchanged. A control set with pw-cli while playing
// fades in without a click.
#include "docs.h"
#include "processes.h"
#include "signals.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

using namespace hosts;

constexpr int k_rate = 48000; // the graph's clock: nothing is resampled
constexpr const char *k_eq_sink = "effect_input.playback_profile_eq";

// A long quantum (170 ms): the players here run without real-time scheduling on a machine busy
// with other tests, and a client late by more than a quantum makes PipeWire play a gap.
constexpr size_t k_quantum = 8192;

// Played after the signal: pw-play drops the last partial quantum, and the recorder must have
// had the signal's end before the player returns.
constexpr size_t k_tail = 2 * k_quantum;

// The machine's side, beside the page's configuration: that quantum, and where the equaliser's
// output goes, a sink that plays nowhere, the default until a test chooses otherwise
// (WirePlumber prefers the higher priority).
constexpr const char *k_test_setup = R"(context.properties = {
    default.clock.quantum     = 8192
    default.clock.min-quantum = 8192
    default.clock.max-quantum = 8192
}
context.objects = [
    { factory = adapter
        args = {
            factory.name     = support.null-audio-sink
            node.name        = "test_sink"
            media.class      = Audio/Sink
            audio.position   = [ FL FR ]
            object.linger    = true
            priority.session = 2000
        }
    }
]
)";

class PipeWire : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string absent = missing({{"pipewire", QX_PIPEWIRE},
                                            {"wireplumber", QX_WIREPLUMBER},
                                            {"pw-play", QX_PW_PLAY},
                                            {"pw-record", QX_PW_RECORD},
                                            {"pw-cli", QX_PW_CLI},
                                            {"pw-link", QX_PW_LINK},
                                            {"pw-metadata", QX_PW_METADATA},
                                            {"dbus-daemon", QX_DBUS_DAEMON}});
        if (!absent.empty())
            GTEST_SKIP() << absent << " is not installed (scripts/bootstrap.sh installs "
                         << "pipewire-bin, wireplumber and dbus-daemon)";
        dir_ = fresh_dir();
        // Sockets live here; a short path, as a socket's name is limited to 107 bytes.
        char runtime[] = "/tmp/qx-pw-XXXXXX";
        ASSERT_NE(mkdtemp(runtime), nullptr);
        runtime_ = runtime;
        env_ = {{"XDG_RUNTIME_DIR", runtime_.string()},
                {"XDG_CONFIG_HOME", (dir_ / "config").string()},
                {"XDG_STATE_HOME", (dir_ / "state").string()},
                {"XDG_DATA_HOME", (dir_ / "data").string()},
                {"HOME", dir_.string()},
                {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (runtime_ / "bus").string()},
                {"LV2_PATH", QX_LV2_PATH},
                {"PIPEWIRE_REMOTE", "pipewire-0"},
                {"DISPLAY", ""}};
    }

    void TearDown() override {
        if (pipewire_ && !pipewire_->running())
            ADD_FAILURE() << "pipewire ended during the test:\n" << pipewire_->err();
        // session manager first, then the daemon, then the bus: each by its id, bounded
        for (auto *c : {&wireplumber_, &pipewire_, &dbus_})
            if (*c)
                (*c)->stop(SIGTERM, 5.0);
        if (!runtime_.empty())
            fs::remove_all(runtime_);
    }

    launch host(std::vector<std::string> argv, const std::string &name) const {
        launch l;
        l.argv = std::move(argv);
        l.dir = dir_;
        l.name = name;
        l.env = env_;
        return l;
    }

    result tool(std::vector<std::string> argv, const std::string &name = "tool") const {
        return run(host(std::move(argv), name), 10.0);
    }

    std::string links() const { return tool({QX_PW_LINK, "-l"}).out; }

    // The daemon, a private D-Bus for WirePlumber (it exits without one) and WirePlumber, with
    // config the filter-chain configuration copied into the user's configuration folder.
    void start(const std::string &config) {
        const fs::path conf_d = dir_ / "config" / "pipewire" / "pipewire.conf.d";
        fs::create_directories(conf_d);
        write_text(conf_d / "10-test-sink.conf", k_test_setup);
        write_text(conf_d / "playback-profile-eq.conf", config);

        dbus_ =
            std::make_unique<child>(host({QX_DBUS_DAEMON, "--session", "--nofork", "--nopidfile",
                                          "--address=" + env_.at("DBUS_SESSION_BUS_ADDRESS")},
                                         "dbus"));
        ASSERT_TRUE(poll_until(10, [&] { return fs::exists(runtime_ / "bus"); })) << dbus_->err();
        launch daemon = host({QX_PIPEWIRE}, "pipewire");
        daemon.loads_plugin = true;
        pipewire_ = std::make_unique<child>(daemon);
        ASSERT_TRUE(poll_until(10, [&] { return fs::exists(runtime_ / "pipewire-0"); }))
            << pipewire_->err();
        wireplumber_ = std::make_unique<child>(host({QX_WIREPLUMBER}, "wireplumber"));
        // ready once the session manager has linked the equaliser's output to the null sink
        ASSERT_TRUE(poll_until(15,
                               [&] {
                                   const std::string l = links();
                                   return l.find("effect_output.playback_profile_eq:output_FL\n  "
                                                 "|-> test_sink:playback_FL") !=
                                              std::string::npos &&
                                          l.find("effect_output.playback_profile_eq:output_FR\n  "
                                                 "|-> test_sink:playback_FR") != std::string::npos;
                               }))
            << links() << pipewire_->err() << wireplumber_->err();
    }

    // A recorder on the null sink's monitor, started and linked before anything plays.
    std::unique_ptr<child> record(const std::string &file) {
        auto r = std::make_unique<child>(
            host({QX_PW_RECORD, "-P", "{ stream.capture.sink = true }", "--target", "test_sink",
                  "--format", "f32", "--rate", std::to_string(k_rate), "--channels", "2", file},
                 "pw-record"));
        const bool linked = poll_until(10, [&] {
            const std::string l = links();
            return l.find("|-> pw-record:input_FL") != std::string::npos &&
                   l.find("|-> pw-record:input_FR") != std::string::npos;
        });
        EXPECT_TRUE(linked) << links() << r->err();
        return r;
    }

    // x played through the equaliser (target "" plays to the default sink), recorded behind it.
    planes play_and_record(const planes &x, const std::string &target,
                           const std::vector<std::string> &while_playing = {},
                           double after_seconds = 0) {
        write_wav(dir_ / "in.wav", k_rate, x, k_tail);
        auto recorder = record("rec.wav");
        std::vector<std::string> play{QX_PW_PLAY};
        if (!target.empty())
            play.insert(play.end(), {"--target", target});
        play.push_back("in.wav");
        child player(host(play, "pw-play"));
        if (!while_playing.empty()) {
            // counted from the moment the session manager links the player, not from its start
            EXPECT_TRUE(poll_until(10, [&] {
                return links().find("|-> effect_input.playback_profile_eq:playback_FR") !=
                       std::string::npos;
            })) << links();
            sleep_for(after_seconds);
            const result r = tool(while_playing, "pw-cli");
            EXPECT_EQ(r.status, 0) << r.out << r.err;
        }
        int status = -1;
        EXPECT_TRUE(player.wait(20, &status)) << "pw-play still runs";
        EXPECT_EQ(status, 0) << player.err();
        sleep_for(0.2);
        recorder->stop(SIGINT, 5.0); // it writes the file's header as it ends
        const planes y = read_wav(dir_ / "rec.wav");
        if (y.size() != x.size())
            return {};
        const long at = start_of(y, x);
        if (at < 0 || static_cast<size_t>(at) + x[0].size() > y[0].size()) {
            ADD_FAILURE() << "the recording of " << y[0].size() << " frames holds no signal";
            return {};
        }
        return slice(y, static_cast<size_t>(at), x[0].size());
    }

    fs::path dir_, runtime_;
    std::map<std::string, std::string> env_;
    std::unique_ptr<child> dbus_, pipewire_, wireplumber_;
};

// The mono plugin once per channel, as docs/plugin.md prints it; a band changed with pw-cli.
TEST_F(PipeWire, MonoFilterChainFromTheDocsEqualsTheLibrary) {
    const std::string config = block_with({"libpipewire-module-filter-chain", "eq#mono"});
    ASSERT_FALSE(config.empty());
    const eq_settings s = controls_of(config);
    ASSERT_NO_FATAL_FAILURE(start(config));

    const planes x = lv2test::make_signal(k_rate / 2, 2, k_rate, 0.5, 3);
    const planes y = play_and_record(x, k_eq_sink);
    ASSERT_FALSE(y.empty());
    EXPECT_EQ(lv2test::first_difference(y, reference(x, k_rate, s)), "")
        << "largest difference " << max_difference(y, reference(x, k_rate, s));

    // a band set while playing: the command as the page prints it
    const std::vector<std::string> set_band{QX_PW_CLI, "s", k_eq_sink, "Props",
                                            R"({ params = [ "eq:g400" -10.0 ] })"};
    EXPECT_NE(plugin_page().find(shell_line(set_band)), std::string::npos) << shell_line(set_band);
    eq_settings cut = s;
    cut.gain[0] = -10.0;
    const planes tone = tone_signal(k_rate * 3 / 2, 2, k_rate);
    const planes z = play_and_record(tone, k_eq_sink, set_band, 0.4);
    ASSERT_FALSE(z.empty());
    const change c = find_change(tone, z, k_rate, s, cut);
    EXPECT_EQ(c.difference, "") << "change at frame " << c.k;
    EXPECT_LE(c.fade_step, 1.05 * c.steady_step) << "change at frame " << c.k;
}

// The stereo plugin, one instance for both channels, made the default sink as the page says;
// a preset chosen with pw-cli.
TEST_F(PipeWire, StereoFilterChainAsDefaultSinkEqualsTheLibrary) {
    const std::string config = block_with({"libpipewire-module-filter-chain", "eq#stereo"});
    ASSERT_FALSE(config.empty());
    const eq_settings s = controls_of(config);
    ASSERT_NO_FATAL_FAILURE(start(config));

    const std::vector<std::string> make_default{
        QX_PW_METADATA, "0", "default.configured.audio.sink",
        std::string(R"({ "name": ")") + k_eq_sink + R"(" })", "Spa:String:JSON"};
    EXPECT_NE(plugin_page().find(shell_line(make_default)), std::string::npos)
        << shell_line(make_default);
    ASSERT_EQ(tool(make_default).status, 0);
    ASSERT_TRUE(poll_until(10, [&] {
        return tool({QX_PW_METADATA, "0", "default.audio.sink"}).out.find(k_eq_sink) !=
               std::string::npos;
    }));

    const planes x = lv2test::make_signal(k_rate / 2, 2, k_rate, 0.5, 4);
    const planes y = play_and_record(x, "");
    ASSERT_FALSE(y.empty());
    EXPECT_EQ(lv2test::first_difference(y, reference(x, k_rate, s)), "")
        << "largest difference " << max_difference(y, reference(x, k_rate, s));

    const std::vector<std::string> set_preset{QX_PW_CLI, "s", k_eq_sink, "Props",
                                              R"({ params = [ "eq:preset" 3 ] })"};
    EXPECT_NE(plugin_page().find(shell_line(set_preset)), std::string::npos)
        << shell_line(set_preset);
    eq_settings bass;
    bass.preset = 3;
    const planes tone = tone_signal(k_rate * 3 / 2, 2, k_rate);
    const planes z = play_and_record(tone, "", set_preset, 0.4);
    ASSERT_FALSE(z.empty());
    const change c = find_change(tone, z, k_rate, s, bass);
    EXPECT_EQ(c.difference, "") << "change at frame " << c.k;
    EXPECT_LE(c.fade_step, 1.05 * c.steady_step) << "change at frame " << c.k;
}

} // namespace
