// The transcode command: run ffmpeg on a media file as a profile says, with the equaliser as
// an LV2 audio filter inside the same ffmpeg when settings are given. Everything that can be
// refused is checked before ffmpeg starts; the output is written beside its final name and
// renamed once ffmpeg has succeeded, so a failed or interrupted run leaves nothing behind. A
// folder as input goes to the batch (transcode_batch.cpp).
#include "transcode/transcode_command.h"

#include "common/eq_settings.h"
#include "common/messages.h"
#include "profile/profile_command.h"
#include "transcode/transcode.h"
#include "transcode/transcode_batch.h"

#include "qxeq.h"
#include "qxtp.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace cli {

namespace {

// MARK: small helpers

struct profile_handle {
    // The id returned by load_valid_profile; the destructor hands it back with
    // qxtp_profile_destroy when the handle leaves scope, so a return or an exception unwinding
    // through run_transcode after loading still releases the profile.
    int32_t id;
    ~profile_handle() { qxtp_profile_destroy(id); }
};

// Any stat failure counts as absent, not only a missing file: a permission error does too. st_out
// is written only when stat succeeded. stat follows symbolic links, so a link reports its target.
bool exists(const std::string &path, struct stat *st_out = nullptr) {
    struct stat st;
    const bool ok = stat(path.c_str(), &st) == 0;
    if (ok && st_out)
        *st_out = st;
    return ok;
}

// False for a missing path, so a missing OUT is taken as a file name rather than a folder.
bool is_dir(const std::string &path) {
    struct stat st;
    return exists(path, &st) && S_ISDIR(st.st_mode);
}

// "a/b/clip.mp4" gives "clip.mp4"; a path without a slash is returned whole; a path ending in '/'
// gives "".
std::string base_name(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The slash is kept ("a/b/clip.mp4" gives "a/b/", "clip.mp4" gives ""), so prefix plus a new name
// is a path in the same folder.
std::string dir_prefix(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// ".mp4" for "clip.mp4"; "" for "clip" and for a dot file such as ".profile".
std::string extension(const std::string &path) {
    const std::string base = base_name(path);
    const size_t dot = base.rfind('.');
    // rfind takes the last dot, so "song.tar.gz" gives ".gz"; dot == 0 is the dot-file case.
    return dot == std::string::npos || dot == 0 ? "" : base.substr(dot);
}

// Only ASCII A–Z changes, whatever the locale, so ".MP4" becomes ".mp4" and can be compared with
// the profile's type.
std::string lower(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// MARK: output

// OUT itself, or IN's name with the profile's file type inside the folder OUT.
std::string output_path(const std::string &in, const std::string &out, const std::string &type) {
    // The type carries its dot. For in "rips/song.flac", folder out "music" and type ".m4a": stem
    // "song.flac" loses ".flac" and the result is "music/song.m4a". A slash is added only when out
    // lacks one.
    if (is_dir(out)) {
        if (type.empty())
            throw error("the profile names no file type, so " + display_name(out) +
                        " must be a file name rather than a folder");
        std::string stem = base_name(in);
        const std::string ext = extension(stem);
        stem.resize(stem.size() - ext.size());
        return out + (out.back() == '/' ? "" : "/") + stem + type;
    }
    // A name ending in '/' that is not an existing folder is refused rather than written as a
    // file.
    if (!out.empty() && out.back() == '/')
        throw error("cannot write into " + display_name(out) + ": no such folder");
    const std::string ext = extension(out);
    // With no type from the profile any name passes. Otherwise "clip.MP4" passes for ".mp4",
    // "clip" fails with "has no extension" and "clip.mkv" fails with "ends in .mkv".
    if (!type.empty() && lower(ext) != type)
        throw error(display_name(out, true) +
                    (ext.empty() ? " has no extension" : " ends in " + ext) +
                    ", but the profile writes " + type + " files: name it so, or give a folder");
    return out;
}

// A file reserved beside the output, keeping its extension (ffmpeg picks the format by it),
// removed unless committed.
class temp_output {
  public:
    // "dir/clip.mp4" becomes "dir/.clip.XXXXXX.mp4". The name part is capped at 200 characters.
    // The file sits in the output's own folder, so commit's rename stays on one filesystem.
    explicit temp_output(const std::string &path) : path_(path) {
        const std::string ext = extension(path);
        const std::string base = base_name(path);
        tmp_ = dir_prefix(path) + "." +
               base.substr(0, std::min<size_t>(base.size() - ext.size(), 200)) + ".XXXXXX" + ext;
        // mkstemps replaces the six X's in tmp_ itself and creates the file. The suffix length
        // keeps the extension after them intact.
        const int fd = mkstemps(tmp_.data(), static_cast<int>(ext.size()));
        if (fd < 0)
            throw error("cannot write " + display_name(path, true) + ": " + std::strerror(errno));
        ::close(fd);
    }
    // Any throw between construction and commit, including from commit, leaves committed_ false,
    // so the reserved file is removed.
    ~temp_output() {
        if (!committed_)
            unlink(tmp_.c_str());
    }
    temp_output(const temp_output &) = delete;
    temp_output &operator=(const temp_output &) = delete;
    const std::string &name() const { return tmp_; }
    void commit() {
        // mkstemps makes the file private; the result gets the mode a new file would have.
        const mode_t mask = umask(0);
        umask(mask);
        // The mode is set before the rename, so the final name never appears with the private
        // mode. rename replaces an existing output in one step, so with --overwrite the old file
        // stays whole until success.
        if (chmod(tmp_.c_str(), static_cast<mode_t>(0666 & ~mask)) != 0 ||
            std::rename(tmp_.c_str(), path_.c_str()) != 0)
            throw error("cannot write " + display_name(path_, true) + ": " + std::strerror(errno));
        committed_ = true;
    }

  private:
    std::string path_, tmp_;
    bool committed_ = false;
};

// Each line gets the prefix. A last line without '\n' is still printed, a trailing '\n' adds no
// empty line, and "" prints nothing.
void print_ffmpeg_lines(const std::string &lines) {
    size_t at = 0;
    while (at < lines.size()) {
        const size_t nl = lines.find('\n', at);
        std::fprintf(stderr, "playback-profile: ffmpeg: %s\n", lines.substr(at, nl - at).c_str());
        at = nl == std::string::npos ? lines.size() : nl + 1;
    }
}

} // namespace

// MARK: command

CLI::App *add_transcode_command(CLI::App &app, transcode_options &o) {
    // The options write into o while CLI11 parses. run_transcode reads o only after parsing has
    // filled it.
    auto *c = app.add_subcommand("transcode",
                                 "Transcode a media file, or every media file of a folder tree, "
                                 "with ffmpeg as a profile says, through the equaliser (an LV2 "
                                 "filter inside ffmpeg) when settings are given.");
    c->add_option("IN", o.in,
                  "input media file (audio, or audio and video); or a folder, to convert every "
                  "media file under it")
        ->required();
    c->add_option("OUT", o.out,
                  "output file, named with the profile's file type; or a folder, to write IN's "
                  "name with that type in it (for a folder IN: the folder that receives the "
                  "same tree, made when missing)")
        ->required();
    c->add_option("--profile", o.profile, "the transcode profile (JSON)")
        ->required()
        ->type_name("FILE.json");
    auto *preset = c->add_option("--preset", o.preset, "equaliser preset name, e.g. PS_rock");
    // allow_extra_args(false) makes each --gain take one value, so IN and OUT are not swallowed.
    // excludes makes CLI11 refuse --gain together with --preset.
    c->add_option("--gain", o.gains, "set a band's gain, BAND=DB (repeatable)")
        ->allow_extra_args(false)
        ->type_name("BAND=DB")
        ->excludes(preset);
    c->add_option("--preamp", o.preamp,
                  "gain before the equaliser, -24..+24 dB; auto: just enough cut that the "
                  "equaliser's largest boost cannot clip")
        ->type_name("DB|auto");
    c->add_option("--ffmpeg", o.ffmpeg,
                  "the ffmpeg to run (default: ffmpeg in PATH); ffprobe is taken from beside "
                  "it, else from PATH")
        ->type_name("PATH");
    c->add_flag("--dry-run", o.dry_run,
                "print the ffmpeg command, quoted for a POSIX shell, and run nothing");
    c->add_flag("--overwrite", o.overwrite,
                "replace OUT when it exists (for a folder IN: convert again even the files "
                "whose output is newer than their input)");
    // CLI11 refuses values outside 1..k_max_children. run_transcode treats 0 as "not given".
    c->add_option("--jobs", o.jobs,
                  "folder IN: ffmpeg processes at once, each on one thread unless the profile "
                  "says otherwise (default: the number of online processors)")
        ->check(CLI::Range(1, k_max_children))
        ->type_name("N");
    c->add_option("--include", o.include,
                  "folder IN: also convert files matching GLOB (repeatable); a GLOB with '/' "
                  "matches the path under IN, else the file name")
        ->allow_extra_args(false)
        ->type_name("GLOB");
    c->add_option("--exclude", o.exclude,
                  "folder IN: leave out files and folders matching GLOB (repeatable; wins over "
                  "--include)")
        ->allow_extra_args(false)
        ->type_name("GLOB");
    c->add_flag("--copy-other", o.copy_other,
                "folder IN: copy the files that are not media (cover.jpg, booklets) to the "
                "same place under OUT");
    c->footer(preset_list);
    return c;
}

int run_transcode(const transcode_options &o) {
    if (o.in == "-" || o.out == "-")
        throw error("transcode reads and writes named files, not standard input or output");
    // A folder goes to the batch before any profile is loaded here; nothing below runs for it.
    if (is_dir(o.in))
        return run_transcode_batch(o);
    // These options are refused for a single file instead of being ignored.
    if (o.jobs != 0 || !o.include.empty() || !o.exclude.empty() || o.copy_other)
        throw usage_error("--jobs, --include, --exclude and --copy-other take a folder as IN; " +
                          display_name(o.in) + " is not one");
    const profile_handle profile{load_valid_profile(o.profile)};
    // Copied at once: the library's texts live only until its next call.
    const char *args_text = qxtp_profile_to_ffmpeg_args(profile.id);
    if (!args_text)
        throw error(display_name(o.profile) + ": " + qxtp_last_error());
    const std::string fragment = args_text;
    const char *type_text = qxtp_profile_file_type(profile.id);
    if (!type_text)
        throw error(display_name(o.profile) + ": " + qxtp_last_error());
    const std::string file_type = type_text;
    eq_plan eq = plan_eq(o);

    const ffmpeg_tools tools = find_tools(o.ffmpeg, eq.on);
    // Every stat failure is reported with ENOENT's text, before ffprobe is run.
    if (!exists(o.in))
        throw error("cannot read " + display_name(o.in) + ": " + std::strerror(ENOENT));
    const media_info in = probe(tools.ffprobe, o.in);

    std::vector<std::string> env;
    std::string filter;
    if (eq.on) {
        filter = eq_filter_for(eq, o.in, in);
        env = bundle_env();
    }

    // The output name is settled only after the input was probed and the filter built, so those
    // errors come first.
    const std::string out = output_path(o.in, o.out, file_type);
    struct stat in_st, out_st;
    // Device and inode catch the input under another name (a link or "./x"). This check comes
    // before the --overwrite one, so --overwrite never replaces the input. If the input cannot be
    // stat'ed the check is skipped.
    if (exists(out, &out_st)) {
        if (exists(o.in, &in_st) && in_st.st_dev == out_st.st_dev && in_st.st_ino == out_st.st_ino)
            throw error(display_name(out, true) + " is the input itself");
        if (!o.overwrite)
            throw error(display_name(out, true) + " exists; --overwrite replaces it");
    }

    // The command: its progress plumbing and the temporary name come in only for the real run.
    const std::vector<std::string> head = {tools.ffmpeg, "-hide_banner", "-nostdin"};
    const std::vector<std::string> body =
        transcode_args(o.in, in, fragment, file_type, filter, false);
    // The dry run names the final output, never a temporary one, and adds -n or -y to match
    // --overwrite. Nothing is reserved or run. A failed write to standard output, such as a closed
    // pipe, is an error.
    if (o.dry_run) {
        std::vector<std::string> argv = head;
        argv.insert(argv.end(), body.begin(), body.end());
        argv.push_back(o.overwrite ? "-y" : "-n");
        argv.push_back(ffmpeg_file(out));
        const std::string line = shell_command(env, argv) + "\n";
        if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() ||
            std::fflush(stdout) != 0)
            throw error(std::string("cannot write standard output: ") + std::strerror(errno));
        return 0;
    }

    // ffmpeg is started only when no signal has been received since the guard was made. One
    // received before or during the run is handled after it.
    const interrupt_guard guard;
    temp_output tmp(out);
    std::vector<std::string> argv = head;
    // -loglevel error and -nostats keep ffmpeg's own output to errors. -progress pipe:3 sends its
    // progress reports to file descriptor 3.
    for (const char *a : {"-nostats", "-loglevel", "error", "-progress", "pipe:3"})
        argv.push_back(a);
    argv.insert(argv.end(), body.begin(), body.end());
    argv.push_back("-y"); // the reserved temporary file
    argv.push_back(ffmpeg_file(tmp.name()));

    ffmpeg_result r;
    if (guard.received() == 0) {
        // bar exists only inside this block, so it is gone before any message below is printed.
        progress_display bar(in.duration);
        r = run_ffmpeg(argv, env, [&](const progress_report &p) { bar.update(p); });
    }
    if (const int sig = guard.received()) {
        // The temporary file is removed here, ahead of die_by_signal, rather than left to tmp's
        // destructor. The final output is never touched.
        unlink(tmp.name().c_str());
        std::fprintf(stderr, "playback-profile: interrupted; %s was not written\n",
                     display_name(out, true).c_str());
        die_by_signal(sig);
    }
    // ffmpeg's error lines are printed even after success, and before the failure message when
    // there is one.
    print_ffmpeg_lines(r.error_tail);
    // On failure the throw lets tmp's destructor remove the temporary file, and an existing output
    // stays as it was.
    if (r.status != 0)
        throw error("ffmpeg failed with status " + std::to_string(r.status) + "; " +
                    display_name(out, true) + " was not written");
    tmp.commit();
    return 0;
}

} // namespace cli
