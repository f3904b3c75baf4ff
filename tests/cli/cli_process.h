// quorvan-cli run as a child process with its standard output and error captured, as a script
// runs it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace quorvan::cli::test {

// In a forked child: becomes quorvan-cli with args (exit 127 when it cannot).
[[noreturn]] inline void ExecCli(const std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>(QUORVAN_CLI_PATH)};
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(QUORVAN_CLI_PATH, argv.data());
    ::_exit(127);
}

struct CliResult {
    int exitCode = -1;  // -1: ended by a signal (see signal)
    int signal = 0;
    std::string out;
    std::string err;
};

class CliProcess {
  public:
    // Starts quorvan-cli with the arguments; `env` entries ("NAME=value") are added to the
    // environment. With dropRights the child runs as uid/gid 65534. With stdoutFile its standard
    // output goes to that file (opened for appending) instead of a pipe.
    explicit CliProcess(const std::vector<std::string>& args,
                        const std::vector<std::string>& env = {}, bool dropRights = false,
                        const std::string& stdoutFile = "") {
        int out[2];
        int err[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) std::abort();
        pid_ = ::fork();
        if (pid_ == 0) {
            if (stdoutFile.empty()) {
                ::dup2(out[1], STDOUT_FILENO);
            } else {
                const int file = ::open(stdoutFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
                if (file < 0) ::_exit(125);
                ::dup2(file, STDOUT_FILENO);
            }
            ::dup2(err[1], STDERR_FILENO);
            const int null = ::open("/dev/null", O_RDONLY);
            ::dup2(null, STDIN_FILENO);
            for (const auto& entry : env)
                ::putenv(const_cast<char*>(entry.c_str()));
            if (dropRights && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(126);
            ExecCli(args);
        }
        ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~CliProcess() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
        if (err_ >= 0) ::close(err_);
    }
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    pid_t pid() const { return pid_; }
    const std::string& out() const { return result_.out; }
    const std::string& err() const { return result_.err; }

    // Reads what the child wrote until `done` holds or the time is up; false on time-out.
    bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            if (!Pump(std::min<int>(static_cast<int>(left.count()), 100))) {
                return done();  // both streams closed
            }
        }
        return true;
    }
    size_t OutLines() const {
        size_t n = 0;
        for (char c : result_.out)
            n += c == '\n';
        return n;
    }
    void Signal(int signal) { ::kill(pid_, signal); }
    // Closes the reading end of standard output, as `| head` does when it has enough.
    void CloseOut() {
        if (out_ >= 0) ::close(out_);
        out_ = -1;
    }

    // Collects everything until the child ends (killing it after the time-out) and reaps it.
    CliResult Finish(std::chrono::milliseconds timeout = std::chrono::milliseconds(60000)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline && Pump(100)) {
        }
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        reaped_ = true;
        while (Pump(0)) {
        }
        if (WIFEXITED(status)) result_.exitCode = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) result_.signal = WTERMSIG(status);
        return result_;
    }

  private:
    // False once both streams are closed.
    bool Pump(int timeoutMs) {
        pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        int open = 0;
        for (auto& f : fds)
            open += f.fd >= 0;
        if (open == 0) return false;
        if (::poll(fds, 2, timeoutMs) <= 0) return true;
        std::string* sinks[2] = {&result_.out, &result_.err};
        int* owners[2] = {&out_, &err_};
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[65536];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else {
                ::close(*owners[i]);
                *owners[i] = -1;
            }
        }
        return true;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    bool reaped_ = false;
    CliResult result_;
};

inline CliResult RunCli(const std::vector<std::string>& args,
                        const std::vector<std::string>& env = {}, bool dropRights = false,
                        const std::string& stdoutFile = "") {
    CliProcess process(args, env, dropRights, stdoutFile);
    return process.Finish();
}

// The lines of a text, without their line ends.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

}  // namespace quorvan::cli::test
