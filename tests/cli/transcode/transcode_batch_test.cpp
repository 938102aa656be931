// transcode with a folder as input, against the real ffmpeg and ffprobe: a generated library
// (nested folders, awkward names, tags on the file and on the stream, a cover picture,
// chapters, a file that is not media, a corrupt one) converted with two profiles and checked file
// by file; a second run that skips everything; an interrupted run that the same command finishes;
// the refusals that come before anything starts; the dry run's script; the terminal display.
#include "media.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <pty.h>
#include <regex>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace harness;
using TranscodeBatch = CliTest;

const std::string k_m4a = R"({"FormatCreator":"m4a","AudioBitrate":"96000"})";
const std::string k_opus = R"({"FormatCreator":"opus","AudioBitrate":"48000"})";

// Every file under dir, as paths relative to it, sorted; hidden names included, so that a
// temporary file left behind shows.
std::vector<std::string> files_under(const fs::path &dir) {
    std::vector<std::string> names;
    if (!fs::exists(dir))
        return names;
    for (const auto &e : fs::recursive_directory_iterator(dir))
        if (!e.is_directory())
            names.push_back(fs::relative(e.path(), dir).string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> tag_args(const std::string &title) {
    return {"-metadata",          "title=" + title, "-metadata",
            "artist=The Testers", "-metadata",      "album=Generated"};
}

// One input of the library: where it lies, what it holds, and what each output must hold.
struct input {
    std::string rel;      // under in/
    std::string out_stem; // the output's path under out/ without its type
    int channels;
    bool tagged, cover;
};

const input k_library[] = {
    {"Artist One/Album \"Live\"/01 - Intro.flac", "Artist One/Album \"Live\"/01 - Intro", 2, true,
     true},
    {"Ünïcødé/Café del Mar.ogg", "Ünïcødé/Café del Mar", 1, true, false},
    {"Ünïcødé/it's a 'quote'.opus", "Ünïcødé/it's a 'quote'", 2, true, false},
    {"-leading dash.mp3", "-leading dash", 2, true, true},
    {"deep/er/still/track.wav", "deep/er/still/track", 1, false, false},
    {"memo.rec", "memo", 1, false, false}, // a WAV by another name, taken by --include
    {"Audiobook/book.mka", "Audiobook/book", 1, true, false}, // with two chapters
};

// The library under dir/in, with everything a batch must leave alone or refuse beside it.
void make_library(const fs::path &dir) {
    const fs::path in = dir / "in";
    fs::create_directories(in / "Artist One" / "Album \"Live\"");
    fs::create_directories(in / "Ünïcødé");
    fs::create_directories(in / "deep" / "er" / "still");
    fs::create_directories(in / "broken");
    fs::create_directories(in / "Podcasts");
    fs::create_directories(in / ".hidden");
    fs::create_directories(in / "Audiobook");
    const fs::path album = in / "Artist One" / "Album \"Live\"";
    media::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x64:d=0.04", "-frames:v", "1",
                   (album / "cover.jpg").string()});
    auto tone = [](const std::string &layout) {
        return "aevalsrc=exprs=" +
               std::string(layout == "mono" ? "0.3*sin(2*PI*440*t)"
                                            : "0.3*sin(2*PI*440*t)|0.3*sin(2*PI*660*t)") +
               ":s=44100:d=0.5";
    };
    auto with_cover = [&](const fs::path &p, const std::string &codec, const std::string &title) {
        std::vector<std::string> args = {"-f",
                                         "lavfi",
                                         "-i",
                                         tone("stereo"),
                                         "-i",
                                         (album / "cover.jpg").string(),
                                         "-map",
                                         "0:a",
                                         "-map",
                                         "1:v",
                                         "-c:v",
                                         "copy",
                                         "-disposition:v",
                                         "attached_pic",
                                         "-c:a",
                                         codec};
        const auto tags = tag_args(title);
        args.insert(args.end(), tags.begin(), tags.end());
        args.push_back(p.string());
        media::ffmpeg(args);
    };
    auto plain = [&](const fs::path &p, const std::string &layout, const std::string &codec,
                     const std::string &title) {
        std::vector<std::string> args = {"-f", "lavfi", "-i", tone(layout), "-c:a", codec};
        if (!title.empty()) {
            const auto tags = tag_args(title);
            args.insert(args.end(), tags.begin(), tags.end());
        }
        args.push_back(p.string());
        media::ffmpeg(args);
    };
    with_cover(in / k_library[0].rel, "flac", "Intro");
    plain(in / k_library[1].rel, "mono", "libvorbis", "Café del Mar");
    plain(in / k_library[2].rel, "stereo", "libopus", "it's a 'quote'");
    with_cover(in / k_library[3].rel, "libmp3lame", "Leading dash");
    plain(in / k_library[4].rel, "mono", "pcm_s16le", "");
    fs::copy_file(in / k_library[4].rel, in / "memo.rec");
    write_file(dir / "chapters.txt", ";FFMETADATA1\ntitle=Book\nartist=The Testers\n"
                                     "album=Generated\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\n"
                                     "END=250\ntitle=One\n[CHAPTER]\nTIMEBASE=1/1000\n"
                                     "START=250\nEND=500\ntitle=Two\n");
    media::ffmpeg({"-f", "lavfi", "-i", tone("mono"), "-i", (dir / "chapters.txt").string(),
                   "-map_metadata", "1", "-map_chapters", "1", "-c:a", "flac",
                   (in / k_library[6].rel).string()});
    write_file(album / "booklet.txt", "liner notes\n");
    write_file(in / "broken" / "corrupt.flac", "fLaC, then nothing a decoder can use");
    fs::copy_file(in / k_library[4].rel, in / "Podcasts" / "episode.wav"); // --exclude Podcasts
    fs::copy_file(in / k_library[4].rel, in / ".hidden" / "secret.wav");
    fs::create_directory_symlink("Artist One", in / "linked folder");
}

