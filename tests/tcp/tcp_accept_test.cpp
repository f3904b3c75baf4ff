// The service's accept thread when the process runs out of descriptors: run in a child process,
// whose descriptor limit the test can exhaust without harm to anything else.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "kestavi/kestavi.h"
#include "raw_peer.h"
#include "tcp_support.h"

namespace {

std::atomic<int> g_connected{0};
void CountConnected(NotifyInfo info) {
    if (info.serverConnected == 1) g_connected++;
}

// Exit codes of the child, for the message.
enum : int { kServed = 0, kNoStart = 10, kNoSocket, kNotServed, kStopHung };

int ServeThroughAShortage(uint16_t port) {
    as3992Tcp_SetNotifyCallBack(CountConnected);
    TcpEndpoint service{"127.0.0.1", port};
    if (as3992Tcp_StartService(&service) != 1) return kNoStart;
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (client < 0) return kNoSocket;
    // Every descriptor taken: the accept fails with EMFILE.
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = 64;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    std::vector<int> taken;
    for (int fd; (fd = ::dup(client)) >= 0;)
        taken.push_back(fd);
    sockaddr_in address = Loopback(port);
    ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
    std::this_thread::sleep_for(500ms);
    for (int fd : taken)
        ::close(fd);
    const auto start = Clock::now();
    while (g_connected == 0 && Clock::now() - start < 5s)
        std::this_thread::sleep_for(10ms);
    if (g_connected == 0) return kNotServed;
    const auto stopStart = Clock::now();
    as3992Tcp_StopService();
    if (Clock::now() - stopStart > 3s) return kStopHung;
    return kServed;
}

TEST(AcceptThread, ServesAgainAfterRunningOutOfDescriptors) {
    const uint16_t port = FreeLoopbackPort();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(ServeThroughAShortage(port));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kServed)
        << "10 no start, 11 no socket, 12 the reader was never served, 13 the stop hung";
}

}  // namespace
