// transcode with a folder as input: every media file of the tree converted to the same place
// under the output folder, several ffmpeg processes at once, and one display of how far the
// whole batch has come.
#ifndef QX_TOOLS_TRANSCODE_TRANSCODE_BATCH_H
#define QX_TOOLS_TRANSCODE_TRANSCODE_BATCH_H

#include "transcode/transcode.h"

#include <string>
#include <vector>

namespace cli {

// Converts the tree under o.in into o.out; 0 when every file was converted, copied or skipped,
// 1 when any failed (each is reported as it fails, and named again before the summary).
// cli::error for what stops the batch before it starts (a bad profile, two inputs meeting at
// one output); an interrupting signal ends the program by that signal once every running
// ffmpeg has stopped, leaving only complete outputs.
int run_transcode_batch(const transcode_options &o);

// MARK: progress display (batch_progress.cpp)

// The batch's progress on standard error. On a terminal: one status line (files done of the
// total, media time done of the total, the time left) and a line for each file in flight,
// redrawn in place, with messages printed above it. Elsewhere: the messages, and a line for
// each file done.
class batch_display {
  public:
    struct in_flight {
        std::string name;
        double fraction; // 0..1, or -1 when unknown
    };

    batch_display();
    ~batch_display(); // clears what it drew
    batch_display(const batch_display &) = delete;
    batch_display &operator=(const batch_display &) = delete;

    bool on_terminal() const { return tty_; }
    // Reading the inputs with ffprobe: a count on a terminal, nothing elsewhere.
    void probing(size_t done, size_t total);
    // The conversion: files and media seconds done of their totals; elapsed wall seconds.
    void converting(size_t files_done, size_t files_total, double seconds_done,
                    double seconds_total, double elapsed, const std::vector<in_flight> &running);
    // A file finished: a line of its own when stderr is not a terminal.
    void finished(const std::string &what);
    // Lines printed as they are, above the display.
    void message(const std::string &lines);
    void clear();

  private:
    void draw(const std::vector<std::string> &lines, bool force);

    bool tty_;
    size_t drawn_ = 0; // lines on screen
    double last_draw_ = -1;
    std::vector<std::string> last_lines_;
    std::vector<std::string> flight_; // the names in flight when last drawn
    std::string status_;              // the status line's text, for the plain lines
};

} // namespace cli

#endif // QX_TOOLS_TRANSCODE_TRANSCODE_BATCH_H
