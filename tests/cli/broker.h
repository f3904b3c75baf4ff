// A mosquitto broker of the test's own on a free 127.0.0.1 port, with its configuration in a
// temporary folder, and a subscriber that records what arrives.
#pragma once

#include <arpa/inet.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_port.h"

namespace quorvan::cli::test {

inline bool Accepts(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

inline int Shell(const std::string& command) {
    return std::system(command.c_str());
}

// A temporary folder, removed with what it holds.
class TempDir {
  public:
    TempDir() {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char path[] = "/tmp/quorvan-broker.XXXXXX";
        if (::mkdtemp(path) == nullptr) std::abort();
        path_ = path;
    }
    ~TempDir() { Shell("rm -rf '" + path_ + "'"); }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// A broker process whose configuration is written once, by the constructor, and which Start and
// Stop can then run repeatedly. Ports and folder stay the same over a restart, so clients
// reconnect to the same address and find their saved sessions. The folder must outlive this
// object, because the destructor stops the broker, which still writes there.
class Broker {
  public:
    struct Settings {
        bool passwords = false;           // user "quorvan", password "s3cret word"
        bool tls = false;                 // a second listener with a certificate the test made
        bool clientCertificates = false;  // the TLS listener asks for one (client.crt, .key)
        bool ipv6 = false;                // a third listener on ::1
        size_t maxPacketSize = 0;         // 0: the broker's default
        std::string acl;                  // the lines of an ACL file; empty: none
    };

    // The ports are chosen here but not held: the broker binds them in Start. A listener that is
    // not wanted has port 0. The configuration stream closes when the constructor ends, so the
    // file is complete before Start can run.
    Broker(const std::string& dir, Settings settings)
        : dir_(dir),
          port_(quorvan::testing::ClosedLoopbackPort()),
          tlsPort_(settings.tls ? quorvan::testing::ClosedLoopbackPort() : 0),
          ipv6Port_(settings.ipv6 ? quorvan::testing::ClosedLoopbackPort() : 0) {
        std::ofstream conf(dir_ + "/mosquitto.conf");
        // Started as root, the broker would switch to the user mosquitto, who cannot read the
        // test's folder.
        if (::geteuid() == 0) conf << "user root\n";
        // Persistence carries the kept sessions and their queued messages over a restart, and 0
        // removes the limit on queued messages, so a subscriber that is away does not lose the
        // later ones.
        conf << "persistence true\npersistence_location " << dir_ << "/\n"
             << "max_queued_messages 0\nlog_dest file " << dir_ << "/broker.log\n"
             << "listener " << port_ << " 127.0.0.1\n";
        if (settings.maxPacketSize > 0)
            conf << "max_packet_size " << settings.maxPacketSize << "\n";
        if (!settings.acl.empty()) {
            // The temporary stream closes at the end of this statement, so the ACL is on disk
            // before the broker reads it.
            std::ofstream(dir_ + "/acl") << settings.acl;
            conf << "acl_file " << dir_ << "/acl\n";
        }
        if (settings.passwords) {
            // The password holds a blank, so it is quoted for the shell; -b takes it from the
            // command line and -c creates the file.
            Shell("mosquitto_passwd -b -c '" + dir_ + "/passwd' quorvan 's3cret word' 2>/dev/null");
            conf << "allow_anonymous false\npassword_file " << dir_ << "/passwd\n";
        } else {
            conf << "allow_anonymous true\n";
        }
        if (settings.tls) {
            MakeCertificates();
            // Certificate options belong to the listener named last before them, so these lines
            // must directly follow the TLS listener and come before the IPv6 one. The plain
            // listener stays without TLS for the subscriber.
            conf << "listener " << tlsPort_ << " 127.0.0.1\n"
                 << "cafile " << dir_ << "/ca.crt\ncertfile " << dir_ << "/server.crt\n"
                 << "keyfile " << dir_ << "/server.key\n";
            if (settings.clientCertificates) conf << "require_certificate true\n";
        }
        if (settings.ipv6) conf << "listener " << ipv6Port_ << " ::1\n";
    }
    ~Broker() { Stop(); }

    uint16_t port() const { return port_; }
    uint16_t tlsPort() const { return tlsPort_; }
    uint16_t ipv6Port() const { return ipv6Port_; }
    std::string CaFile() const { return dir_ + "/ca.crt"; }
    // A certificate and key the test's CA signed, for a client (with clientCertificates).
    std::string ClientCertificate() const { return dir_ + "/client.crt"; }
    std::string ClientKey() const { return dir_ + "/client.key"; }
    // A CA of its own that signed nothing the broker shows.
    std::string OtherCaFile() const { return dir_ + "/other-ca.crt"; }
    // What the broker wrote to its log so far.
    std::string Log() const {
        std::ifstream in(dir_ + "/broker.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Starts the broker and returns true once its plain port takes connections, or false when the
    // process ends early or 15 seconds pass. After a timeout pid_ stays set, so Stop still ends
    // the process.
    bool Start() {
        pid_ = ::fork();
        if (pid_ == 0) {
            // This is the child. The PATH is searched first, then /usr/sbin, which an ordinary
            // user's PATH may lack. If neither can be run, _exit leaves without running the exit
            // handlers copied from the test process.
            const std::string conf = dir_ + "/mosquitto.conf";
            ::execlp("mosquitto", "mosquitto", "-c", conf.c_str(), nullptr);
            ::execl("/usr/sbin/mosquitto", "mosquitto", "-c", conf.c_str(), nullptr);
            ::_exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < deadline) {
            if (Accepts(port_)) return true;
            // A broker that ended, for example over a port already taken, is noticed here instead
            // of after the full 15 seconds. It has now been reaped, so pid_ is cleared to keep
            // Stop from signalling a number that may be used again.
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Ends the broker as a service stop does; it saves its sessions first.
    void Stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    // Makes one CA that signs the server and client certificates, and a second CA that signs
    // neither. The order counts: signing needs the CA's key and the request to exist. -nodes
    // leaves the keys without a passphrase, so the broker can load them unattended.
    void MakeCertificates() {
        const std::string d = "'" + dir_ + "'";
        const std::string quiet = " >/dev/null 2>&1";
        Shell(
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
            " -subj /CN=quorvan-test-ca -keyout " +
            d + "/ca.key -out " + d + "/ca.crt" + quiet);
        Shell(
            "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
            " -subj /CN=127.0.0.1 -keyout " +
            d + "/server.key -out " + d + "/server.csr" + quiet);
        std::ofstream(dir_ + "/ext.cnf") << "subjectAltName=IP:127.0.0.1\n";
        Shell("openssl x509 -req -in " + d + "/server.csr -CA " + d + "/ca.crt -CAkey " + d +
              "/ca.key -CAcreateserial -days 2 -extfile " + d + "/ext.cnf -out " + d +
              "/server.crt" + quiet);
        Shell(
            "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
            " -subj /CN=quorvan-test-client -keyout " +
            d + "/client.key -out " + d + "/client.csr" + quiet);
        Shell("openssl x509 -req -in " + d + "/client.csr -CA " + d + "/ca.crt -CAkey " + d +
              "/ca.key -CAcreateserial -days 2 -out " + d + "/client.crt" + quiet);
        Shell(
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
            " -subj /CN=quorvan-other-ca -keyout " +
            d + "/other-ca.key -out " + d + "/other-ca.crt" + quiet);
    }

    std::string dir_;
    uint16_t port_;
    uint16_t tlsPort_;
    uint16_t ipv6Port_;
    pid_t pid_ = -1;
};

// Subscribes to a topic filter with QoS 1 on a session the broker keeps (so a broker restart
// loses nothing sent to it) and records every message.
class Subscriber {
  public:
    struct Message {
        std::string topic;
        std::string payload;
        bool retained;
    };

    // Starts connecting and returns at once; the network thread does the rest. A test that must
    // not miss the first messages calls WaitSubscribed before it starts the sender.
    Subscriber(uint16_t port, std::string filter, const char* user = nullptr,
               const char* password = nullptr)
        : filter_(std::move(filter)) {
        mosquitto_lib_init();
        // The id depends only on the process, so a second Subscriber in the same test takes up the
        // session of an earlier one, with its subscription and queued messages.
        const std::string id = "quorvan-test-sub-" + std::to_string(::getpid());
        // false asks the broker to keep the session after a disconnect; this is what the callbacks
        // get back as self.
        client_ = mosquitto_new(id.c_str(), false, this);
        if (user != nullptr) mosquitto_username_pw_set(client_, user, password);
        mosquitto_connect_callback_set(client_, [](mosquitto* m, void* self, int rc) {
            if (rc == 0) {
                // Subscribing in the connect callback repeats it after a reconnect too.
                mosquitto_subscribe(m, nullptr, static_cast<Subscriber*>(self)->filter_.c_str(), 1);
            }
        });
        mosquitto_subscribe_callback_set(client_, [](mosquitto*, void* self, int, int, const int*) {
            auto* s = static_cast<Subscriber*>(self);
            std::lock_guard lock(s->mutex_);
            s->subscribed_ = true;
            s->changed_.notify_all();
        });
        mosquitto_message_callback_set(
            client_, [](mosquitto*, void* self, const mosquitto_message* m) {
                auto* s = static_cast<Subscriber*>(self);
                std::lock_guard lock(s->mutex_);
                // libmosquitto frees the message after the callback, so topic and payload are
                // copied. The payload has no closing zero, hence the explicit length.
                s->messages_.push_back({m->topic,
                                        std::string(static_cast<const char*>(m->payload),
                                                    static_cast<size_t>(m->payloadlen)),
                                        m->retain});
                s->changed_.notify_all();
            });
        // Retries come at a steady one second instead of growing, so the subscriber is back soon
        // after a broker restart.
        mosquitto_reconnect_delay_set(client_, 1, 1, false);
        mosquitto_connect_async(client_, "127.0.0.1", port, 10);
        // The callbacks are set before this line because the thread may call them as soon as it
        // runs.
        mosquitto_loop_start(client_);
    }
    ~Subscriber() {
        // The thread must have ended before the client is destroyed, and before the mutex and the
        // list its callbacks use go away.
        mosquitto_disconnect(client_);
        mosquitto_loop_stop(client_, true);
        mosquitto_destroy(client_);
    }

    // The flag is not cleared on a lost connection, so this tells that a subscription was once
    // confirmed, not that it is live now.
    bool WaitSubscribed(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return subscribed_; });
    }
    // done runs with the mutex held, so it must not call Messages or the wait methods, which would
    // lock it again. It is first called at once, possibly with an empty list, so a condition that
    // uses back() must check for that. After a timeout the result is that of one last call.
    bool WaitFor(const std::function<bool(const std::vector<Message>&)>& done,
                 std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return done(messages_); });
    }
    std::vector<Message> Messages() {
        std::lock_guard lock(mutex_);
        return messages_;
    }

  private:
    std::string filter_;
    mosquitto* client_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool subscribed_ = false;
    std::vector<Message> messages_;
};

}  // namespace quorvan::cli::test
