#include "cli/mqtt.h"

#include <mosquitto.h>

#include <nlohmann/json.hpp>

#include "inventory/worker.h"
#include "taglist/export.h"

namespace quorvan::cli {
namespace {

using namespace std::chrono_literals;

constexpr int kKeepAliveSeconds = 10;
constexpr auto kReconnectPause = 1s;
constexpr int kLoopTimeoutMs = 100;
constexpr int kStatusQos = 1;
constexpr auto kDropNoteInterval = 1s;
constexpr auto kStatusAckWait = 1s;
constexpr const char* kSystemCertificates = "/etc/ssl/certs";

void InitLibrary() {
    static const int once = mosquitto_lib_init();
    (void)once;
}

}  // namespace

MqttPublisher::MqttPublisher(MqttSettings settings) : settings_(std::move(settings)) {}

MqttPublisher::~MqttPublisher() {
    Stop(0ms);
}

std::string MqttPublisher::Topic(const char* leaf) const {
    return settings_.prefix + "/" + settings_.reader + "/" + leaf;
}

bool MqttPublisher::Start(std::string* error) {
    InitLibrary();
    client_ = mosquitto_new(nullptr, true, this);
    if (client_ == nullptr) {
        *error = "the MQTT client cannot be created";
        return false;
    }
    mosquitto_connect_callback_set(client_, &MqttPublisher::OnConnect);
    mosquitto_disconnect_callback_set(client_, &MqttPublisher::OnDisconnect);
    mosquitto_publish_callback_set(client_, &MqttPublisher::OnPublish);
    // The network loop runs on a thread of ours while other threads publish.
    mosquitto_threaded_set(client_, true);
    const std::string statusTopic = Topic("status");
    const std::string offline = "offline";
    int rc = mosquitto_will_set(client_, statusTopic.c_str(), static_cast<int>(offline.size()),
                                offline.data(), kStatusQos, true);
    if (rc == MOSQ_ERR_SUCCESS && (!settings_.user.empty() || settings_.password)) {
        rc = mosquitto_username_pw_set(client_,
                                       settings_.user.empty() ? nullptr : settings_.user.c_str(),
                                       settings_.password ? settings_.password->c_str() : nullptr);
    }
    if (rc == MOSQ_ERR_SUCCESS && settings_.tls) {
        rc = mosquitto_tls_set(
            client_, settings_.caFile.empty() ? nullptr : settings_.caFile.c_str(),
            settings_.caFile.empty() ? kSystemCertificates : nullptr, nullptr, nullptr, nullptr);
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        *error = std::string("MQTT settings: ") + mosquitto_strerror(rc);
        return false;
    }
    // A broker that is not there yet is no error: the network loop keeps trying, and reads wait.
    rc =
        mosquitto_connect_async(client_, settings_.host.c_str(), settings_.port, kKeepAliveSeconds);
    if (rc == MOSQ_ERR_INVAL) {
        *error = "MQTT: the broker address is not valid";
        return false;
    }
    network_ = std::thread([this, linked = rc == MOSQ_ERR_SUCCESS] { NetworkLoop(linked); });
    batcher_ = std::thread([this] { BatchLoop(); });
    return true;
}

void MqttPublisher::NetworkLoop(bool linked) {
    // The library's own loop thread gives up for good when the very first connect fails; this one
    // tries again every second for as long as the program runs.
    while (!networkStop_.load()) {
        if (!linked) {
            {
                std::unique_lock lock(mutex_);
                changed_.wait_for(lock, kReconnectPause, [&] { return networkStop_.load(); });
                if (networkStop_.load() || refused_) continue;
            }
            linked = mosquitto_reconnect_async(client_) == MOSQ_ERR_SUCCESS;
            continue;
        }
        if (mosquitto_loop(client_, kLoopTimeoutMs, 1) != MOSQ_ERR_SUCCESS) {
            linked = false;
            std::lock_guard lock(mutex_);
            connected_ = false;
            changed_.notify_all();
        }
    }
}

void MqttPublisher::OnConnect(mosquitto*, void* self, int rc) {
    auto* publisher = static_cast<MqttPublisher*>(self);
    if (rc != 0) {
        std::string reason = mosquitto_connack_string(rc);
        {
            std::lock_guard lock(publisher->mutex_);
            publisher->refused_ = reason;
            publisher->changed_.notify_all();
        }
        // Trying again with the same credentials would only be refused again.
        mosquitto_disconnect(publisher->client_);
        return;
    }
    {
        std::lock_guard lock(publisher->mutex_);
        publisher->connected_ = true;
        publisher->changed_.notify_all();
    }
    publisher->PublishStatus();
}

void MqttPublisher::OnDisconnect(mosquitto*, void* self, int) {
    auto* publisher = static_cast<MqttPublisher*>(self);
    std::lock_guard lock(publisher->mutex_);
    publisher->connected_ = false;
    publisher->changed_.notify_all();
}

void MqttPublisher::OnPublish(mosquitto*, void* self, int mid) {
    auto* publisher = static_cast<MqttPublisher*>(self);
    std::lock_guard lock(publisher->mutex_);
    const auto found = publisher->inFlight_.find(mid);
    if (found == publisher->inFlight_.end()) {
        publisher->earlyAcks_.insert(mid);
    } else {
        publisher->inFlightReads_ -= found->second;
        publisher->published_ += found->second;
        publisher->inFlight_.erase(found);
    }
    publisher->changed_.notify_all();
}

void MqttPublisher::PublishStatus() {
    bool online;
    {
        std::lock_guard lock(mutex_);
        online = online_;
    }
    const std::string topic = Topic("status");
    const std::string text = online ? "online" : "offline";
    mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(text.size()), text.data(),
                      kStatusQos, true);
}

