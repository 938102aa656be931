// The pieces the transcode command is built from: finding and running ffmpeg and ffprobe as
// child processes (never through a shell), what ffprobe says of an input and the ffmpeg
// arguments made from it, the text rules of ffmpeg's filter graphs and of a POSIX shell, and
// the progress display. A folder as input makes it a batch (transcode_batch.h).
#ifndef QX_TOOLS_TRANSCODE_TRANSCODE_H
#define QX_TOOLS_TRANSCODE_TRANSCODE_H

#include "transcode/transcode_command.h"

#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace cli {

// The most ffmpeg processes a batch runs at once.
constexpr int k_max_children = 256;

// MARK: inputs and their arguments (transcode_plan.cpp)

struct audio_stream {
    int index = -1; // the stream's index in the file
    int channels = 0, rate = 0;
    std::string layout; // ffmpeg's name, e.g. "5.1(side)"; empty when unknown
    bool is_default = false;
    bool tagged = false; // holds descriptive tags (title, artist, ...), as Ogg and Opus do
};

struct media_info {
    std::vector<audio_stream> audio;
    int picture = -1;     // index of an attached picture (cover art); -1 for none
    bool video = false;   // a stream of moving pictures
    bool tagged = false;  // descriptive tags at file level, as FLAC, MP3 and MP4 keep them
    double duration = -1; // seconds; -1 when unknown
};

// The ffprobe command that probe_result reads.
std::vector<std::string> probe_command(const std::string &ffprobe, const std::string &in);
// What ffprobe found in `in` (its exit status and output); cli::error naming the input and
// ffprobe's last line when it could not read it.
media_info probe_result(const std::string &in, int status, const std::string &out,
                        const std::string &err);
media_info probe(const std::string &ffprobe, const std::string &in);

// The audio stream ffmpeg picks when nothing is mapped: a default stream first, then the
// most channels, then the first. m must have one.
const audio_stream &chosen_audio(const media_info &m);

// The ffmpeg to run, and the ffprobe that comes with it; cli::error when either is missing or,
// with need_lv2, when ffmpeg lacks the lv2 filter.
struct ffmpeg_tools {
    std::string ffmpeg, ffprobe;
};
ffmpeg_tools find_tools(const std::string &ffmpeg_option, bool need_lv2);

// The LV2_PATH assignment ffmpeg needs to find the equaliser's bundle (empty when it finds it
// anyway); cli::error when the bundle is nowhere.
std::vector<std::string> bundle_env();

// The equaliser settings of the command line, as the plugin's controls take them.
struct eq_plan {
    bool on = false;
    int preset = 1; // the plugin's band ports apply only under PS_custom (1)
    double gains[8] = {};
    double preamp = 0.0;
    bool auto_preamp = false;                  // measured at each input's rate
    std::map<int, double> auto_preamp_by_rate; // measured once per rate
};
// Applies --preset and --gain to the library's default equaliser and reads the result.
eq_plan plan_eq(const transcode_options &o);
// The filter that equalises the input's chosen audio stream; cli::error naming in when it
// has no audio or a channel count the equaliser lacks.
std::string eq_filter_for(eq_plan &p, const std::string &in, const media_info &m);

// A file name ffmpeg reads as a file: one starting with '-' would be an option, one with ':'
// a protocol.
std::string ffmpeg_file(const std::string &path);

// ffmpeg's arguments from the input to just before the output name. An input without video
// keeps its chosen audio stream and, where file_type holds one, its cover picture; its tags
// reach the output whether they sit on the file or on the audio stream. An input with video
// keeps what ffmpeg picks itself. one_thread holds the decoder and the encoder to a thread
// each (a fragment's own -threads comes later and wins).
std::vector<std::string> transcode_args(const std::string &in, const media_info &m,
                                        const std::string &fragment, const std::string &file_type,
                                        const std::string &filter, bool one_thread);

// MARK: text rules (ffmpeg_text.cpp)

// A word a POSIX shell reads back as the exact text: left bare when it holds only characters
// no shell treats specially, else in single quotes.
std::string shell_quote(const std::string &word);
// A command line for sh: env assignments (NAME=value, the value quoted), then the words.
std::string shell_command(const std::vector<std::string> &env,
                          const std::vector<std::string> &argv);

