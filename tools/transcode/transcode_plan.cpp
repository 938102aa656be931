// What the transcode command and its batch know of an input and make of it: ffprobe's view of
// the streams and tags, the ffmpeg and ffprobe to run, the equaliser as the LV2 filter's
// controls, and the ffmpeg arguments for one file. The equaliser settings go through the
// library's default equaliser, so calls must not overlap.
#include "transcode/transcode.h"

#include "common/eq_settings.h"
#include "common/messages.h"

#include "qxeq.h"

#include <yyjson.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace cli {

namespace {

constexpr const char *k_bundle = "playback-profile-eq.lv2";
constexpr const char *k_plugin = "urn:playback-profile:eq#";
constexpr int k_custom_preset = 1;
constexpr double k_preamp_limit = 24.0;

// Tags that describe the recording; a file whose only tags are an encoder's name has none.
constexpr const char *k_descriptive_tags[] = {"title",    "artist", "album",    "album_artist",
                                              "composer", "genre",  "date",     "track",
                                              "comment",  "disc",   "performer"};

// Output types whose muxers keep an attached picture as cover art; others drop it (Ogg and
// Opus would turn it into a video stream, Matroska into a one-frame video track).
constexpr const char *k_picture_types[] = {".m4a", ".m4b", ".mp4", ".mov", ".mp3", ".flac"};

// MARK: small helpers

bool exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string dir_prefix(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string lower(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The shortest fixed-point text that reads back as the same float, which is what the
// plugin's control ports hold ("6", "-3.5").
std::string control_number(double v) {
    char buf[64];
    for (int decimals = 0; decimals <= 9; ++decimals) {
        std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
        if (std::strtof(buf, nullptr) == static_cast<float>(v))
            return buf;
    }
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}

// MARK: ffprobe

struct doc_closer {
    yyjson_doc *doc;
    ~doc_closer() { yyjson_doc_free(doc); }
};

bool has_descriptive_tags(yyjson_val *tags) {
    if (!yyjson_is_obj(tags))
        return false;
    size_t i, n;
    yyjson_val *key, *value;
    yyjson_obj_foreach(tags, i, n, key, value) {
        const std::string name = lower(yyjson_get_str(key));
        for (const char *t : k_descriptive_tags)
            if (name == t && yyjson_get_len(value) > 0)
                return true;
    }
    return false;
}

int int_member(yyjson_val *obj, const char *key) {
    yyjson_val *v = yyjson_obj_get(obj, key);
    if (yyjson_is_int(v))
        return static_cast<int>(yyjson_get_int(v));
    return yyjson_is_str(v) ? std::atoi(yyjson_get_str(v)) : 0;
}

bool flag_member(yyjson_val *obj, const char *key) {
    return int_member(yyjson_obj_get(obj, "disposition"), key) != 0;
}

std::string str_member(yyjson_val *obj, const char *key) {
    const char *s = yyjson_get_str(yyjson_obj_get(obj, key));
    return s ? s : "";
}

bool has_lv2_filter(const std::string &ffmpeg) {
    const capture_result r = capture({ffmpeg, "-hide_banner", "-filters"});
    if (r.status != 0)
        throw error("ffmpeg " + display_name(ffmpeg) + " cannot list its filters (status " +
                    std::to_string(r.status) + "): is it ffmpeg?");
    size_t at = 0;
    while (at < r.out.size()) {
        size_t nl = r.out.find('\n', at);
        if (nl == std::string::npos)
            nl = r.out.size();
        char flags[16], name[64];
        if (std::sscanf(r.out.substr(at, nl - at).c_str(), "%15s %63s", flags, name) == 2 &&
            std::strcmp(name, "lv2") == 0)
            return true;
        at = nl + 1;
    }
    return false;
}

// ffprobe comes with ffmpeg: beside the one given, else from PATH.
std::string find_ffprobe(const std::string &ffmpeg) {
    std::string beside = find_program(dir_prefix(ffmpeg) + "ffprobe");
    if (!dir_prefix(ffmpeg).empty() && !beside.empty())
        return beside;
    return find_program("ffprobe");
}

// MARK: the bundle

std::string real_path(const std::string &path) {
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

bool holds_bundle(const std::string &dir) {
    return !dir.empty() && exists(dir + "/" + k_bundle + "/manifest.ttl");
}

// MARK: equaliser settings

// A gain outside the plugin's range is clamped, as the library clamps band gains.
double clamp_preamp(double db) {
    if (std::fabs(db) <= k_preamp_limit)
        return db;
    const double clamped = db > 0 ? k_preamp_limit : -k_preamp_limit;
    std::fprintf(stderr,
                 "playback-profile: warning: preamp %s dB is outside -24..+24 dB; using %s\n",
                 control_number(db).c_str(), control_number(clamped).c_str());
    return clamped;
}

// The cut that keeps the equaliser's largest boost at the input's rate from clipping.
double auto_preamp(int rate) {
    if (qxeq_set_sample_rate(rate) != QX_OK)
        throw error("--preamp auto: sample rate " + std::to_string(rate) + " Hz (" +
                    qxeq_last_error() + ")");
    return clamp_preamp(automatic_preamp_db(qxeq_peak_db(nullptr)));
}

std::string eq_filter(const eq_plan &p, double preamp, const audio_stream &a) {
    std::string variant;
    switch (a.channels) {
    case 1:
        variant = "mono";
        break;
    case 2:
        variant = "stereo";
        break;
    case 6:
        variant = "surround51";
        break;
    case 8:
        variant = "surround71";
        break;
    default:
        break;
    }
    std::string controls = "preset=" + std::to_string(p.preset);
    if (p.preset == k_custom_preset)
        for (uint32_t b = 0; b < 8; ++b)
            controls += "|g" + std::to_string(std::lround(qxeq_band_center_hz(b))) + "=" +
                        control_number(p.gains[b]);
    if (preamp != 0.0)
        controls += "|preamp=" + control_number(preamp);
    // The lv2 filter hands on its channels without a layout. channelmap names the input's
    // layout again (ffmpeg's guess for the count when the file names none) without mixing,
    // which aformat would attempt and fail at.
    std::string map = "0";
    for (int c = 1; c < a.channels; ++c)
        map += "|" + std::to_string(c);
    const std::string layout = !a.layout.empty()         ? a.layout
                               : variant == "mono"       ? "mono"
                               : variant == "stereo"     ? "stereo"
                               : variant == "surround51" ? "5.1"
                                                         : "7.1";
    return "lv2=p=" + filter_value(k_plugin + variant) + ":c=" + filter_value(controls) +
           ",channelmap=map=" + filter_value(map) + ":channel_layout=" + filter_value(layout);
}

} // namespace

// MARK: ffprobe

std::vector<std::string> probe_command(const std::string &ffprobe, const std::string &in) {
    return {ffprobe,
            "-v",
            "error",
            "-show_entries",
            "format=duration:format_tags:stream=index,codec_type,channels,channel_layout,"
            "sample_rate:stream_disposition=default,attached_pic:stream_tags",
            "-of",
            "json",
            ffmpeg_file(in)};
}

media_info probe_result(const std::string &in, int status, const std::string &out,
                        const std::string &err) {
    if (status != 0) {
        std::string why = err;
        while (!why.empty() && (why.back() == '\n' || why.back() == '\r'))
            why.pop_back();
        const size_t nl = why.rfind('\n');
        throw error("cannot read " + display_name(in) + ": " +
                    (why.empty() ? "ffprobe failed with status " + std::to_string(status)
                                 : "ffprobe: " + why.substr(nl == std::string::npos ? 0 : nl + 1)));
    }
    const doc_closer doc{yyjson_read(out.data(), out.size(), 0)};
    yyjson_val *root = yyjson_doc_get_root(doc.doc);
    if (!yyjson_is_obj(root))
        throw error("cannot read " + display_name(in) + ": ffprobe's report is not JSON");
    media_info m;
    yyjson_val *format = yyjson_obj_get(root, "format");
    m.tagged = has_descriptive_tags(yyjson_obj_get(format, "tags"));
    const std::string duration = str_member(format, "duration");
    if (!duration.empty() && duration != "N/A")
        m.duration = std::atof(duration.c_str());
    size_t i, n;
    yyjson_val *s;
    yyjson_arr_foreach(yyjson_obj_get(root, "streams"), i, n, s) {
        const std::string type = str_member(s, "codec_type");
        if (type == "video" && flag_member(s, "attached_pic")) {
            if (m.picture < 0)
                m.picture = int_member(s, "index");
        } else if (type == "video") {
            m.video = true;
        } else if (type == "audio") {
            audio_stream a;
            a.index = int_member(s, "index");
            a.channels = int_member(s, "channels");
            a.rate = int_member(s, "sample_rate");
            a.layout = str_member(s, "channel_layout");
            if (a.layout == "unknown")
                a.layout.clear();
            a.is_default = flag_member(s, "default");
            a.tagged = has_descriptive_tags(yyjson_obj_get(s, "tags"));
            m.audio.push_back(a);
        }
    }
    return m;
}

media_info probe(const std::string &ffprobe, const std::string &in) {
    const capture_result r = capture(probe_command(ffprobe, in));
    return probe_result(in, r.status, r.out, r.err);
}

const audio_stream &chosen_audio(const media_info &m) {
    const audio_stream *best = &m.audio.front();
    auto score = [](const audio_stream &a) { return a.channels + (a.is_default ? 5000000 : 0); };
    for (const auto &a : m.audio)
        if (score(a) > score(*best))
            best = &a;
    return *best;
}

// MARK: ffmpeg and its bundle

ffmpeg_tools find_tools(const std::string &ffmpeg_option, bool need_lv2) {
    ffmpeg_tools t;
    t.ffmpeg = find_program(ffmpeg_option.empty() ? "ffmpeg" : ffmpeg_option);
    if (t.ffmpeg.empty())
        throw error(ffmpeg_option.empty()
                        ? std::string("ffmpeg is not installed: no ffmpeg in PATH")
                        : "ffmpeg " + display_name(ffmpeg_option) + " is not an executable file");
    t.ffprobe = find_ffprobe(t.ffmpeg);
    if (t.ffprobe.empty())
        throw error("no ffprobe beside " + display_name(t.ffmpeg) +
                    " or in PATH: it comes with ffmpeg and reads the input's streams");
    if (need_lv2 && !has_lv2_filter(t.ffmpeg))
        throw error("ffmpeg " + display_name(t.ffmpeg) +
                    " was built without the lv2 filter, which runs the equaliser; drop the "
                    "equaliser settings or use an ffmpeg built with LV2 support");
    return t;
}

// Prefers the bundle that was built or installed with this program.
std::vector<std::string> bundle_env() {
    const char *lv2_path = std::getenv("LV2_PATH");
    const std::string user_path = lv2_path ? lv2_path : "";
    const std::string exe = real_path("/proc/self/exe");
    const std::string bin = dir_prefix(exe);
    for (const auto &dir : {bin + "../lib/lv2", bin + "../" QX_LIBDIR "/lv2"}) {
        if (bin.empty() || !holds_bundle(dir))
            continue;
        const std::string found = real_path(dir);
        return {"LV2_PATH=" + found + (user_path.empty() ? "" : ":" + user_path)};
    }
    std::vector<std::string> searched;
    if (!user_path.empty()) {
        size_t at = 0;
        for (;;) {
            const size_t colon = user_path.find(':', at);
            searched.push_back(
                user_path.substr(at, colon == std::string::npos ? colon : colon - at));
            if (colon == std::string::npos)
                break;
            at = colon + 1;
        }
    } else {
        const char *home = std::getenv("HOME");
        searched = {std::string(home ? home : "~") + "/.lv2", "/usr/local/lib/lv2", "/usr/lib/lv2"};
    }
    for (const auto &dir : searched)
        if (holds_bundle(dir))
            return {};
    std::string list;
    for (const auto &dir : searched)
        list += (list.empty() ? "" : ", ") + dir;
    throw error(std::string("the equaliser's LV2 bundle ") + k_bundle +
                " is neither beside this program (../lib/lv2) nor in " +
                (user_path.empty() ? "the standard LV2 folders (" : "LV2_PATH (") + list +
                "); build or install it, or set LV2_PATH to its folder");
}

// MARK: equaliser settings

// Settings go through the library's own parsing on its default equaliser, which the plugin
// then receives as control values.
eq_plan plan_eq(const transcode_options &o) {
    eq_plan p;
    p.on = !o.preset.empty() || !o.gains.empty() || !o.preamp.empty();
    if (!o.preset.empty()) {
        apply_preset(o.preset);
        p.preset = qxeq_preset_index_by_name(o.preset.c_str());
    }
    for (const auto &g : o.gains)
        apply_gain(g);
    for (uint32_t b = 0; b < 8; ++b)
        p.gains[b] = qxeq_get_gain(b);
    p.auto_preamp = o.preamp == "auto";
    if (!o.preamp.empty() && !p.auto_preamp)
        p.preamp = clamp_preamp(preamp_gain_db(o.preamp));
    return p;
}

std::string eq_filter_for(eq_plan &p, const std::string &in, const media_info &m) {
    if (m.audio.empty())
        throw error(display_name(in) + " has no audio stream, so there is nothing to equalise");
    const audio_stream &a = chosen_audio(m);
    if (a.channels != 1 && a.channels != 2 && a.channels != 6 && a.channels != 8)
        throw error(display_name(in) + " has " + std::to_string(a.channels) +
                    " audio channels; the equaliser takes mono, stereo, 5.1 or 7.1 (1, 2, 6 or 8 "
                    "channels)");
    double preamp = p.preamp;
    if (p.auto_preamp) {
        // The peak depends on the rate only through the settings, which stay: once per rate.
        const auto known = p.auto_preamp_by_rate.find(a.rate);
        preamp = known != p.auto_preamp_by_rate.end()
                     ? known->second
                     : (p.auto_preamp_by_rate[a.rate] = auto_preamp(a.rate));
    }
    return eq_filter(p, preamp, a);
}

// MARK: arguments

std::string ffmpeg_file(const std::string &path) {
    if (!path.empty() && (path[0] == '-' || path.find(':') != std::string::npos))
        return "file:" + path;
    return path;
}

std::vector<std::string> transcode_args(const std::string &in, const media_info &m,
                                        const std::string &fragment, const std::string &file_type,
                                        const std::string &filter, bool one_thread) {
    std::vector<std::string> args;
    if (one_thread)
        args.insert(args.end(), {"-threads", "1"});
    args.insert(args.end(), {"-i", ffmpeg_file(in)});
    const bool audio_only = !m.video && !m.audio.empty();
    bool picture = false;
    if (audio_only) {
        const audio_stream &a = chosen_audio(m);
        args.insert(args.end(), {"-map", "0:" + std::to_string(a.index)});
        for (const char *t : k_picture_types)
            picture = picture || lower(file_type) == t;
        picture = picture && m.picture >= 0;
        if (picture)
            args.insert(args.end(), {"-map", "0:" + std::to_string(m.picture)});
        // Ogg and Opus keep their tags on the audio stream, where an MP4, MP3 or FLAC output
        // would not look for them.
        if (!m.tagged && a.tagged)
            args.insert(args.end(), {"-map_metadata:g", "0:s:" + std::to_string(a.index)});
    }
    if (one_thread)
        args.insert(args.end(), {"-threads", "1"});
    for (const auto &a : split_fragment(fragment))
        args.push_back(a);
    if (!filter.empty())
        args.insert(args.end(), {"-af", filter});
    // After the fragment, whose video codec is meant for moving pictures: the cover is copied.
    if (picture)
        args.insert(args.end(), {"-c:v", "copy", "-disposition:v:0", "attached_pic"});
    return args;
}

} // namespace cli