void MqttPublisher::SetReaderOnline(bool online) {
    bool connected;
    {
        std::lock_guard lock(mutex_);
        if (online_ == online) return;
        online_ = online;
        connected = connected_;
    }
    if (connected) PublishStatus();
}

void MqttPublisher::Add(std::string read) {
    std::string note;
    {
        std::lock_guard lock(mutex_);
        waiting_.push_back(std::move(read));
        // The reads in flight are the broker's already; only waiting ones can make room.
        while (waiting_.size() + inFlightReads_ > settings_.maxBuffered && !waiting_.empty()) {
            waiting_.pop_front();
            ++droppedSinceBatch_;
            ++droppedTotal_;
        }
        const auto now = std::chrono::steady_clock::now();
        if (droppedTotal_ > 0 && droppedSinceBatch_ > 0 &&
            now - lastDropNote_ >= kDropNoteInterval) {
            lastDropNote_ = now;
            note = "mqtt: the broker is away and " + std::to_string(settings_.maxBuffered) +
                   " reads wait; dropped the oldest, " + std::to_string(droppedTotal_) + " so far";
        }
        // The batcher sleeps while nothing waits; the first read starts its interval.
        if (waiting_.size() == 1 || waiting_.size() >= settings_.batchReads) {
            changed_.notify_all();
        }
    }
    if (!note.empty() && settings_.note) settings_.note(note);
}

bool MqttPublisher::BatchDue(std::chrono::steady_clock::time_point now) const {
    if (!connected_ || inFlight_.size() >= settings_.maxInFlight || waiting_.empty()) return false;
    return flushing_ || waiting_.size() >= settings_.batchReads ||
           now - lastBatch_ >= settings_.batchInterval;
}

