// The plugin in a real-time host: jalv runs each variant as a JACK client of a dummy JACK server
// (no sound card, no real-time privileges), with the commands docs/plugin.md prints. Each one
// shows the plugin's audio ports by their symbols, runs its JACK process thread for a second while
// controls change through jalv's standard input, and ends cleanly when that input ends.
#include "docs.h"
#include "processes.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <sstream>

namespace {

using namespace hosts;

std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        v.push_back(l);
    std::sort(v.begin(), v.end());
    return v;
}

TEST(Jalv, EveryVariantRunsUnderJackWithControlChanges) {
    const std::string absent = missing({{"jackd", QX_JACKD},
                                        {"jalv", QX_JALV},
                                        {"jack_lsp", QX_JACK_LSP},
                                        {"jack_wait", QX_JACK_WAIT}});
    if (!absent.empty())
        GTEST_SKIP() << absent << " is not installed (scripts/bootstrap.sh installs jalv and "
                     << "jackd2)";
    const fs::path dir = fresh_dir();
    // A server of the test's own, named for this process, so parallel runs never meet.
    const std::map<std::string, std::string> env{
        {"JACK_DEFAULT_SERVER", "qx-hosts-" + std::to_string(getpid())},
        {"JACK_NO_AUDIO_RESERVATION", "1"},
        {"HOME", dir.string()},
        {"LV2_PATH", QX_LV2_PATH}};
    const auto host = [&](std::vector<std::string> argv, const std::string &name) {
        launch l;
        l.argv = std::move(argv);
        l.dir = dir;
        l.name = name;
        l.env = env;
        return l;
    };
    const std::string page = plugin_page();

    const launch server =
        host({QX_JACKD, "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "256"}, "jackd");
    EXPECT_NE(page.find(shell_line(server.argv)), std::string::npos) << shell_line(server.argv);
    child jackd(server);
    const result up = run(host({QX_JACK_WAIT, "-w", "-t", "10"}, "jack_wait"), 15);
    ASSERT_EQ(up.status, 0) << up.out << up.err << jackd.err();

    const struct {
        const char *fragment;
        std::vector<std::string> ports;
    } variants[] = {
        {"mono", {"in", "out"}},
        {"stereo", {"in_l", "in_r", "out_l", "out_r"}},
        {"surround51",
         {"in_l", "in_r", "in_c", "in_lfe", "in_rl", "in_rr", "out_l", "out_r", "out_c", "out_lfe",
          "out_rl", "out_rr"}},
        {"surround71",
         {"in_l", "in_r", "in_c", "in_lfe", "in_rl", "in_rr", "in_sl", "in_sr", "out_l", "out_r",
          "out_c", "out_lfe", "out_rl", "out_rr", "out_sl", "out_sr"}},
    };
    for (const auto &v : variants) {
        SCOPED_TRACE(v.fragment);
        launch l = host({QX_JALV, "-n", "eq", "-c", "preset=12",
                         std::string("urn:playback-profile:eq#") + v.fragment},
                        std::string("jalv-") + v.fragment);
        l.stdin_pipe = true; // jalv reads controls there and ends with it
        l.loads_plugin = true;
        EXPECT_NE(page.find(shell_line(l.argv)), std::string::npos) << shell_line(l.argv);
        child jalv(l);

        std::vector<std::string> want;
        for (const auto &p : v.ports)
            want.push_back("eq:" + p);
        std::sort(want.begin(), want.end());
        std::vector<std::string> ports;
        const bool listed = poll_until(10, [&] {
            ports.clear();
            for (const auto &p : lines(run(host({QX_JACK_LSP}, "jack_lsp"), 10).out))
                if (p.rfind("eq:", 0) == 0)
                    ports.push_back(p);
            return ports == want || !jalv.running();
        });
        EXPECT_TRUE(listed && ports == want) << jalv.out() << jalv.err();

        // a second of processing with changes, then the current values
        jalv.write_stdin("g400 = -6\n");
        sleep_for(0.3);
        jalv.write_stdin("preset = 3\n");
        sleep_for(0.3);
        jalv.write_stdin("preamp = -2.5\n");
        sleep_for(0.3);
        jalv.write_stdin("controls\n");
        sleep_for(0.1);
        jalv.close_stdin();
        int status = -1;
        EXPECT_TRUE(jalv.wait(10, &status)) << "jalv still runs after its input ended";
        EXPECT_EQ(status, 0) << jalv.out() << jalv.err();
        const std::string out = jalv.out();
        for (const char *now : {"g400 = -6.000000", "preset = 3.000000", "preamp = -2.500000"})
            EXPECT_NE(out.find(now), std::string::npos) << now << " in\n" << out;
    }
    EXPECT_TRUE(jackd.running()) << jackd.err();
    EXPECT_EQ(jackd.stop(SIGTERM, 10), 0) << jackd.err();
}

} // namespace
