// Serves a simulated reader until interrupted; --help tells the options.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "readersim/as3992_reader.h"
#include "readersim/indy_reader.h"
#include "readersim/pty_line.h"
#include "readersim/tcp_dialer.h"
#include "readersim/tcp_line.h"

namespace {

// The text doubles as the printf format that Usage passes on, with the program name as its one
// argument. A literal percent sign added here has to be written twice, and a second conversion
// would need an argument of its own.
constexpr const char* kHelp =
    "usage: %s [ROLE] [OPTIONS]\n"
    "Serves a simulated reader until interrupted.\n"
    "\n"
    "Role (default: an AS3992 reader on a pseudo-terminal; its path is printed, point the\n"
    "library at it with KESTAVI_COM<n>=<path>):\n"
    "  --r2000                an R2000 reader on a pseudo-terminal\n"
    "  --tcp                  an AS3992 reader listening on 127.0.0.1; the address is printed\n"
    "  --port N               with --tcp: listen on port N (default: a free port)\n"
    "  --dial PORT            an AS3992 reader that keeps calling a service on 127.0.0.1:PORT\n"
    "\n"
    "Tags:\n"
    "  --tags N               N tags in the field (default 5)\n"
    "  --period-us US         pause between continuous inventory rounds (default 5000)\n"
    "  --pause MS             fall silent MS now and then, longer than a host waits: after\n"
    "                         every --pause-every rounds (AS3992) or before every\n"
    "                         --pause-every-th inventory (R2000)\n"
    "  --pause-every N        (default 20; 0: never)\n"
    "  --locate               add the locate tag AD-00-10-CA-7E-00-00-00-00-00-00-01, whose\n"
    "                         signal rises and falls as if walked up to and away from\n"
    "  --locate-period MS     one walk there and back takes MS (default 15000)\n"
    "  --encode               an encoding station's field instead: empty, one fresh tag (now\n"
    "                         and then two) with its own TID and a factory EPC, empty, ...\n"
    "  --dwell MS             with --encode: a tag stays MS in the field (default 3000)\n"
    "  --gap MS               with --encode: the field stays empty MS between tags (default 1500)\n"
    "  --pairs SHARE          with --encode: share of placements with two tags (default 0.15)\n"
    "  --shared-epc           with --encode: every tag has the same factory EPC E2-00-...-00\n"
    "  --seed N               with --encode: which tags come and which come in pairs (default 1)\n"
    "  --write-faults SHARE   writes to EPC memory fail in SHARE of cases (0 to 1)\n"
    "  --write-fault KIND     error: the write reports a failure, part of it done (default);\n"
    "                         wrong-data: it reports success but one bit is wrong\n"
    "  --fault-seed N         which writes fail (default 1)\n"
    "\n"
    "Outages (times in milliseconds):\n"
    "  --drop-after MS        with --tcp or --dial: the reader goes away after MS up (--tcp:\n"
    "                         the connection is reset and the port refuses connections;\n"
    "                         --dial: the link is reset and no calls are made), comes back\n"
    "                         after --drop-for, and so on\n"
    "  --drop-for MS          how long it stays away (default 3000)\n"
    "  --vanish-after MS      on a pseudo-terminal: the line vanishes after MS (the host's\n"
    "                         reads fail), a new one appears after --vanish-for, and so on;\n"
    "                         a symbolic link that always names the current line is printed\n"
    "                         instead of the line's own path\n"
    "  --vanish-for MS        how long it stays away (default 3000)\n"
    "  --help                 this text\n";

// Returns the exit status for main to hand on: 0 with the text on stdout when help was asked for,
// 2 with the text on stderr for a bad command line, so a script reading the address from stdout
// gets no help text in its place.
int Usage(const char* program, bool asked) {
    std::fprintf(asked ? stdout : stderr, kHelp, program);
    return asked ? 0 : 2;
}

// Reads as many leading decimal digits as there are: "250ms" gives 250, and text that starts with
// no number gives 0, which for --vanish-after is the same as leaving the option out.
std::chrono::milliseconds Ms(const char* text) {
    return std::chrono::milliseconds(std::strtol(text, nullptr, 10));
}

}  // namespace