struct profile {
    const char *name, *json, *type, *format, *codec;
    bool keeps_cover;
};

const profile k_profiles[] = {
    {"m4a", k_m4a.c_str(), ".m4a", "mov,mp4,m4a,3gp,3g2,mj2", "aac", true},
    {"opus", k_opus.c_str(), ".opus", "ogg", "opus", false},
};

void PrintTo(const profile &p, std::ostream *os) { *os << p.name; }

class BatchProfiles : public CliTest, public ::testing::WithParamInterface<profile> {};

// Every media file arrives at its place with the profile's format and codec, its channels, its
// tags, its chapters and, where the format holds one, its cover; the corrupt file is reported by
// path and the rest goes on; the other files are copied; a second run skips everything.
TEST_P(BatchProfiles, ConvertTheLibraryThenSkipItAll) {
    const profile &p = GetParam();
    const fs::path dir = fresh_dir();
    make_library(dir);
    write_file(dir / "p.json", p.json);
    const std::vector<std::string> args = {"transcode", "in",        "out",      "--profile",
                                           "p.json",    "--jobs",    "2",        "--include",
                                           "*.rec",     "--exclude", "Podcasts", "--copy-other"};
    const result r = run(args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("cannot read 'in/broken/corrupt.flac': ffprobe: "), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("playback-profile: failed: 'in/broken/corrupt.flac'\n"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("playback-profile: 7 converted, 0 skipped, 1 failed, 2 copied in "),
              std::string::npos)
        << r.err;

    std::vector<std::string> want = {"Artist One/Album \"Live\"/booklet.txt",
                                     "Artist One/Album \"Live\"/cover.jpg"};
    for (const auto &i : k_library)
        want.push_back(i.out_stem + p.type);
    std::sort(want.begin(), want.end());
    ASSERT_EQ(files_under(dir / "out"), want);
    EXPECT_EQ(read_file(dir / "out" / "Artist One" / "Album \"Live\"" / "booklet.txt"),
              "liner notes\n");

    for (const auto &i : k_library) {
        SCOPED_TRACE(i.rel);
        const media::probed got = media::probe(dir / "out" / (i.out_stem + p.type));
        EXPECT_EQ(got.format, p.format);
        const media::stream *a = got.first("audio");
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->codec, p.codec);
        EXPECT_EQ(a->channels, i.channels);
        if (i.tagged) {
            EXPECT_EQ(got.tags.count("title"), 1u);
            EXPECT_EQ(got.tags.at("artist"), "The Testers");
            EXPECT_EQ(got.tags.at("album"), "Generated");
        } else {
            EXPECT_TRUE(got.tags.empty());
        }
        EXPECT_EQ(got.chapters, i.rel == k_library[6].rel ? 2 : 0);
        const media::stream *v = got.first("video");
        if (i.cover && p.keeps_cover) {
            ASSERT_NE(v, nullptr);
            EXPECT_TRUE(v->attached_pic);
            EXPECT_EQ(v->codec, "mjpeg");
        } else {
            EXPECT_EQ(v, nullptr) << "a picture the format cannot hold becomes no stream";
        }
    }
    const media::probed intro = media::probe(dir / "out" / (k_library[0].out_stem + p.type));
    EXPECT_EQ(intro.tags.count("title") ? intro.tags.at("title") : "", "Intro");

    // Nothing newer than its output: nothing converted or copied again, nothing touched.
    const auto when = fs::last_write_time(dir / "out" / (k_library[0].out_stem + p.type));
    const result again = run(args);
    EXPECT_EQ(again.status, 1) << again.err;
    EXPECT_NE(again.err.find("playback-profile: 0 converted, 9 skipped, 1 failed, 0 copied in "),
              std::string::npos)
        << again.err;
    EXPECT_EQ(fs::last_write_time(dir / "out" / (k_library[0].out_stem + p.type)), when);
    EXPECT_EQ(files_under(dir / "out"), want);
}

