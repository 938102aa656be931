#include "processes.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char **environ;

namespace hosts {

// MARK: child processes

namespace {

// The test's environment with l.env laid over it, built before fork so the child only execs.
std::vector<std::string> environment(const launch &l) {
    std::map<std::string, std::string> env;
    for (char **e = environ; *e; ++e) {
        const char *eq = std::strchr(*e, '=');
        if (eq)
            env[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
    }
    // In a sanitizer build the module carries the sanitizer runtime, which an uninstrumented host
    // must load first; the host's own leaks are not ours to report.
    if (l.loads_plugin && *QX_HOST_PRELOAD) {
        env["LD_PRELOAD"] = QX_HOST_PRELOAD;
        env["ASAN_OPTIONS"] = "detect_leaks=0:halt_on_error=1:abort_on_error=1";
    }
    for (const auto &[k, v] : l.env)
        env[k] = v;
    std::vector<std::string> out;
    for (const auto &[k, v] : env)
        out.push_back(k + "=" + v);
    return out;
}

std::vector<char *> pointers(std::vector<std::string> &words) {
    std::vector<char *> p;
    for (auto &w : words)
        p.push_back(w.data());
    p.push_back(nullptr);
    return p;
}

} // namespace

child::child(const launch &l) : out_(l.dir / (l.name + ".out")), err_(l.dir / (l.name + ".err")) {
    std::vector<std::string> args = l.argv, env = environment(l);
    std::vector<char *> argv = pointers(args), envp = pointers(env);
    int in[2] = {-1, -1};
    if (l.stdin_pipe && pipe2(in, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return;
    }
    if (l.stdin_pipe) // a host that ended early must not take the test down with SIGPIPE
        signal(SIGPIPE, SIG_IGN);
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        signal(SIGPIPE, SIG_DFL); // an ignored signal would stay ignored across exec
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) // the test died before the line above
            _exit(125);
        const int o = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int i = l.stdin_pipe ? in[0] : open("/dev/null", O_RDONLY);
        if (o < 0 || e < 0 || i < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 || dup2(i, 0) < 0 ||
            chdir(l.dir.c_str()) != 0)
            _exit(126);
        for (const int fd : {o, e, i})
            if (fd > 2)
                close(fd);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    if (pid_ < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return;
    }
    setpgid(pid_, pid_); // also here: whichever of the two runs first
    if (l.stdin_pipe) {
        close(in[0]);
        stdin_fd_ = in[1];
    }
}

child::~child() {
    if (pid_ > 0)
        stop(SIGKILL, 5.0);
    close_stdin();
}

bool child::running() {
    if (pid_ <= 0 || reaped_)
        return false;
    // Look without reaping: while the leader is an unreaped zombie its id cannot be reused, so
    // the group kill below reaches only what it left behind.
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == 0)
        return true;
    kill(-pid_, SIGKILL);
    int status = 0;
    const pid_t r = waitpid(pid_, &status, 0);
    reaped_ = true;
    status_ = r < 0 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
}

bool child::wait(double seconds, int *status) {
    const bool ended = poll_until(seconds, [&] { return !running(); });
    if (ended && status)
        *status = status_;
    return ended;
}

int child::stop(int sig, double seconds) {
    if (pid_ <= 0)
        return -1;
    if (running()) {
        kill(-pid_, sig);
        if (!wait(seconds)) {
            kill(-pid_, SIGKILL);
            wait(5.0);
        }
    }
    return status_;
}

void child::write_stdin(const std::string &text) {
    if (stdin_fd_ >= 0 &&
        ::write(stdin_fd_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        ADD_FAILURE() << "writing to pid " << pid_ << ": " << std::strerror(errno);
}

void child::close_stdin() {
    if (stdin_fd_ >= 0)
        close(stdin_fd_);
    stdin_fd_ = -1;
}

std::string child::out() const { return read_text(out_); }
std::string child::err() const { return read_text(err_); }

result run(const launch &l, double seconds) {
    child c(l);
    result r;
    if (!c.wait(seconds, &r.status)) {
        c.stop(SIGKILL);
        r.status = -1;
    }
    r.out = c.out();
    r.err = c.err();
    return r;
}

void sleep_for(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// MARK: files and names

std::string read_text(const fs::path &p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void write_text(const fs::path &p, const std::string &text) {
    std::ofstream f(p, std::ios::binary);
    f << text;
    ASSERT_TRUE(f.good()) << p;
}

fs::path fresh_dir() {
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    std::replace(name.begin(), name.end(), '/', '_');
    const fs::path dir = fs::path(QX_TEST_TMP) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::string missing(const std::vector<std::pair<std::string, std::string>> &programs) {
    for (const auto &[name, path] : programs)
        if (path.empty() || access(path.c_str(), X_OK) != 0)
            return name;
    return "";
}

std::string shell_word(const std::string &word) {
    const bool plain = !word.empty() &&
                       word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                              "0123456789_-+=./,:@%") == std::string::npos;
    return plain ? word : "'" + word + "'"; // no argument here holds a single quote
}

std::string shell_line(const std::vector<std::string> &argv) {
    std::string line;
    for (const auto &a : argv) {
        line += line.empty() ? fs::path(a).filename().string() : " " + shell_word(a);
    }
    return line;
}

} // namespace hosts
