// Publishes a reader's reads to an MQTT broker in numbered batches, with a retained status topic
// and a last will. While the broker is away the reads wait in memory, in order, up to a bound;
// past it the oldest are dropped and the next batch says how many. It speaks MQTT 5 and falls
// back to 3.1.1 for a broker that does not; a batch stays within the packet size an MQTT 5
// broker announces. Why the broker cannot be reached is said as soon as it is known.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

struct mosquitto;
struct mqtt5__property;
typedef struct mqtt5__property mosquitto_property;

namespace quorvan::cli {

struct MqttSettings {
    std::string host;
    uint16_t port = 1883;
    bool tls = false;
    std::string caFile;    // empty: the system's certificates
    std::string certFile;  // client certificate and key for mutual TLS; empty: none
    std::string keyFile;
    std::string prefix;
    std::string reader;  // topic level and "reader" field
    std::string user;
    std::optional<std::string> password;
    std::string clientId;  // empty: a random one
    int keepAliveSeconds = 10;
    int qos = 1;
    size_t maxBuffered = 100000;  // reads kept while the broker is away
    size_t batchReads = 500;
    size_t batchBytes = 65536;  // of a batch's payload; lowered to what the broker announces
    std::chrono::milliseconds batchInterval{100};
    std::chrono::milliseconds reconnectPause{1000};
    size_t maxInFlight = 10;  // batches sent and not yet acknowledged
    // Where notes for the operator go (standard error); called without the publisher's lock.
    std::function<void(const std::string&)> note;
};

class MqttPublisher {
  public:
    explicit MqttPublisher(MqttSettings settings);
    ~MqttPublisher();  // Stop, if not done
    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;

    // Starts connecting in the background (the broker may come later). False with *error when the
    // client cannot be set up (TLS files, a bad address).
    bool Start(std::string* error);

    // One read: a JSON object's text. Any thread.
    void Add(std::string read);
    // The status topic: "online" while the reader's link is up, "offline" when it is lost.
    void SetReaderOnline(bool online);

    // Set when the broker refused the connection (credentials, authorisation): the reason.
    std::optional<std::string> Refused() const;
    bool Connected() const;
    // Whether the broker took a connection at any time of the run.
    bool EverConnected() const;
    // Why the broker could not be reached or a batch not be delivered, the latest; empty: none.
    std::string LastProblem() const;
    // The run's id, which every batch carries beside its seq.
    const std::string& RunId() const { return runId_; }

    // Waits up to `timeout` until every read was acknowledged (QoS 1) or written (QoS 0), then
    // publishes "offline" and disconnects. Returns the reads never delivered (waiting or dropped
    // at this stop).
    size_t Stop(std::chrono::milliseconds timeout);

    // Figures for the summary.
    uint64_t PublishedReads() const;
    uint64_t DroppedReads() const;

  private:
    struct InFlight {
        size_t reads = 0;
        uint64_t seq = 0;
    };

    static void OnConnect(mosquitto*, void* self, int rc, int flags, const mosquitto_property*);
    static void OnDisconnect(mosquitto*, void* self, int rc, const mosquitto_property*);
    static void OnPublish(mosquitto*, void* self, int mid, int reason, const mosquitto_property*);
    static void OnLog(mosquitto*, void* self, int level, const char* text);
    void NetworkLoop(int firstRc, int firstErrno);
    // A failed connect or a lost connection: the reason is said once, until it changes.
    void Problem(int rc, int error);
    std::string ReasonFor(int rc, int error);
    void Note(const std::string& text);
    void BatchLoop();
    bool BatchDue(std::chrono::steady_clock::time_point now) const;  // under mutex_
    size_t BatchByteLimit() const;                                   // under mutex_
    void PublishStatus();
    std::string Topic(const char* leaf) const;

    MqttSettings settings_;
    size_t readsTopicSize_;
    mosquitto* client_ = nullptr;
    std::thread network_;
    std::atomic<bool> networkStop_{false};

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> waiting_;  // reads not yet in a batch
    size_t waitingBytes_ = 0;
    std::map<int, InFlight> inFlight_;  // message id -> its batch
    std::map<int, int> earlyAcks_;      // acknowledged before publish returned its id -> reason
    size_t inFlightReads_ = 0;
    uint64_t seq_ = 0;                // of the next batch
    uint64_t droppedSinceBatch_ = 0;  // for the next batch's "dropped"
    uint64_t droppedTotal_ = 0;
    uint64_t published_ = 0;
    bool connected_ = false;
    bool everConnected_ = false;
    bool resending_ = false;      // batches from before the connection wait to be acknowledged
    bool sessionUp_ = false;      // connected since the last problem: a loss is "lost the broker"
    bool v5_ = true;              // the protocol of the next connection
    bool answered_ = false;       // the broker answered the connection under way
    bool ownDisconnect_ = false;  // this side closes the connection the broker answered
    uint32_t maxPacket_ = 0;      // announced by the broker; 0: none
    size_t byteLimit_ = 0;        // lowered when the library finds a batch too large; 0: none
    std::string lastProblem_;
    std::string notedProblem_;  // the reason standard error last heard
    std::string tlsDetail_;     // the library's TLS error lines of the attempt under way
    bool online_ = false;       // the reader's link, as the status topic shows it
    bool stopping_ = false;
    bool flushing_ = false;  // stop asked: send what waits without waiting for the interval
    std::optional<std::string> refused_;
    std::chrono::steady_clock::time_point lastBatch_{};
    std::chrono::steady_clock::time_point lastDropNote_{};
    std::thread batcher_;
    std::string runId_;
};

}  // namespace quorvan::cli
