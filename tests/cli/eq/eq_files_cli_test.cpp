// The eq command and the files around the samples: the output's format follows its extension
// or --type, lossy outputs are encoded at a high quality unless told otherwise, channel layouts
// survive, a cut input is equalised as far as it goes, and clipped, non-finite and preamplified
// samples are handled and reported.
#include "harness.h"

#include "qxeq.h"

#include <cmath>
#include <cstring>

namespace {

using namespace harness;
using EqFiles = CliTest;

// Reads only the header. If the open fails, the test is marked failed but goes on, and a zeroed
// SF_INFO comes back (format 0, channels 0, frames 0), so every comparison the caller makes
// against it fails rather than crashing.
SF_INFO info_of(const fs::path &p) {
    SF_INFO info{};
    SNDFILE *f = sf_open(p.c_str(), SFM_READ, &info);
    EXPECT_NE(f, nullptr) << p << ": " << sf_strerror(nullptr);
    if (f)
        sf_close(f);
    return info;
}

// A stereo 48 kHz input in the given encoding (48 kHz suits every container, Opus included).
void write_input(const fs::path &p, int format) {
    // 4800 frames at 48 kHz is a tenth of a second of stereo.
    const auto x = signal(4800, 2, 0.5);
    // Only 16-bit inputs are written as integer samples. 24-bit and float encodings get the float
    // samples, and libsndfile converts them to the target encoding as it writes.
    if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16)
        write_audio(p, format, 48000, 2, to_pcm16(x));
    else
        write_audio(p, format, 48000, 2, x);
}

