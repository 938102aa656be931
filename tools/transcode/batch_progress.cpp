// How far a batch transcode has come: on a terminal a block of lines redrawn in place (the
// whole batch, then each file in flight), cut to the terminal's width so that no line wraps
// and the redraw stays in place; elsewhere one line per file done, for logs and pipes.
#include "transcode/transcode_batch.h"

#include <cstdio>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

namespace cli {

namespace {

double now() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

size_t terminal_width() {
    struct winsize ws {};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
        return ws.ws_col;
    return 80;
}

// Characters, counting a UTF-8 sequence as one: near enough to columns for file names.
size_t characters(const std::string &s) {
    size_t n = 0;
    for (const char c : s)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// The line cut to width characters, its end kept (a path's end names the file).
std::string fit(const std::string &line, size_t width) {
    if (characters(line) <= width)
        return line;
    size_t start = line.size(), kept = 0;
    while (start > 0 && kept + 3 < width) {
        --start;
        kept += (static_cast<unsigned char>(line[start]) & 0xC0) != 0x80;
    }
    while (start < line.size() && (static_cast<unsigned char>(line[start]) & 0xC0) == 0x80)
        ++start;
    return "..." + line.substr(start);
}

} // namespace

batch_display::batch_display() : tty_(isatty(STDERR_FILENO) != 0) {}

batch_display::~batch_display() { clear(); }

void batch_display::clear() {
    if (drawn_ == 0)
        return;
    std::string erase = "\r\033[K";
    for (size_t i = 1; i < drawn_; ++i)
        erase += "\033[A\r\033[K";
    std::fputs(erase.c_str(), stderr);
    std::fflush(stderr);
    drawn_ = 0;
}

void batch_display::draw(const std::vector<std::string> &lines, bool force) {
    // A few redraws a second are enough to read and cheap on a slow terminal.
    const double t = now();
    if (!force && last_draw_ >= 0 && (t - last_draw_ < 0.2 || lines == last_lines_))
        return;
    last_lines_ = lines;
    last_draw_ = t;
    const size_t width = terminal_width() - 1;
    clear();
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i)
        text += (i ? "\n" : "") + fit(lines[i], width);
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    drawn_ = lines.size();
}

void batch_display::probing(size_t done, size_t total) {
    if (tty_)
        draw({"playback-profile: reading " + std::to_string(done) + "/" + std::to_string(total) +
              " files"},
             done == 0);
}

void batch_display::converting(size_t files_done, size_t files_total, double seconds_done,
                               double seconds_total, double elapsed,
                               const std::vector<in_flight> &running) {
    std::string left;
    // The media time still to come at the pace so far; files without a known duration count
    // for nothing.
    // The first seconds say little of the pace: ffmpeg reports twice a second.
    if (seconds_done > 0 && seconds_total > seconds_done && elapsed >= 3)
        left = ", " + clock_text((seconds_total - seconds_done) * elapsed / seconds_done) + " left";
    status_ = std::to_string(files_done) + "/" + std::to_string(files_total) + " files, " +
              clock_text(seconds_done) + " of " + clock_text(seconds_total) + left;
    if (!tty_)
        return;
    std::vector<std::string> lines = {"playback-profile: transcode " + status_};
    // A file starting or ending shows at once; progress within files a few times a second.
    std::vector<std::string> names;
    for (const auto &r : running)
        names.push_back(r.name);
    const bool changed = names != flight_;
    flight_ = names;
    for (const auto &r : running) {
        char percent[16] = "  ...";
        if (r.fraction >= 0)
            std::snprintf(percent, sizeof percent, "%4d%%", static_cast<int>(r.fraction * 100));
        lines.push_back(std::string(percent) + " " + r.name);
    }
    draw(lines, changed);
}

void batch_display::finished(const std::string &what) {
    if (!tty_)
        std::fprintf(stderr, "playback-profile: %s (%s)\n", what.c_str(), status_.c_str());
}

void batch_display::message(const std::string &lines) {
    const size_t was = drawn_;
    clear();
    std::fputs(lines.c_str(), stderr);
    std::fflush(stderr);
    if (was > 0)
        last_draw_ = -1; // redrawn with the next report
}

} // namespace cli