INSTANTIATE_TEST_SUITE_P(Table, BatchProfiles, ::testing::ValuesIn(k_profiles),
                         [](const auto &info) { return std::string(info.param.name); });

// An album of short clips in a folder.
void make_album(const fs::path &in, int tracks, double seconds) {
    fs::create_directories(in / "CD 1");
    for (int t = 1; t <= tracks; ++t)
        media::audio_clip(in / "CD 1" / ("track " + std::to_string(t) + ".flac"), "flac", 44100,
                          "stereo", seconds);
}

// An output newer than its input is skipped; touching the input makes it stale again, and
// --overwrite redoes every file.
TEST_F(TranscodeBatch, StaleOutputsAreRedoneAndOverwriteRedoesAll) {
    const fs::path dir = fresh_dir();
    make_album(dir / "in", 2, 0.5);
    write_file(dir / "p.json", k_opus);
    const std::vector<std::string> args = {"transcode", "in", "out", "--profile", "p.json"};
    ASSERT_EQ(run(args).status, 0);
    const fs::path first = dir / "in" / "CD 1" / "track 1.flac";
    fs::last_write_time(first, fs::last_write_time(dir / "out" / "CD 1" / "track 1.opus") +
                                   std::chrono::seconds(5));
    result r = run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("1 converted, 1 skipped, 0 failed in "), std::string::npos) << r.err;
    std::vector<std::string> with_overwrite = args;
    with_overwrite.push_back("--overwrite");
    r = run(with_overwrite);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("2 converted, 0 skipped, 0 failed in "), std::string::npos) << r.err;
}

