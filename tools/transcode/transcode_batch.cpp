// The batch transcode: the input tree walked and mapped onto the output folder, the refusals
// made before anything starts (a bad profile, two inputs meeting at one output), outputs newer
// than their inputs skipped, the rest read with ffprobe and converted by up to --jobs ffmpeg
// processes at once. Each ffmpeg writes into an unnamed file in the output's folder (an
// atomic_output, passed to it as descriptor 4) that gets its name only once ffmpeg has
// succeeded and the data is on disk, so neither a signal, a crash nor a power cut leaves a
// partial output that a later run would take for a finished one.
#include "transcode/transcode_batch.h"

#include "common/atomic_output.h"
#include "common/messages.h"
#include "profile/profile_command.h"
#include "transcode/folder_walk.h"

#include "qxtp.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace cli {

namespace {

// MARK: small helpers

struct profile_handle {
    int32_t id;
    ~profile_handle() { qxtp_profile_destroy(id); }
};

double now() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::string join(const std::string &dir, const std::string &rel) {
    return dir.empty() || dir.back() == '/' ? dir + rel : dir + "/" + rel;
}

std::string parent(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

// The name with its extension replaced by type: "a/song.flac" to "a/song.m4a". A last part
// after a '.' that is no extension (blanks, too long) is kept.
std::string with_type(const std::string &rel, const std::string &type) {
    const size_t slash = rel.rfind('/');
    const size_t dot = rel.rfind('.');
    const size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    if (dot == std::string::npos || dot <= name_start || rel.size() - dot > 6)
        return rel + type;
    for (size_t i = dot + 1; i < rel.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(rel[i])))
            return rel + type;
    return rel.substr(0, dot) + type;
}

// A path for messages, its control characters shown as '?' so that a file name cannot break
// a line or move the terminal's cursor.
std::string shown(const std::string &path) {
    std::string s = display_name(path);
    for (char &c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return s;
}

bool newer_or_same(const struct timespec &a, const struct timespec &b) {
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec >= b.tv_nsec);
}

// Makes a folder and its missing parents; false with errno set when one cannot be made.
bool make_folders(const std::string &dir) {
    if (dir.empty())
        return true;
    struct stat st;
    if (stat(dir.c_str(), &st) == 0) {
        errno = ENOTDIR;
        return S_ISDIR(st.st_mode);
    }
    if (!make_folders(parent(dir)))
        return false;
    return mkdir(dir.c_str(), 0777) == 0 || errno == EEXIST;
}

int online_processors() {
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n < 1 ? 1 : n > k_max_children ? k_max_children : static_cast<int>(n);
}

std::string prefixed_lines(const std::string &prefix, const std::string &lines) {
    std::string out;
    size_t at = 0;
    while (at < lines.size()) {
        const size_t nl = lines.find('\n', at);
        out += prefix + lines.substr(at, nl - at) + "\n";
        at = nl == std::string::npos ? lines.size() : nl + 1;
    }
    return out;
}

// MARK: the plan

struct task {
    std::string rel;     // under the input folder
    std::string in, out; // paths as given
    bool media = false;  // converted; else copied
    struct stat in_st {};
    media_info info;
    std::string filter;
    bool unreadable = false; // ffprobe or the equaliser refused it
};

// What every file of the batch shares, and what became of the files that did not get through.
struct batch {
    std::string fragment, file_type;
    eq_plan eq;
    ffmpeg_tools tools;
    std::vector<std::string> env;
    std::vector<std::string> failures; // as listed again before the summary
    size_t skipped = 0;
};

// Two inputs meeting at one output, or an output that would land on an input, stop the batch
// before anything starts.
void refuse_collisions(const std::vector<task> &tasks) {
    std::map<std::string, const task *> by_output;
    std::set<std::pair<dev_t, ino_t>> inputs;
    for (const auto &t : tasks)
        inputs.insert({t.in_st.st_dev, t.in_st.st_ino});
    std::string clashes;
    size_t count = 0;
    for (const auto &t : tasks) {
        const auto [it, fresh] = by_output.insert({t.out, &t});
        if (!fresh) {
            clashes += "playback-profile: " + shown(it->second->in) + " and " + shown(t.in) +
                       " would both be written to " + shown(t.out) + "\n";
            ++count;
        }
        struct stat st;
        if (stat(t.out.c_str(), &st) == 0 && inputs.count({st.st_dev, st.st_ino})) {
            clashes += "playback-profile: " + shown(t.in) + " would be written over the input " +
                       shown(t.out) + "\n";
            ++count;
        }
    }
    if (count == 0)
        return;
    std::fputs(clashes.c_str(), stderr);
    throw error(std::to_string(count) + (count == 1 ? " output" : " outputs") +
                " would overwrite another; rename the files, or leave some out with --exclude");
}

// The tasks whose output is missing or older than the input (all of them with --overwrite).
std::vector<task> plan_tasks(const transcode_options &o, batch &b, batch_display &display) {
    struct stat out_st;
    walk_rules rules;
    rules.include = o.include;
    rules.exclude = o.exclude;
    if (stat(o.out.c_str(), &out_st) == 0) {
        if (!S_ISDIR(out_st.st_mode))
            throw error(display_name(o.out) + " is not a folder, and the input " +
                        display_name(o.in) + " is");
        struct stat in_st;
        if (stat(o.in.c_str(), &in_st) == 0 && in_st.st_dev == out_st.st_dev &&
            in_st.st_ino == out_st.st_ino)
            throw error(display_name(o.in) +
                        " is both the input and the output folder; name another for the output");
        rules.skip = out_st;
    }
    const walk_result walked = walk_tree(o.in, rules);
    for (const auto &p : walked.problems) {
        display.message("playback-profile: " + p + "\n");
        b.failures.push_back(p);
    }
    std::vector<task> all;
    for (const auto &f : walked.files) {
        if (!f.media && !o.copy_other)
            continue;
        task t;
        t.rel = f.rel;
        t.in = join(o.in, f.rel);
        t.out = join(o.out, f.media ? with_type(f.rel, b.file_type) : f.rel);
        t.media = f.media;
        t.in_st = f.st;
        all.push_back(t);
    }
    refuse_collisions(all);
    size_t media = 0;
    for (const auto &t : all)
        media += t.media;
    if (media == 0 && walked.problems.empty())
        throw error("no media files under " + display_name(o.in) +
                    " (by extension: .flac, .wav, .mp3, .ogg, .opus, .m4a, .mkv, .mp4 and the "
                    "like); --include GLOB adds others");
    std::vector<task> todo;
    for (auto &t : all) {
        struct stat st;
        if (!o.overwrite && stat(t.out.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            newer_or_same(st.st_mtim, t.in_st.st_mtim)) {
            ++b.skipped;
            continue;
        }
        todo.push_back(std::move(t));
    }
    return todo;
}

void fail(batch &b, batch_display &display, const task &t, const std::string &why,
          const std::string &ffmpeg_tail = "") {
    display.message("playback-profile: " + why + "\n" +
                    prefixed_lines("playback-profile: ffmpeg: ", ffmpeg_tail));
    b.failures.push_back(shown(t.in));
}

// Reads every input to convert with ffprobe, --jobs at a time; one it cannot read (or that
// the equaliser cannot take) is that file's failure and leaves the list.
void probe_all(batch &b, std::vector<task> &tasks, int jobs, batch_display &display,
               const interrupt_guard &guard) {
    std::vector<task *> queue;
    for (auto &t : tasks)
        if (t.media)
            queue.push_back(&t);
    std::vector<std::pair<task *, std::unique_ptr<child_process>>> running;
    size_t next = 0, done = 0;
    display.probing(0, queue.size());
    while ((next < queue.size() && guard.received() == 0) || !running.empty()) {
        while (guard.received() == 0 && next < queue.size() &&
               running.size() < static_cast<size_t>(jobs)) {
            task *t = queue[next++];
            running.emplace_back(t, std::make_unique<child_process>(
                                        probe_command(b.tools.ffprobe, t->in),
                                        std::vector<std::string>{}, child_process::collect_output));
        }
        std::vector<child_process *> children;
        for (auto &r : running)
            children.push_back(r.second.get());
        poll_children(children, 200);
        for (auto it = running.begin(); it != running.end();) {
            if (!it->second->done()) {
                ++it;
                continue;
            }
            task &t = *it->first;
            try {
                t.info = probe_result(t.in, it->second->status(), it->second->output(),
                                      it->second->error_tail());
                if (b.eq.on)
                    t.filter = eq_filter_for(b.eq, t.in, t.info);
            } catch (const error &e) {
                fail(b, display, t, e.what());
                t.unreadable = true;
            }
            it = running.erase(it);
            display.probing(++done, queue.size());
        }
    }
    tasks.erase(
        std::remove_if(tasks.begin(), tasks.end(), [](const task &t) { return t.unreadable; }),
        tasks.end());
}

std::vector<std::string> ffmpeg_head(const batch &b) {
    return {b.tools.ffmpeg, "-hide_banner", "-nostdin"};
}

// MARK: dry run

void write_stdout(const std::string &text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        throw error(std::string("cannot write standard output: ") + std::strerror(errno));
}

// The commands as a script for a POSIX shell: the folders, the copies, then ffmpeg per file.
void print_commands(const batch &b, const std::vector<task> &tasks, bool overwrite) {
    std::string text;
    std::set<std::string> folders;
    for (const auto &t : tasks) {
        struct stat st;
        if (!parent(t.out).empty() && stat(parent(t.out).c_str(), &st) != 0)
            folders.insert(parent(t.out));
    }
    // mkdir -p makes the parents too: only the deepest folders are named.
    for (auto it = folders.begin(); it != folders.end(); ++it) {
        const auto next = std::next(it);
        if (next == folders.end() || next->rfind(*it + "/", 0) != 0)
            text += shell_command({}, {"mkdir", "-p", "--", *it}) + "\n";
    }
    for (const auto &t : tasks)
        if (!t.media)
            text += shell_command({}, {"cp", "--", t.in, t.out}) + "\n";
    for (const auto &t : tasks) {
        if (!t.media)
            continue;
        std::vector<std::string> argv = ffmpeg_head(b);
        const auto body = transcode_args(t.in, t.info, b.fragment, b.file_type, t.filter, true);
        argv.insert(argv.end(), body.begin(), body.end());
        struct stat st;
        // An output older than its input is replaced, as the real run would replace it.
        argv.push_back(overwrite || stat(t.out.c_str(), &st) == 0 ? "-y" : "-n");
        argv.push_back(ffmpeg_file(t.out));
        text += shell_command(t.filter.empty() ? std::vector<std::string>{} : b.env, argv) + "\n";
    }
    write_stdout(text);
}

// MARK: copies

void copy_file(const task &t) {
    if (!make_folders(parent(t.out)))
        throw error("cannot make the folder " + display_name(parent(t.out)) + ": " +
                    std::strerror(errno));
    const int in = open_input(t.in);
    try {
        atomic_output out(t.out);
        char buf[1 << 16];
        for (;;) {
            ssize_t n = read(in, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw error("cannot read " + display_name(t.in) + ": " + std::strerror(errno));
            if (n == 0)
                break;
            for (ssize_t at = 0; at < n;) {
                const ssize_t w = write(out.fd(), buf + at, static_cast<size_t>(n - at));
                if (w < 0 && errno == EINTR)
                    continue;
                if (w < 0)
                    throw error("cannot write " + display_name(t.out, true) + ": " +
                                std::strerror(errno));
                at += w;
            }
        }
        if (fsync(out.fd()) != 0)
            throw error("cannot write " + display_name(t.out, true) + ": " + std::strerror(errno));
        out.commit();
    } catch (...) {
        close(in);
        throw;
    }
    close(in);
}

// MARK: conversion

// A folder of its own holding a name with the output's type, a symbolic link to descriptor 4
// of whichever process opens it: each ffmpeg picks the format by the name and writes into the
// file it was handed, which has no name yet.
class output_links {
  public:
    explicit output_links(const std::string &type) {
        struct stat st;
        if (stat("/proc/self/fd", &st) != 0)
            throw error("/proc is not mounted: the batch hands each ffmpeg its output file "
                        "through /proc/self/fd");
        const char *tmp = std::getenv("TMPDIR");
        dir_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/playback-profile.XXXXXX";
        if (!mkdtemp(dir_.data()))
            throw error("cannot make a temporary folder in " + display_name(parent(dir_)) + ": " +
                        std::strerror(errno));
        link_ = dir_ + "/out" + type;
        if (symlink("/proc/self/fd/4", link_.c_str()) != 0) {
            const std::string why = std::strerror(errno);
            rmdir(dir_.c_str());
            throw error("cannot make a link in " + display_name(dir_) + ": " + why);
        }
    }
    ~output_links() {
        unlink(link_.c_str());
        rmdir(dir_.c_str());
    }
    output_links(const output_links &) = delete;
    output_links &operator=(const output_links &) = delete;
    const std::string &name() const { return link_; }

  private:
    std::string dir_, link_;
};

struct job {
    task *t;
    std::unique_ptr<atomic_output> out;
    std::unique_ptr<child_process> child;
};

class converter {
  public:
    converter(batch &b, std::vector<task *> queue, int jobs, batch_display &display)
        : b_(b), queue_(std::move(queue)), jobs_(static_cast<size_t>(jobs)), display_(display),
          links_(b.file_type) {
        for (const task *t : queue_)
            seconds_total_ += std::max(0.0, t->info.duration);
    }

    // Runs every conversion; with an interrupting signal, starts no more and waits for the
    // running ffmpeg processes, which the signal reached too.
    void run(const interrupt_guard &guard) {
        guard_ = &guard;
        start_ = now();
        while ((next_ < queue_.size() && guard.received() == 0) || !running_.empty()) {
            bool started = false;
            while (guard.received() == 0 && next_ < queue_.size() && running_.size() < jobs_) {
                start(*queue_[next_++]);
                started = true;
            }
            if (started)
                show();
            std::vector<child_process *> children;
            for (auto &j : running_)
                children.push_back(j.child.get());
            poll_children(children, 200);
            for (auto it = running_.begin(); it != running_.end();) {
                if (it->child->done()) {
                    finish(*it);
                    it = running_.erase(it);
                } else {
                    ++it;
                }
            }
            show();
        }
    }

    size_t converted() const { return converted_; }
    // Files not converted because the run was interrupted.
    size_t left() const { return queue_.size() - files_done_; }

  private:
    void start(task &t) {
        job j{&t, nullptr, nullptr};
        try {
            if (!make_folders(parent(t.out)))
                throw error("cannot make the folder " + display_name(parent(t.out)) + ": " +
                            std::strerror(errno));
            j.out = std::make_unique<atomic_output>(t.out);
            std::vector<std::string> argv = ffmpeg_head(b_);
            for (const char *a : {"-nostats", "-loglevel", "error", "-progress", "pipe:3"})
                argv.push_back(a);
            const auto body =
                transcode_args(t.in, t.info, b_.fragment, b_.file_type, t.filter, true);
            argv.insert(argv.end(), body.begin(), body.end());
            argv.push_back("-y"); // the unnamed file behind the link
            argv.push_back(links_.name());
            j.child = std::make_unique<child_process>(
                argv, t.filter.empty() ? std::vector<std::string>{} : b_.env,
                child_process::ffmpeg_progress, j.out->fd());
        } catch (const error &e) {
            count_done(t);
            fail(b_, display_, t, shown(t.in) + ": " + e.what());
            return;
        }
        running_.push_back(std::move(j));
    }

    void finish(job &j) {
        const task &t = *j.t;
        const int status = j.child->status();
        if (status != 0 && guard_->received() != 0)
            return; // stopped by the signal: left for the next run, not a failure
        count_done(t);
        if (status != 0) {
            fail(b_, display_, t,
                 "failed " + shown(t.in) + ": ffmpeg failed with status " + std::to_string(status) +
                     "; " + shown(t.out) + " was not written",
                 j.child->error_tail());
            return;
        }
        try {
            // On disk before it gets its name: after a power cut a named output is complete.
            if (fsync(j.out->fd()) != 0)
                throw error("cannot write " + display_name(t.out, true) + ": " +
                            std::strerror(errno));
            j.out->commit();
        } catch (const error &e) {
            fail(b_, display_, t, "failed " + shown(t.in) + ": " + e.what());
            return;
        }
        ++converted_;
        show();
        display_.finished("converted " + shown(t.rel));
    }

    void count_done(const task &t) {
        ++files_done_;
        seconds_done_ += std::max(0.0, t.info.duration);
    }

    void show() {
        double seconds = seconds_done_;
        std::vector<batch_display::in_flight> flight;
        for (const auto &j : running_) {
            if (j.child->done())
                continue; // counted whole by count_done
            const progress_report &p = j.child->progress();
            const double d = j.t->info.duration;
            const double got = p.out_seconds < 0 ? 0.0 : std::min(p.out_seconds, std::max(d, 0.0));
            seconds += got;
            flight.push_back({shown(j.t->rel), d > 0 ? got / d : -1.0});
        }
        display_.converting(files_done_, queue_.size(), seconds, seconds_total_, now() - start_,
                            flight);
    }

    batch &b_;
    std::vector<task *> queue_;
    size_t jobs_;
    batch_display &display_;
    output_links links_;
    std::vector<job> running_;
    const interrupt_guard *guard_ = nullptr;
    size_t next_ = 0, files_done_ = 0, converted_ = 0;
    double seconds_done_ = 0, seconds_total_ = 0, start_ = 0;
};

} // namespace

// MARK: the batch

int run_transcode_batch(const transcode_options &o) {
    const double started = now();
    batch b;
    {
        const profile_handle profile{load_valid_profile(o.profile)};
        // Copied at once: the library's texts live only until its next call.
        const char *args_text = qxtp_profile_to_ffmpeg_args(profile.id);
        const char *type_text = args_text ? qxtp_profile_file_type(profile.id) : nullptr;
        if (!type_text)
            throw error(display_name(o.profile) + ": " + qxtp_last_error());
        b.fragment = args_text;
        b.file_type = type_text;
    }
    if (b.file_type.empty())
        throw error("the profile names no file type (its FormatCreator is empty), so the files "
                    "of a folder cannot be named; set FormatCreator, e.g. m4a or opus");
    b.eq = plan_eq(o);
    b.tools = find_tools(o.ffmpeg, b.eq.on);
    if (b.eq.on)
        b.env = bundle_env();
    const int jobs = o.jobs > 0 ? o.jobs : online_processors();

    const interrupt_guard guard;
    batch_display display;
    std::vector<task> tasks = plan_tasks(o, b, display);
    probe_all(b, tasks, jobs, display, guard);

    if (o.dry_run) {
        display.clear();
        if (const int sig = guard.received())
            die_by_signal(sig);
        print_commands(b, tasks, o.overwrite);
        return b.failures.empty() ? 0 : 1;
    }

    size_t copied = 0;
    std::vector<task *> queue;
    for (auto &t : tasks) {
        if (t.media) {
            queue.push_back(&t);
            continue;
        }
        if (guard.received() != 0)
            break;
        try {
            copy_file(t);
            ++copied;
        } catch (const error &e) {
            fail(b, display, t, "failed " + shown(t.in) + ": " + e.what());
        }
    }
    // The longest first, so that no long file starts last and runs alone at the end.
    std::stable_sort(queue.begin(), queue.end(), [](const task *x, const task *y) {
        return x->info.duration > y->info.duration;
    });
    size_t converted = 0, left = queue.size();
    if (guard.received() == 0 && !queue.empty()) {
        converter c(b, queue, jobs, display);
        c.run(guard);
        converted = c.converted();
        left = c.left();
    }
    display.clear();

    std::string counts = std::to_string(converted) + " converted, " + std::to_string(b.skipped) +
                         " skipped, " + std::to_string(b.failures.size()) + " failed";
    if (o.copy_other)
        counts += ", " + std::to_string(copied) + " copied";
    const std::string took = clock_text(now() - started);
    if (const int sig = guard.received()) {
        std::fprintf(stderr,
                     "playback-profile: interrupted after %s: %s, %zu not converted; the same "
                     "command finishes the job\n",
                     took.c_str(), counts.c_str(), left);
        die_by_signal(sig);
    }
    for (const auto &f : b.failures)
        std::fprintf(stderr, "playback-profile: failed: %s\n", f.c_str());
    std::fprintf(stderr, "playback-profile: %s in %s\n", counts.c_str(), took.c_str());
    return b.failures.empty() ? 0 : 1;
}

} // namespace cli
