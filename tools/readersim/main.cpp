// Serves a simulated reader until interrupted.
//   readersim [--r2000 | --tcp | --dial PORT] [--tags N] [--period-us MICROSECONDS]
// Default: an AS3992 reader on a pseudo-terminal; prints its path (point the library at it with
// KESTAVI_COM<n>=<path>). --r2000: an R2000 reader on a pseudo-terminal. --tcp: an AS3992 reader
// listening on 127.0.0.1; prints the address. --dial: an AS3992 reader connecting to a host's
// service on 127.0.0.1:PORT.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "readersim/as3992_reader.h"
#include "readersim/indy_reader.h"
#include "readersim/pty_line.h"
#include "readersim/tcp_line.h"

namespace {

int Usage(const char* program) {
    std::fprintf(
        stderr, "usage: %s [--r2000 | --tcp | --dial PORT] [--tags N] [--period-us MICROSECONDS]\n",
        program);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    enum class Role { kPty, kR2000, kTcpListen, kTcpDial } role = Role::kPty;
    size_t tags = 5;
    long periodUs = 5000;
    long dialPort = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const bool hasValue = i + 1 < argc;
        if (option == "--r2000")
            role = Role::kR2000;
        else if (option == "--tcp")
            role = Role::kTcpListen;
        else if (option == "--dial" && hasValue)
            role = Role::kTcpDial, dialPort = std::strtol(argv[++i], nullptr, 10);
        else if (option == "--tags" && hasValue)
            tags = std::strtoul(argv[++i], nullptr, 10);
        else if (option == "--period-us" && hasValue)
            periodUs = std::strtol(argv[++i], nullptr, 10);
        else
            return Usage(argv[0]);
    }
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // the serving threads inherit the mask

    const auto population = readersim::TagPopulation::Demo(tags);
    readersim::As3992Reader as3992(population);
    as3992.SetReportPeriod(std::chrono::microseconds(periodUs));
    readersim::IndyReader r2000(population);
    std::unique_ptr<readersim::PtyLine> pty;
    std::unique_ptr<readersim::TcpLine> tcp;
    try {
        switch (role) {
            case Role::kPty:
                pty = std::make_unique<readersim::PtyLine>(as3992);
                std::printf("%s\n", pty->path().c_str());
                break;
            case Role::kR2000:
                pty = std::make_unique<readersim::PtyLine>(r2000);
                std::printf("%s\n", pty->path().c_str());
                break;
            case Role::kTcpListen:
                as3992.SetTcpReports(true);
                tcp = readersim::TcpLine::Listen(as3992);
                std::printf("127.0.0.1:%u\n", tcp->port());
                break;
            case Role::kTcpDial:
                as3992.SetTcpReports(true);
                tcp = readersim::TcpLine::Dial(as3992, static_cast<uint16_t>(dialPort));
                std::printf("connected to 127.0.0.1:%ld\n", dialPort);
                break;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stop, &signal);
    return 0;
}