// A signal part-way leaves complete outputs only (no partial file, no temporary name); the same
// command then converts the rest, and the result is file for file what one run makes.
TEST_F(TranscodeBatch, InterruptedRunResumesToTheSameOutputs) {
    const fs::path dir = fresh_dir();
    constexpr int tracks = 4;
    make_album(dir / "in", tracks, 1.0);
    write_file(dir / "p.json", k_m4a);
    const result whole = run({"transcode", "in", "whole", "--profile", "p.json", "--jobs", "1"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    const auto want = files_under(dir / "whole");
    ASSERT_EQ(want.size(), static_cast<size_t>(tracks));

    for (const int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        fs::remove_all(dir / "out");
        const std::vector<std::string> args = {"transcode", "in",     "out", "--profile",
                                               "p.json",    "--jobs", "1"};
        media::background b = media::start(args);
        ASSERT_GT(b.pid, 0);
        std::string err;
        ASSERT_TRUE(media::wait_for_line(b, "playback-profile: converted ", err)) << err;
        ASSERT_EQ(kill(b.pid, sig), 0);
        EXPECT_EQ(media::finish(b, err), 128 + sig) << err;
        EXPECT_NE(err.find("interrupted after "), std::string::npos) << err;
        const auto part = files_under(dir / "out");
        EXPECT_GE(part.size(), 1u);
        EXPECT_LT(part.size(), want.size()) << err;
        for (const auto &f : part) {
            SCOPED_TRACE(f);
            EXPECT_TRUE(std::binary_search(want.begin(), want.end(), f)) << "not an output";
            EXPECT_EQ(read_file(dir / "out" / f), read_file(dir / "whole" / f));
        }

        const result rest = run(args);
        ASSERT_EQ(rest.status, 0) << rest.err;
        EXPECT_NE(rest.err.find(std::to_string(want.size() - part.size()) + " converted, " +
                                std::to_string(part.size()) + " skipped, 0 failed"),
                  std::string::npos)
            << rest.err;
        ASSERT_EQ(files_under(dir / "out"), want);
        for (const auto &f : want)
            EXPECT_EQ(read_file(dir / "out" / f), read_file(dir / "whole" / f)) << f;
    }
}

// Two inputs meeting at one output are refused before anything starts, both named; leaving
// one out with --exclude lets the batch run.
TEST_F(TranscodeBatch, InputsMeetingAtOneOutputAreRefusedNamingBoth) {
    const fs::path dir = fresh_dir();
    fs::create_directories(dir / "in" / "a");
    media::audio_clip(dir / "in" / "a" / "song.flac", "flac", 44100, "stereo", 0.5);
    media::audio_clip(dir / "in" / "a" / "song.wav", "pcm_s16le", 44100, "stereo", 0.5);
    media::audio_clip(dir / "in" / "other.wav", "pcm_s16le", 44100, "mono", 0.5);
    write_file(dir / "p.json", k_m4a);
    const result r = run({"transcode", "in", "out", "--profile", "p.json"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("'in/a/song.flac' and 'in/a/song.wav' would both be written to "
                         "'out/a/song.m4a'"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("--exclude"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "out")) << "nothing starts";

    const result excluded =
        run({"transcode", "in", "out", "--profile", "p.json", "--exclude", "a/*.wav"});
    ASSERT_EQ(excluded.status, 0) << excluded.err;
    EXPECT_EQ(files_under(dir / "out"), (std::vector<std::string>{"a/song.m4a", "other.m4a"}));
}

// The dry run writes nothing and prints a script for sh (folders, then one ffmpeg per file)
// that makes, byte for byte, what the real run makes; with the equaliser, through the bundle.
TEST_F(TranscodeBatch, DryRunPrintsAScriptThatMakesTheSameFiles) {
    const fs::path dir = fresh_dir();
    fs::create_directories(dir / "in" / "it's here");
    media::audio_clip(dir / "in" / "it's here" / "$one.flac", "flac", 44100, "stereo", 0.5);
    media::audio_clip(dir / "in" / "two.wav", "pcm_s16le", 48000, "mono", 0.5);
    write_file(dir / "p.json", k_m4a);
    std::vector<std::string> args = {"transcode", "in", "out", "--profile", "p.json"};
    if (media::bundle_built())
        args.insert(args.end(), {"--preset", "PS_rock", "--preamp", "auto"});
    std::vector<std::string> dry = args;
    dry.push_back("--dry-run");
    const result printed = run(dry);
    ASSERT_EQ(printed.status, 0) << printed.err;
    EXPECT_FALSE(fs::exists(dir / "out"));
    EXPECT_EQ(count(printed.out, "\n"), 3u) << printed.out; // a mkdir, two ffmpeg
    EXPECT_EQ(count(printed.out, " -threads 1 "), 4u) << printed.out;

    const result shell = run_exe("/bin/sh", {"-e", "-c", printed.out});
    ASSERT_EQ(shell.status, 0) << printed.out << shell.err;
    fs::rename(dir / "out", dir / "by-shell");
    const result real = run(args);
    ASSERT_EQ(real.status, 0) << real.err;
    const auto made = files_under(dir / "out");
    EXPECT_EQ(made, (std::vector<std::string>{"it's here/$one.m4a", "two.m4a"}));
    EXPECT_EQ(files_under(dir / "by-shell"), made);
    for (const auto &f : made)
        EXPECT_EQ(read_file(dir / "out" / f), read_file(dir / "by-shell" / f)) << f;
}

// On a terminal: one block redrawn in place (the batch, then each file in flight, here two at
// once), and at the end only the summary stays.
TEST_F(TranscodeBatch, ProgressIsOneBlockOnATerminal) {
    const fs::path dir = fresh_dir();
    make_album(dir / "in", 2, 3.0);
    write_file(dir / "p.json", k_opus);
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        execl(QX_CLI, QX_CLI, "transcode", "in", "out", "--profile", "p.json", "--jobs", "2",
              static_cast<char *>(nullptr));
        _exit(127);
    }
    std::string seen;
    char buf[4096];
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;)
        seen.append(buf, static_cast<size_t>(n));
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
    EXPECT_NE(seen.find("playback-profile: transcode 0/2 files, 0:00 of 0:06"), std::string::npos)
        << seen;
    // --jobs 2: both files in flight in one drawing, under the batch's line.
    EXPECT_TRUE(
        std::regex_search(seen, std::regex("files, [^\n]*\r\n +[0-9]+% 'CD 1/track 1\\.flac'"
                                           "\r\n +[0-9]+% 'CD 1/track 2\\.flac'")))
        << seen;
    EXPECT_NE(seen.find("\033[A\r\033[K"), std::string::npos) << "redrawn in place: " << seen;
    EXPECT_EQ(seen.find("playback-profile: converted"), std::string::npos) << seen;
    const std::string end = "\r\033[Kplayback-profile: 2 converted, 0 skipped, 0 failed in ";
    EXPECT_NE(seen.rfind(end), std::string::npos) << seen;
    EXPECT_EQ(count(seen.substr(seen.rfind(end)), "\n"), 1u) << seen;
    EXPECT_EQ(files_under(dir / "out"),
              (std::vector<std::string>{"CD 1/track 1.opus", "CD 1/track 2.opus"}));
}

} // namespace
