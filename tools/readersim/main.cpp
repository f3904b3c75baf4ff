// Serves a simulated AS3992 reader on a pseudo-terminal until interrupted.
//   readersim [--tags N] [--period-us MICROSECONDS]
// Prints the terminal's path; point the library at it with KESTAVI_COM<n>=<path>.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "readersim/as3992_reader.h"
#include "readersim/pty_line.h"

int main(int argc, char** argv) {
    size_t tags = 5;
    long periodUs = 5000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--tags") == 0)
            tags = std::strtoul(argv[i + 1], nullptr, 10);
        else if (std::strcmp(argv[i], "--period-us") == 0)
            periodUs = std::strtol(argv[i + 1], nullptr, 10);
        else {
            std::fprintf(stderr, "usage: %s [--tags N] [--period-us MICROSECONDS]\n", argv[0]);
            return 2;
        }
    }
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // the serving threads inherit the mask

    readersim::As3992Reader reader(readersim::TagPopulation::Demo(tags));
    reader.SetReportPeriod(std::chrono::microseconds(periodUs));
    readersim::PtyLine line(reader);
    std::printf("%s\n", line.path().c_str());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stop, &signal);
    return 0;
}