void MqttPublisher::BatchLoop() {
    const std::string topic = Topic("reads");
    const std::string reader = nlohmann::json(settings_.reader).dump();
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const auto now = std::chrono::steady_clock::now();
        if (!BatchDue(now)) {
            changed_.wait_until(lock,
                                waiting_.empty() ? now + 1s : lastBatch_ + settings_.batchInterval);
            continue;
        }
        const size_t count = std::min(settings_.batchReads, waiting_.size());
        std::string payload = "{\"reader\":" + reader + ",\"seq\":" + std::to_string(seq_) +
                              ",\"ts\":\"" + IsoLocalTime(WallClockMs()) + "\"";
        if (droppedSinceBatch_ > 0) {
            payload += ",\"dropped\":" + std::to_string(droppedSinceBatch_);
        }
        payload += ",\"reads\":[";
        for (size_t i = 0; i < count; ++i) {
            if (i > 0) payload += ',';
            payload += waiting_.front();
            waiting_.pop_front();
        }
        payload += "]}";
        ++seq_;
        droppedSinceBatch_ = 0;
        lastBatch_ = now;
        inFlightReads_ += count;
        // Held while the library works: its callbacks take this lock, so publish runs without it.
        lock.unlock();
        int mid = 0;
        const int rc =
            mosquitto_publish(client_, &mid, topic.c_str(), static_cast<int>(payload.size()),
                              payload.data(), settings_.qos, false);
        lock.lock();
        // With QoS 1 the library keeps a message it could not send yet and sends it again once
        // the broker is back, so a lost connection here is no loss.
        const bool kept = rc == MOSQ_ERR_SUCCESS || (rc == MOSQ_ERR_NO_CONN && settings_.qos > 0);
        if (kept && earlyAcks_.erase(mid) == 0) {
            inFlight_[mid] = count;
        } else {
            inFlightReads_ -= count;
            if (kept) {
                published_ += count;
            } else {
                droppedTotal_ += count;
            }
        }
    }
}

std::optional<std::string> MqttPublisher::Refused() const {
    std::lock_guard lock(mutex_);
    return refused_;
}

bool MqttPublisher::Connected() const {
    std::lock_guard lock(mutex_);
    return connected_;
}

uint64_t MqttPublisher::PublishedReads() const {
    std::lock_guard lock(mutex_);
    return published_;
}

uint64_t MqttPublisher::DroppedReads() const {
    std::lock_guard lock(mutex_);
    return droppedTotal_;
}

size_t MqttPublisher::Stop(std::chrono::milliseconds timeout) {
    if (client_ == nullptr) return 0;
    size_t undelivered = 0;
    {
        std::unique_lock lock(mutex_);
        flushing_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, timeout, [&] {
            // The reads count from the moment a batch is taken, before its message id is known.
            return (waiting_.empty() && inFlightReads_ == 0) || refused_.has_value();
        });
        stopping_ = true;
        online_ = false;
        changed_.notify_all();
        undelivered = waiting_.size() + inFlightReads_;
    }
    if (batcher_.joinable()) batcher_.join();
    if (network_.joinable()) {
        bool connected;
        {
            std::lock_guard lock(mutex_);
            connected = connected_;
        }
        if (connected) {
            // A clean end sends no last will: the status says so itself.
            int mid = 0;
            const std::string topic = Topic("status");
            const std::string text = "offline";
            if (mosquitto_publish(client_, &mid, topic.c_str(), static_cast<int>(text.size()),
                                  text.data(), kStatusQos, true) == MOSQ_ERR_SUCCESS) {
                std::unique_lock lock(mutex_);
                changed_.wait_for(lock, kStatusAckWait,
                                  [&] { return earlyAcks_.count(mid) > 0 || !connected_; });
            }
        }
        if (connected && mosquitto_disconnect(client_) == MOSQ_ERR_SUCCESS) {
            std::unique_lock lock(mutex_);
            changed_.wait_for(lock, kStatusAckWait, [&] { return !connected_; });
        }
        networkStop_ = true;
        {
            std::lock_guard lock(mutex_);
            changed_.notify_all();
        }
        network_.join();
    }
    mosquitto_destroy(client_);
    client_ = nullptr;
    return undelivered;
}

}  // namespace quorvan::cli
