// The host programs a test starts: each in a process group of its own with its output in files,
// every wait bounded, and every one stopped by its id (its group) when the test ends, whether the
// test passed, failed or stopped at a failed assertion. A child is also killed when the test
// process dies (PR_SET_PDEATHSIG), so a test killed by CTest's timeout leaves no daemon behind.
#ifndef QX_TESTS_HOSTS_PROCESSES_H
#define QX_TESTS_HOSTS_PROCESSES_H

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace hosts {

namespace fs = std::filesystem;

// What to start: the program and its arguments, where, with which variables added to the
// test's environment, and under which name its output lands (dir/NAME.out, dir/NAME.err).
struct launch {
    std::vector<std::string> argv;
    fs::path dir;
    std::string name;
    std::map<std::string, std::string> env;
    bool stdin_pipe = false;   // else standard input reads /dev/null
    bool loads_plugin = false; // gets the sanitizer runtime preloaded in a sanitizer build
};

class child {
  public:
    explicit child(const launch &l);
    ~child();
    child(const child &) = delete;
    child &operator=(const child &) = delete;

    pid_t pid() const { return pid_; }
    // Whether it still runs; reaps it (and keeps its status) once it has ended.
    bool running();
    // Waits up to seconds for it to end: true with its status (128 + signal when killed).
    bool wait(double seconds, int *status = nullptr);
    // Sends sig to its group, waits up to seconds, then kills the group and reaps it. Returns
    // the status it ended with.
    int stop(int sig = 15, double seconds = 5.0);
    void write_stdin(const std::string &text);
    void close_stdin();

    std::string out() const;
    std::string err() const;

  private:
    pid_t pid_ = -1;
    int stdin_fd_ = -1;
    bool reaped_ = false;
    int status_ = -1;
    fs::path out_, err_;
};

struct result {
    int status = -1; // -1: still running when the time ran out (then killed)
    std::string out, err;
};

// Runs a program to its end, at most seconds long.
result run(const launch &l, double seconds = 30.0);

// Polls ready() every 20 ms for up to seconds; true once it holds.
template <class F> bool poll_until(double seconds, F ready);
void sleep_for(double seconds);

std::string read_text(const fs::path &p);
void write_text(const fs::path &p, const std::string &text);
// An empty folder for the running test, named after it, under the build tree.
fs::path fresh_dir();
// The name of the first of these programs (name, where the build found it) that is not
// installed, or "" when all are: the test then skips, naming it.
std::string missing(const std::vector<std::pair<std::string, std::string>> &programs);

// A word as a shell user types it: in single quotes when it holds characters a shell treats
// specially.
std::string shell_word(const std::string &word);
// The line a shell user types to run argv, the program by its name. Tests check the
// documentation prints exactly the commands they run.
std::string shell_line(const std::vector<std::string> &argv);

template <class F> bool poll_until(double seconds, F ready) {
    for (double waited = 0; waited < seconds; waited += 0.02) {
        if (ready())
            return true;
        sleep_for(0.02);
    }
    return ready();
}

} // namespace hosts

#endif // QX_TESTS_HOSTS_PROCESSES_H
