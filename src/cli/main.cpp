// quorvan-cli: the reader on the command line. See README.md, "The command-line program".
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <thread>

#include "cli/app.h"
#include "cli/options.h"

namespace {

// The library and the drivers write trace lines to the process's standard output; the program's
// own output gets a stream of its own, and the process's standard output goes to standard error
// (--trace) or nowhere, so nothing but records ever reaches the output.
std::FILE* TakeStandardOutput(bool trace) {
    const int fd = ::dup(STDOUT_FILENO);
    if (fd < 0) return nullptr;
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    std::fflush(stdout);
    const int target = trace ? STDERR_FILENO : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (target >= 0) {
        ::dup2(target, STDOUT_FILENO);
        if (target != STDERR_FILENO) ::close(target);
    }
    return ::fdopen(fd, "w");
}

// SIGINT, SIGTERM and SIGHUP (the terminal or SSH session closed) are taken by one thread: the
// first asks the run to stop cleanly, a second ends the process at once.
void WatchSignals(const sigset_t& signals, quorvan::cli::StopControl& stop) {
    std::thread([signals, &stop] {
        int count = 0;
        while (true) {
            int signal = 0;
            if (::sigwait(&signals, &signal) != 0) continue;
            if (++count > 1) ::_exit(128 + signal);
            stop.RequestBySignal(signal);
        }
    }).detach();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace quorvan::cli;
    // Blocked before any thread starts, so every thread inherits the mask and only the watcher
    // takes them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // A closed pipe on the output ends the scan through the failed write instead.
    std::signal(SIGPIPE, SIG_IGN);

    const bool outputIsTerminal = ::isatty(STDOUT_FILENO) == 1;
    ParseResult parsed = ParseCommandLine(argc, argv, outputIsTerminal);
    if (!parsed.options) {
        std::FILE* stream = parsed.exitCode == kExitOk ? stdout : stderr;
        std::fprintf(stream, "%s\n", parsed.message.c_str());
        return parsed.exitCode;
    }
    const Options& options = *parsed.options;
    std::FILE* out = TakeStandardOutput(options.trace);
    if (out == nullptr) {
        std::perror("quorvan-cli: standard output");
        return kExitFailed;
    }
    static StopControl stop;
    WatchSignals(signals, stop);
    RunContext context;
    context.out = out;
    context.statusLine = ::isatty(STDERR_FILENO) == 1;
    context.outputIsTerminal = outputIsTerminal;
    context.stop = &stop;
    const int code = RunVerb(options, context);
    std::fflush(out);
    // Detached threads (the signal watcher) may still run: leave without destructors of statics
    // they could touch.
    std::fflush(stderr);
    ::_exit(code);
}