TEST_F(EqFiles, OutputFormatFollowsTheExtensionOrType) {
    struct {
        int input;
        std::vector<std::string> args; // after "eq in"
        // The full container-and-encoding value the output must carry. The rows pin the rules:
        // float input going to FLAC becomes 24-bit, the extension's case does not matter
        // (out.AIF), --type wins over the extension, and a missing or unknown extension keeps the
        // input's container and encoding.
        int want;
    } const cases[] = {
        // clang-format off
        {SF_FORMAT_WAV | SF_FORMAT_PCM_16, {"out.flac"}, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {SF_FORMAT_WAV | SF_FORMAT_PCM_24, {"out.flac"}, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {SF_FORMAT_WAV | SF_FORMAT_FLOAT,  {"out.flac"}, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {SF_FORMAT_WAV | SF_FORMAT_PCM_16, {"out.mp3"},  SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
        {SF_FORMAT_WAV | SF_FORMAT_PCM_16, {"out.ogg"},  SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        {SF_FORMAT_WAV | SF_FORMAT_PCM_16, {"out.opus"}, SF_FORMAT_OGG | SF_FORMAT_OPUS},
        {SF_FORMAT_WAV | SF_FORMAT_PCM_16, {"out.AIF"},  SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
        {SF_FORMAT_FLAC | SF_FORMAT_PCM_16, {"out.wav"}, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {SF_FORMAT_WAV | SF_FORMAT_FLOAT,  {"out.au"},   SF_FORMAT_AU | SF_FORMAT_FLOAT},
        {SF_FORMAT_WAV | SF_FORMAT_PCM_16, {"out.bin", "--type", "flac"}, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {SF_FORMAT_WAV | SF_FORMAT_PCM_16, {"out.wav", "--type", "caf"},  SF_FORMAT_CAF | SF_FORMAT_PCM_16},
        {SF_FORMAT_AIFF | SF_FORMAT_PCM_24, {"out"},     SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
        {SF_FORMAT_AIFF | SF_FORMAT_PCM_24, {"out.part"}, SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
        // clang-format on
    };
    for (const auto &c : cases) {
        // Names the case by its output and any --type, e.g. {"out.bin", "--type", "flac"} traces
        // as "out.bin --type flac".
        SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " --type " + c.args.back() : ""));
        const fs::path dir = fresh_dir();
        write_input(dir / "in", c.input);
        std::vector<std::string> args{"eq", "in"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const result r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // The first argument after the input is always the output name, including in the --type
        // rows.
        const SF_INFO got = info_of(dir / c.args.front());
        // A mismatch is printed in hex so the container and encoding fields can be read apart.
        EXPECT_EQ(got.format, c.want) << std::hex << got.format;
        EXPECT_EQ(got.channels, 2);
        EXPECT_EQ(got.samplerate, 48000);
    }
}

// File size in bits over duration. For example, 120000 bytes holding 132300 frames at 44100 Hz is
// 960 kbit over 3 s, giving 320 kbit/s. Container overhead counts toward the rate.
double kbit_per_s(const fs::path &p) {
    const SF_INFO info = info_of(p);
    return static_cast<double>(fs::file_size(p)) * 8.0 / 1000.0 /
           (static_cast<double>(info.frames) / info.samplerate);
}

TEST_F(EqFiles, LossyOutputsAreEncodedAtHighQualityUnlessToldOtherwise) {
    const fs::path dir = fresh_dir();
    // Noise encoded at 320 kbit/s: an encoder left at its defaults gives far less.
    {
        // Builds the source file directly with libsndfile, not with the tool, so the later rates
        // measure only the tool's own encoder settings.
        SF_INFO info{};
        info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
        info.samplerate = 44100;
        info.channels = 2;
        SNDFILE *f = sf_open((dir / "noise.mp3").c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
        double level = 0.0;
        int mode = SF_BITRATE_MODE_CONSTANT;
        // A compression level of 0.0 is libsndfile's highest quality. With constant mode this
        // gives the high-rate source that the guard below checks.
        sf_command(f, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
        sf_command(f, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
        // 2 channels × 44100 × 3 samples, which is 3 s of stereo.
        std::vector<float> x(2 * 44100 * 3);
        uint32_t seed = 7;
        for (auto &v : x) {
            // A seeded linear congruential step, so the noise is the same on every run.
            seed = seed * 1664525u + 1013904223u;
            // The top 24 bits over 2^24 give [0, 1). Shifting by 0.5 and halving gives noise in
            // [-0.25, 0.25).
            v = static_cast<float>((seed >> 8) / 16777216.0 - 0.5) * 0.5f;
        }
        sf_writef_float(f, x.data(), 44100 * 3);
        sf_close(f);
    }
    // Checks that the input really is high-rate. Otherwise a low default output could come from
    // the source rather than from the tool.
    ASSERT_GT(kbit_per_s(dir / "noise.mp3"), 300.0);

    // With no quality flag the tool must choose a high variable rate on its own (checked below as
    // above 192 kbit/s) and print nothing.
    result r = run({"eq", "noise.mp3", "default.mp3", "--preset", "PS_none"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // A lower --quality must clearly shrink the file, to under 70% of the default run's rate.
    r = run({"eq", "noise.mp3", "small.mp3", "--preset", "PS_none", "--quality", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Constant mode at --quality 10 must keep the rate above 300 kbit/s.
    r = run({"eq", "noise.mp3", "cbr.mp3", "--quality", "10", "--bitrate-mode", "constant"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_GT(kbit_per_s(dir / "default.mp3"), 192.0);
    EXPECT_LT(kbit_per_s(dir / "small.mp3"), 0.7 * kbit_per_s(dir / "default.mp3"));
    EXPECT_GT(kbit_per_s(dir / "cbr.mp3"), 300.0);

    // Settings that do not apply are said, not silently dropped.
    r = run({"eq", "noise.mp3", "o.flac", "--quality", "3"});
    // --quality has no meaning for FLAC. The run still succeeds, warns in exactly one line
    // mentioning lossy, and writes a 16-bit FLAC.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("lossy"), std::string::npos) << r.err;
    EXPECT_EQ(count(r.err, "\n"), 1u) << r.err;
    EXPECT_EQ(info_of(dir / "o.flac").format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    r = run({"eq", "noise.mp3", "o.ogg", "--bitrate-mode", "constant"});
    // This combination is refused outright with status 2, quoting the option, and no partial
    // output may remain.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--bitrate-mode constant"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "o.ogg"));
}

TEST_F(EqFiles, ChannelLayoutsAreKept) {
    using L = std::vector<int>;
    struct {
        const char *label;
        L layout;
    } const cases[] = {
        {"7.1",
         {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_LFE,
          SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT, SF_CHANNEL_MAP_SIDE_LEFT,
          SF_CHANNEL_MAP_SIDE_RIGHT}},
        {"4.0",
         {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER,
          SF_CHANNEL_MAP_REAR_CENTER}},
        {"2.1", {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_LFE}},
    };
    // Sized to the channel count and filled by libsndfile. It comes back empty when the file
    // cannot be opened or carries no map, so a dropped layout compares unequal to the expected
    // one.
    auto layout_of = [](const fs::path &p) {
        SF_INFO info{};
        SNDFILE *f = sf_open(p.c_str(), SFM_READ, &info);
        L l(static_cast<size_t>(info.channels));
        if (!f || sf_command(f, SFC_GET_CHANNEL_MAP_INFO, l.data(),
                             static_cast<int>(l.size() * sizeof(int))) != SF_TRUE)
            l.clear();
        if (f)
            sf_close(f);
        return l;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path dir = fresh_dir();
        const int channels = static_cast<int>(c.layout.size());
        SF_INFO info{};
        // WAVEX is the WAV variant in which libsndfile records a channel map.
        info.format = SF_FORMAT_WAVEX | SF_FORMAT_PCM_16;
        info.samplerate = 44100;
        info.channels = channels;
        SNDFILE *f = sf_open((dir / "in.wav").c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
        ASSERT_EQ(sf_command(f, SFC_SET_CHANNEL_MAP_INFO, const_cast<int *>(c.layout.data()),
                             channels * static_cast<int>(sizeof(int))),
                  SF_TRUE);
        const auto x = to_pcm16(signal(2000, channels, 0.3));
        sf_writef_short(f, x.data(), 2000);
        sf_close(f);
        // Confirms libsndfile itself round-trips the layout, so a mismatch on the output points at
        // the tool.
        ASSERT_EQ(layout_of(dir / "in.wav"), c.layout);

        result r = run({"eq", "in.wav", "out.wav", "--preset", "PS_jazz"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // The output must stay WAVEX, because plain WAV would lose the map checked next.
        EXPECT_EQ(info_of(dir / "out.wav").format, SF_FORMAT_WAVEX | SF_FORMAT_PCM_16);
        EXPECT_EQ(layout_of(dir / "out.wav"), c.layout);

        // FLAC in libsndfile records no layout: said once, the output still made.
        r = run({"eq", "in.wav", "out.flac"});
        ASSERT_EQ(r.status, 0) << r.err;
        // Exactly one warning line, which must mention the channel layout.
        EXPECT_EQ(count(r.err, "\n"), 1u) << r.err;
        EXPECT_NE(r.err.find("channel layout"), std::string::npos) << r.err;
        EXPECT_EQ(info_of(dir / "out.flac").channels, channels);
    }
}

TEST_F(EqFiles, CutInputsAreEqualisedAsFarAsTheyGoAndSaidSo) {
    const fs::path dir = fresh_dir();
    const auto x = to_pcm16(signal(20000, 2, 0.5));
    write_audio(dir / "full.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, x);
    write_audio(dir / "full.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, x);
    for (const char *name : {"full.wav", "full.flac"}) {
        SCOPED_TRACE(name);
        const std::string whole = read_file(dir / name);
        const std::string cut_name = std::string("cut") + fs::path(name).extension().string();
        // Keeps the first 60% of the bytes. The header still promises 20000 frames, but the data
        // stops early.
        write_file(dir / cut_name, whole.substr(0, whole.size() * 6 / 10));
        const result r = run({"eq", cut_name, "out.wav", "--preset", "PS_pop"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(count(r.err, "\n"), 1u) << r.err;
        EXPECT_NE(r.err.find("'" + cut_name + "'"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("20000"), std::string::npos) << r.err; // what the header promised
        const SF_INFO got = info_of(dir / "out.wav");
        // More than 8000 frames must survive, since about 60% of the data is left after the
        // header, and fewer than the promised 20000.
        EXPECT_GT(got.frames, 20000 * 4 / 10);
        EXPECT_LT(got.frames, 20000);
        // The warning must also name how many frames were actually written.
        EXPECT_NE(r.err.find(std::to_string(got.frames)), std::string::npos) << r.err;
    }
}

TEST_F(EqFiles, ClippingIsCountedAndPreampLowersTheLevel) {
    const fs::path dir = fresh_dir();
    // About -3 dBFS: the rock preset's boosts push part of it past full scale.
    const auto x = to_pcm16(signal(44100, 2, 0.7));
    write_audio(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, x);
    result r = run({"eq", "in.wav", "loud.wav", "--preset", "PS_rock"});
    ASSERT_EQ(r.status, 0) << r.err;
    const audio loud = read_audio(dir / "loud.wav", false);
    size_t clipped = 0;
    for (int16_t s : loud.s)
        clipped += std::abs(static_cast<int>(s)) >= 32767;
    ASSERT_GT(clipped, 0u);
    EXPECT_EQ(count(r.err, "\n"), 1u) << r.err;
    EXPECT_NE(r.err.find("'loud.wav'"), std::string::npos) << r.err;
    // 88200 is 44100 frames × 2 channels, so the count is over all samples, not frames.
    EXPECT_NE(r.err.find(std::to_string(clipped) + " of 88200 samples clipped"), std::string::npos)
        << r.err;
    // The warning suggests a negative preamp value.
    EXPECT_NE(r.err.find("--preamp -"), std::string::npos) << r.err;

    // --preamp 0 changes no bit; the suggested preamp leaves nothing clipped.
    r = run({"eq", "in.wav", "zero.wav", "--preset", "PS_rock", "--preamp", "0"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The two files must be identical byte for byte, headers included.
    EXPECT_EQ(read_file(dir / "zero.wav"), read_file(dir / "loud.wav"));
    r = run({"eq", "in.wav", "quiet.wav", "--preset", "PS_rock", "--preamp", "-12"});
    ASSERT_EQ(r.status, 0) << r.err;
    // A -12 dB preamp is enough for no warning at all.
    EXPECT_EQ(r.err, "");

    // The preamp is a plain gain before the equaliser, on the float path too.
    const auto f = signal(5000, 1, 0.9);
    write_audio(dir / "in.f32.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 1, f);
    r = run({"eq", "in.f32.wav", "pre.wav", "--preset", "PS_rock", "--preamp", "-6.5"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<float> want = f;
    // 10^(-6.5/20) ≈ 0.473, applied in float before processing, as the tool is expected to do.
    const float gain = static_cast<float>(std::pow(10.0, -6.5 / 20.0));
    for (auto &v : want)
        v *= gain;
    ASSERT_EQ(qxeq_set_preset("PS_rock"), QX_OK);
    ASSERT_EQ(qxeq_process_f32(want.data(), 5000, 1), QX_OK);
    const audio got = read_audio(dir / "pre.wav", true);
    ASSERT_EQ(got.f.size(), want.size());
    // Compares bit patterns with memcmp, so the preamp must be the only extra step.
    EXPECT_EQ(std::memcmp(got.f.data(), want.data(), want.size() * sizeof(float)), 0);
}

TEST_F(EqFiles, NonFiniteSamplesNeverReachAnIntegerEncoder) {
    const fs::path dir = fresh_dir();
    auto x = signal(3000, 1, 0.5);
    // Two non-finite inputs, matching the "2 samples are not finite" message expected below.
    x[10] = NAN;
    x[20] = INFINITY;
    for (size_t i = 1000; i < 1100; ++i)
        x[i] = 3e38f; // boosted beyond the float range
    write_audio(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 1, x);
    // FLAC takes integers, MP3 feeds an encoder: neither may see NaN or infinity. A float
    // WAV stores what the equaliser gave.
    for (const char *out : {"out.flac", "out.mp3", "out.wav"}) {
        SCOPED_TRACE(out);
        const result r = run({"eq", "in.wav", out, "--preset", "PS_rock"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("'in.wav': 2 samples are not finite"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("'" + std::string(out) + "': "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("samples went beyond the float range"), std::string::npos) << r.err;
        const audio got = read_audio(dir / out, true);
        // At least 3000 frames rather than exactly 3000, because MP3 decoding can return extra
        // padding frames.
        EXPECT_GE(got.info.frames, 3000);
        // Only the float WAV may keep non-finite values. FLAC and MP3 must decode to finite
        // samples only.
        if (std::strcmp(out, "out.wav") != 0)
            for (float v : got.f)
                ASSERT_TRUE(std::isfinite(v));
    }
    // Only the input and the three outputs may remain in the directory, with nothing else left
    // behind.
    EXPECT_EQ(listing(dir), (std::vector<std::string>{"in.wav", "out.flac", "out.mp3", "out.wav"}));
}

} // namespace
