// Publishes a reader's reads to an MQTT broker in numbered batches, with a retained status topic
// and a last will. While the broker is away the reads wait in memory, in order, up to a bound;
// past it the oldest are dropped and the next batch says how many.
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

namespace quorvan::cli {

struct MqttSettings {
    std::string host;
    uint16_t port = 1883;
    bool tls = false;
    std::string caFile;  // empty: the system's certificates
    std::string prefix;
    std::string reader;  // topic level and "reader" field
    std::string user;
    std::optional<std::string> password;
    int qos = 1;
    size_t maxBuffered = 100000;  // reads kept while the broker is away
    size_t batchReads = 500;
    std::chrono::milliseconds batchInterval{100};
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

    // Waits up to `timeout` until every read was acknowledged (QoS 1) or written (QoS 0), then
    // publishes "offline" and disconnects. Returns the reads never delivered (waiting or dropped
    // at this stop).
    size_t Stop(std::chrono::milliseconds timeout);

    // Figures for the summary.
    uint64_t PublishedReads() const;
    uint64_t DroppedReads() const;

  private:
    static void OnConnect(mosquitto*, void* self, int rc);
    static void OnDisconnect(mosquitto*, void* self, int rc);
    static void OnPublish(mosquitto*, void* self, int mid);
    void NetworkLoop(bool linked);
    void BatchLoop();
    bool BatchDue(std::chrono::steady_clock::time_point now) const;  // under mutex_
    void PublishStatus();
    std::string Topic(const char* leaf) const;

    MqttSettings settings_;
    mosquitto* client_ = nullptr;
    std::thread network_;
    std::atomic<bool> networkStop_{false};

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> waiting_;  // reads not yet in a batch
    std::map<int, size_t> inFlight_;   // message id -> reads in it
    std::set<int> earlyAcks_;          // acknowledged before publish returned its id
    size_t inFlightReads_ = 0;
    uint64_t seq_ = 0;                // of the next batch
    uint64_t droppedSinceBatch_ = 0;  // for the next batch's "dropped"
    uint64_t droppedTotal_ = 0;
    uint64_t published_ = 0;
    bool connected_ = false;
    bool online_ = false;  // the reader's link, as the status topic shows it
    bool stopping_ = false;
    bool flushing_ = false;  // stop asked: send what waits without waiting for the interval
    std::optional<std::string> refused_;
    std::chrono::steady_clock::time_point lastBatch_{};
    std::chrono::steady_clock::time_point lastDropNote_{};
    std::thread batcher_;
};

}  // namespace quorvan::cli