// A value inside a filter's option list, escaped for both levels an ffmpeg filter graph
// parses: the option list (':' separates options) and then the graph ('[]' ',' ';').
std::string filter_value(const std::string &value);

// The library's argument fragment ("-c:a aac -b:a 128000 ") as separate arguments.
std::vector<std::string> split_fragment(const std::string &fragment);

// MARK: child processes (ffmpeg_run.cpp)

// The program a name or path stands for, as execve needs it: a name without '/' is looked up
// in PATH. Empty when there is no such executable file.
std::string find_program(const std::string &name);

struct capture_result {
    int status = -1; // exit status, or 128 + signal
    std::string out, err;
};
// Run a program to its end and collect its output (for ffprobe and ffmpeg's listings).
capture_result capture(const std::vector<std::string> &argv);

struct progress_report {
    double out_seconds = -1; // media time written so far; -1 while unknown
    double speed = -1;       // media seconds per wall second; -1 while unknown
    bool end = false;
};

// While one lives, SIGINT, SIGTERM and SIGHUP no longer end the program: they are noted and
// passed on to the ffmpeg run_ffmpeg is running, which then stops. The owner cleans up and
// ends itself with die_by_signal(received()).
class interrupt_guard {
  public:
    interrupt_guard();
    ~interrupt_guard();
    interrupt_guard(const interrupt_guard &) = delete;
    interrupt_guard &operator=(const interrupt_guard &) = delete;
    int received() const; // the last such signal, or 0

  private:
    struct sigaction old_[3];
};

struct ffmpeg_result {
    int status = -1;        // ffmpeg's exit status, or 128 + the signal that ended it
    std::string error_tail; // ffmpeg's last lines on stderr
};

// Run ffmpeg with env added to this program's environment, its machine-readable progress on
// descriptor 3 (argv must carry "-progress pipe:3") handed to on_progress, which is no longer
// called once an interrupting signal came. ffmpeg dies with this program.
ffmpeg_result run_ffmpeg(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                         const std::function<void(const progress_report &)> &on_progress);

// Ends the program by the signal run_ffmpeg reported, as if it had not been caught.
[[noreturn]] void die_by_signal(int sig);

// A program run beside others and polled (a batch keeps several going): ffprobe with its
// standard output collected, or ffmpeg with its progress (argv carries "-progress pipe:3")
// and, when output_fd >= 0, that file as its descriptor 4. Interrupting signals reach it as
// they reach run_ffmpeg's. Destroyed while running, it is killed and waited for.
class child_process {
  public:
    enum kind { collect_output, ffmpeg_progress };
    child_process(const std::vector<std::string> &argv, const std::vector<std::string> &env, kind k,
                  int output_fd = -1);
    ~child_process();
    child_process(const child_process &) = delete;
    child_process &operator=(const child_process &) = delete;

    bool done() const;
    int status() const;                      // once done: exit status, or 128 + signal
    const std::string &output() const;       // collect_output: standard output so far
    std::string error_tail() const;          // the last lines of standard error
    const progress_report &progress() const; // ffmpeg_progress: the latest report

  private:
    friend void poll_children(const std::vector<child_process *> &children, int timeout_ms);
    struct state;
    std::unique_ptr<state> s_;
};

// Waits up to timeout_ms for any of the children to write or end and takes in what came; a
// child whose pipes have closed is waited for and then done.
void poll_children(const std::vector<child_process *> &children, int timeout_ms);

// MARK: progress display (transcode_progress.cpp)

// "1:02:03", or "2:03" under an hour.
std::string clock_text(double seconds);

// A bar on a terminal (percent of the duration, speed, time left), redrawn in place; plain
// lines at each tenth of the way when stderr is something else.
class progress_display {
  public:
    explicit progress_display(double duration_seconds);
    ~progress_display(); // clears the bar's line
    progress_display(const progress_display &) = delete;
    progress_display &operator=(const progress_display &) = delete;
    void update(const progress_report &r);

  private:
    double duration_;
    bool tty_;
    bool drawn_ = false;
    int last_step_ = -1;
};

} // namespace cli

#endif // QX_TOOLS_TRANSCODE_TRANSCODE_H