int main(int argc, char** argv) {
    using std::chrono::milliseconds;
    // The last role option on the command line wins. kPty and kR2000 both end up on a
    // pseudo-terminal and differ only in the device that is attached to it.
    enum class Role { kPty, kR2000, kTcpListen, kTcpDial } role = Role::kPty;
    size_t tags = 5;
    long periodUs = 5000;
    long port = 0;
    bool locate = false;
    milliseconds locatePeriod = readersim::kLocatePeriod;
    bool encode = false;
    readersim::EncodeScript script;
    readersim::WriteFaults writeFaults;
    milliseconds pause{0};
    size_t pauseEvery = 20;
    readersim::OutagePlan drops{milliseconds(0), milliseconds(3000)};
    readersim::OutagePlan vanishes{milliseconds(0), milliseconds(3000)};
    // Options without a value are tested first, so what falls through needs the argument behind
    // it. With "--tcp --port 5000" the first pass sets the role, and the second takes 5000 along
    // and moves i past it.
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const bool hasValue = i + 1 < argc;
        const char* value = hasValue ? argv[i + 1] : "";
        if (option == "--help") return Usage(argv[0], true);
        if (option == "--r2000") {
            role = Role::kR2000;
        } else if (option == "--tcp") {
            role = Role::kTcpListen;
        } else if (option == "--locate") {
            locate = true;
        } else if (option == "--encode") {
            encode = true;
        } else if (option == "--shared-epc") {
            script.sharedFactoryEpc = true;
        } else if (!hasValue) {
            // Reached by a value option that comes last without its value, and also by an unknown
            // option in last place.
            return Usage(argv[0], false);
        } else {
            ++i;
            // The comma makes both assignments one statement under the if. --dial and --port write
            // the same variable, so the later of the two decides the port. A --write-fault with
            // any other kind matches no branch and ends in Usage.
            if (option == "--dial")
                role = Role::kTcpDial, port = std::strtol(value, nullptr, 10);
            else if (option == "--port")
                port = std::strtol(value, nullptr, 10);
            else if (option == "--tags")
                tags = std::strtoul(value, nullptr, 10);
            else if (option == "--period-us")
                periodUs = std::strtol(value, nullptr, 10);
            else if (option == "--pause")
                pause = Ms(value);
            else if (option == "--pause-every")
                pauseEvery = std::strtoul(value, nullptr, 10);
            else if (option == "--locate-period")
                locatePeriod = Ms(value);
            else if (option == "--dwell")
                script.dwell = Ms(value);
            else if (option == "--gap")
                script.gap = Ms(value);
            else if (option == "--pairs")
                script.pairShare = std::strtod(value, nullptr);
            else if (option == "--seed")
                script.seed = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
            else if (option == "--write-faults")
                writeFaults.share = std::strtod(value, nullptr);
            else if (option == "--write-fault" && std::strcmp(value, "error") == 0)
                writeFaults.kind = readersim::WriteFault::kError;
            else if (option == "--write-fault" && std::strcmp(value, "wrong-data") == 0)
                writeFaults.kind = readersim::WriteFault::kWrongData;
            else if (option == "--fault-seed")
                writeFaults.seed = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
            else if (option == "--drop-after")
                drops.after = Ms(value);
            else if (option == "--drop-for")
                drops.downFor = Ms(value);
            else if (option == "--vanish-after")
                vanishes.after = Ms(value);
            else if (option == "--vanish-for")
                vanishes.downFor = Ms(value);
            else
                return Usage(argv[0], false);
        }
    }
    // sigwait at the end collects these two signals, which must be blocked in every thread for
    // that; otherwise their default action would end the process without running the destructors.
    // Hence the mask is set before any line below starts its threads.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // the serving threads inherit the mask

    // The population is finished before the readers are built: the AS3992 reader takes it by
    // value, so tags or faults set here afterwards would not reach it.
    auto population = readersim::TagPopulation::Demo(tags);
    if (locate)
        population.Place(readersim::MakeLocateTag(std::chrono::steady_clock::now(), locatePeriod));
    if (encode) {
        // Taken only now, so the script's time runs from the moment the field is set up and not
        // from program start.
        script.start = std::chrono::steady_clock::now();
        population.SetEncodeScript(script);
    }
    population.SetWriteFaults(writeFaults);
    // Both readers exist in every role, but only one gets a line. They are declared before the
    // line pointers because locals are destroyed in reverse order: the line has to go first, while
    // the device it refers to is still there.
    readersim::As3992Reader as3992(population);
    as3992.SetReportPeriod(std::chrono::microseconds(periodUs));
    as3992.SetPauses(pause, pauseEvery);
    readersim::IndyReader r2000(population);
    r2000.SetPauses(pause, pauseEvery);
    std::unique_ptr<readersim::PtyLine> pty;
    std::unique_ptr<readersim::TcpLine> tcp;
    std::unique_ptr<readersim::TcpDialer> dialer;
    try {
        switch (role) {
            case Role::kPty:
            case Role::kR2000:
                // The cast gives both branches of the conditional the type Device&; the two reader
                // classes have no common type that the compiler would find by itself.
                pty = std::make_unique<readersim::PtyLine>(
                    role == Role::kPty ? static_cast<readersim::Device&>(as3992) : r2000);
                if (vanishes.after.count() > 0) {
                    std::printf("%s\n", pty->StablePath().c_str());
                    pty->SetOutages(vanishes);
                } else {
                    std::printf("%s\n", pty->path().c_str());
                }
                break;
            case Role::kTcpListen:
                // Set before Listen, since a host may connect and start an inventory as soon as
                // the port is open, and its first report must already have the TCP entry size.
                as3992.SetTcpReports(true);
                tcp = readersim::TcpLine::Listen(as3992, static_cast<uint16_t>(port));
                tcp->SetOutages(drops);
                // Asks the line for its port instead of printing the option, because with port 0
                // the system has picked one.
                std::printf("127.0.0.1:%u\n", tcp->port());
                break;
            case Role::kTcpDial:
                as3992.SetTcpReports(true);
                // The dialer starts calling in its constructor, so the report format is set before
                // it. A service that does not answer yet is no error here: the dialer keeps
                // trying.
                dialer =
                    std::make_unique<readersim::TcpDialer>(as3992, static_cast<uint16_t>(port));
                dialer->SetOutages(drops);
                std::printf("calling 127.0.0.1:%ld\n", port);
                break;
        }
    } catch (const std::exception& e) {
        // A line that cannot be set up, such as a port that cannot be had, ends here with status
        // 1, distinct from the 2 of a bad command line.
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    // Stdout is fully buffered when it goes to a pipe, and the process now sleeps until a signal.
    // Without the flush a script waiting for the address would not see it.
    std::fflush(stdout);
    int signal = 0;
    // Blocks until one of the two signals is pending and takes it. Returning from main then
    // destroys the line first and the readers after it.
    sigwait(&stop, &signal);
    return 0;
}
