/*
 * Moves reads from the threads that call Add to an MQTT broker as numbered JSON batches. Add
 * queues a read in waiting_, the batcher thread packs queued reads into a payload and hands it to
 * libmosquitto, and the network thread drives the connection and runs the callbacks that settle
 * batches by message id. These threads share their state under mutex_ and wake each other through
 * changed_. The callbacks take that lock too, so publishing, disconnecting and Note happen without
 * it. Start comes first; Stop flushes, joins the batcher, says "offline", then ends the network
 * thread and frees the client.
 */
#include "cli/mqtt.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <netdb.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <random>
#include <vector>

#include "inventory/worker.h"
#include "taglist/export.h"

namespace quorvan::cli {
namespace {

using namespace std::chrono_literals;

// Bounds one pass of mosquitto_loop, and with it how long NetworkLoop takes to notice networkStop_
// while the link is quiet.
constexpr int kLoopTimeoutMs = 100;
// At QoS 1 the broker acknowledges the status, which gives Stop something to wait for before it
// disconnects.
constexpr int kStatusQos = 1;
constexpr auto kDropNoteInterval = 1s;
// Stop may spend this long twice: once for the acknowledgement of "offline", once for the
// disconnect.
constexpr auto kStatusAckWait = 1s;
constexpr const char* kSystemCertificates = "/etc/ssl/certs";
// A PUBLISH packet around its payload: fixed header, topic length, packet id, properties length,
// with room to spare.
constexpr size_t kPublishOverhead = 5 + 2 + 2 + 4 + 16;
// A batch the library finds too large is sent again in smaller ones, down to this many bytes.
constexpr size_t kSmallestBatchBytes = 512;
constexpr int kReasonFailureFloor = 0x80;  // MQTT 5 reason codes from here on are failures

// A function-local static is initialised once per process, even with several publishers starting
// on different threads.
void InitLibrary() {
    static const int once = mosquitto_lib_init();
    (void)once;
}

// 64 random bits as hexadecimal: a consumer tells this run's seq 0 from another run's.
std::string NewRunId() {
    std::random_device device;
    // random_device yields 32 bits a call, so two calls fill the value. The zero-padded format
    // keeps the width fixed: 0xab becomes fourteen zeros and "ab", 16 characters plus the
    // terminator, which is why text holds 17.
    const uint64_t value = (uint64_t{device()} << 32) | device();
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// A CONNACK refusal that a later attempt may not meet again.
bool Transient(int rc, bool v5) {
    if (!v5) return rc == CONNACK_REFUSED_SERVER_UNAVAILABLE;
    return rc == MQTT_RC_SERVER_UNAVAILABLE || rc == MQTT_RC_SERVER_BUSY ||
           rc == MQTT_RC_QUOTA_EXCEEDED || rc == MQTT_RC_CONNECTION_RATE_EXCEEDED;
}

}  // namespace

// Topic reads settings_, so settings_ has to stay declared before readsTopicSize_ in the class:
// members are initialised in order of declaration.
MqttPublisher::MqttPublisher(MqttSettings settings)
    : settings_(std::move(settings)), readsTopicSize_(Topic("reads").size()), runId_(NewRunId()) {}

// A zero timeout gives queued reads no time to drain, but with a live connection Stop still waits
// for the status and the disconnect. After an earlier Stop, client_ is null and this does nothing.
MqttPublisher::~MqttPublisher() {
    Stop(0ms);
}

// With prefix "plant", reader "gate1" and leaf "reads" this gives "plant/gate1/reads". It reads
// settings_ alone, so it needs no lock.
std::string MqttPublisher::Topic(const char* leaf) const {
    return settings_.prefix + "/" + settings_.reader + "/" + leaf;
}

// Options, callbacks, will, credentials and TLS have to be in place before the first connect. The
// threads start last, so a false return leaves none running; a client already created is freed by
// Stop or the destructor.
bool MqttPublisher::Start(std::string* error) {
    InitLibrary();
    client_ = mosquitto_new(settings_.clientId.empty() ? nullptr : settings_.clientId.c_str(), true,
                            this);
    if (client_ == nullptr) {
        *error = "the MQTT client cannot be created";
        return false;
    }
    mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_connect_v5_callback_set(client_, &MqttPublisher::OnConnect);
    mosquitto_disconnect_v5_callback_set(client_, &MqttPublisher::OnDisconnect);
    mosquitto_publish_v5_callback_set(client_, &MqttPublisher::OnPublish);
    mosquitto_log_callback_set(client_, &MqttPublisher::OnLog);
    // The network loop runs on a thread of ours while other threads publish.
    mosquitto_threaded_set(client_, true);
    const std::string statusTopic = Topic("status");
    const std::string offline = "offline";
    // The broker publishes this will when the connection ends without a proper disconnect. Being
    // retained, it replaces the "online" that later subscribers would otherwise still be given.
    int rc = mosquitto_will_set(client_, statusTopic.c_str(), static_cast<int>(offline.size()),
                                offline.data(), kStatusQos, true);
    // From here each step runs only if the one before succeeded, so rc keeps the first failure for
    // the single check below.
    if (rc == MOSQ_ERR_SUCCESS && (!settings_.user.empty() || settings_.password)) {
        rc = mosquitto_username_pw_set(client_,
                                       settings_.user.empty() ? nullptr : settings_.user.c_str(),
                                       settings_.password ? settings_.password->c_str() : nullptr);
    }
    if (rc == MOSQ_ERR_SUCCESS && settings_.tls) {
        // The library takes a certificate file or a directory of them: a caFile fills the first
        // argument and leaves the directory null, an empty one does the reverse.
        rc = mosquitto_tls_set(
            client_, settings_.caFile.empty() ? nullptr : settings_.caFile.c_str(),
            settings_.caFile.empty() ? kSystemCertificates : nullptr,
            settings_.certFile.empty() ? nullptr : settings_.certFile.c_str(),
            settings_.keyFile.empty() ? nullptr : settings_.keyFile.c_str(), nullptr);
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        *error = std::string("MQTT settings: ") + mosquitto_strerror(rc);
        return false;
    }
    // A broker that is not there yet is no error: the network loop keeps trying, and reads wait.
    rc = mosquitto_connect_async(client_, settings_.host.c_str(), settings_.port,
                                 settings_.keepAliveSeconds);
    // Saved at once, since a later call may overwrite errno before NetworkLoop reports the
    // failure.
    const int firstErrno = errno;
    // Only an invalid argument is final. Another failure is passed to NetworkLoop as its first
    // result and tried again there.
    if (rc == MOSQ_ERR_INVAL) {
        *error = "MQTT: the broker address is not valid";
        return false;
    }
    network_ = std::thread([this, rc, firstErrno] { NetworkLoop(rc, firstErrno); });
    batcher_ = std::thread([this] { BatchLoop(); });
    return true;
}

void MqttPublisher::Note(const std::string& text) {
    if (settings_.note) settings_.note(text);
}

// Takes mutex_ itself, so it must be called without it. The lock is released before the switch
// because the name lookup below can block for long.
std::string MqttPublisher::ReasonFor(int rc, int error) {
    std::string detail;
    bool answered;
    {
        std::lock_guard lock(mutex_);
        detail = tlsDetail_;
        answered = answered_;
    }
    switch (rc) {
        case MOSQ_ERR_ERRNO:
            return error == ECONNREFUSED ? "connection refused" : std::strerror(error);
        case MOSQ_ERR_EAI: {
            // The library says only "lookup error"; the resolver says why.
            addrinfo hints{};
            hints.ai_socktype = SOCK_STREAM;
            addrinfo* found = nullptr;
            // The lookup is repeated just for its error code. If it succeeds this time, the
            // general "lookup error" is all that is left to say.
            const int gai = ::getaddrinfo(settings_.host.c_str(), nullptr, &hints, &found);
            if (found != nullptr) ::freeaddrinfo(found);
            return "cannot resolve " + settings_.host + ": " +
                   (gai != 0 ? ::gai_strerror(gai) : "lookup error");
        }
        case MOSQ_ERR_TLS: {
            std::string text =
                "TLS: " + (detail.empty() ? std::string("handshake failed") : detail);
            // Both texts are typical of a TLS greeting sent to a port that answers in plain MQTT
            // or simply hangs up.
            if (detail.find("unexpected eof") != std::string::npos ||
                detail.find("wrong version number") != std::string::npos) {
                text += " (is it a port without TLS? then use mqtt://)";
            }
            return text;
        }
        case MOSQ_ERR_CONN_LOST:
            // answered_ separates a session that broke from an attempt cut off before any CONNACK;
            // in the second case a mismatch between TLS and plain ports is a likely cause.
            if (answered) return "the connection was lost";
            if (!settings_.tls) {
                return "the broker closed the connection before it answered (is it a TLS port? "
                       "then use mqtts://)";
            }
            return "the broker closed the connection during the TLS handshake" +
                   (detail.empty() ? std::string() : ": " + detail);
        case MOSQ_ERR_KEEPALIVE:
            return "the broker did not answer within the keep-alive time";
        default:
            return mosquitto_strerror(rc);
    }
}

// Called on the network thread after a failed connect or loop. The reason is worked out first,
// because ReasonFor locks mutex_ and needs answered_ before it is reset below.
void MqttPublisher::Problem(int rc, int error) {
    const std::string reason = ReasonFor(rc, error);
    bool wasConnected;
    bool say;
    {
        std::lock_guard lock(mutex_);
        if (refused_ || stopping_) return;  // said already, or the end closes the connection
        // OnConnect set this flag when it turned down a CONNACK with an error. The loop failure
        // that follows is the expected end of that connection, so it is swallowed once and the
        // flag cleared.
        if (ownDisconnect_) {
            // The end of a connection this side closed after the broker's answer, said there.
            ownDisconnect_ = false;
            connected_ = false;
            answered_ = false;
            changed_.notify_all();
            return;
        }
        // sessionUp_ is used rather than connected_, because OnDisconnect may already have cleared
        // connected_ by the time the loop returns its error.
        wasConnected = sessionUp_;
        sessionUp_ = false;
        connected_ = false;
        answered_ = false;
        lastProblem_ = reason;
        // With a broker that is down, "connection refused" comes back at every attempt but is
        // noted once. A different reason, or the loss of a working session, is noted again.
        say = reason != notedProblem_ || wasConnected;
        notedProblem_ = reason;
        changed_.notify_all();
    }
    if (!say) return;
    const std::string address = settings_.host + ":" + std::to_string(settings_.port);
    Note(std::string("mqtt: ") + (wasConnected ? "lost the broker " : "cannot reach the broker ") +
         address + ": " + reason + "; trying again, the reads wait in memory");
}

void MqttPublisher::NetworkLoop(int firstRc, int firstErrno) {
    // The library's own loop thread gives up for good when the very first connect fails; this one
    // tries again for as long as the program runs.
    bool linked = firstRc == MOSQ_ERR_SUCCESS;
    if (!linked) Problem(firstRc, firstErrno);
    while (!networkStop_.load()) {
        if (!linked) {
            {
                std::unique_lock lock(mutex_);
                // The predicate looks at networkStop_ alone, so the frequent notifications on
                // changed_ do not shorten the pause between attempts.
                changed_.wait_for(lock, settings_.reconnectPause,
                                  [&] { return networkStop_.load(); });
                // After a refusal or during Stop the thread stays in this pause loop without
                // connecting, until networkStop_ lets it be joined.
                if (networkStop_.load() || refused_ || stopping_) continue;
                // TLS details and the answered mark belong to one attempt; left over, they would
                // colour the reason given for the next.
                tlsDetail_.clear();
                answered_ = false;
            }
            const int rc = mosquitto_reconnect_async(client_);
            const int error = errno;
            linked = rc == MOSQ_ERR_SUCCESS;
            if (!linked) Problem(rc, error);
            continue;
        }
        const int rc = mosquitto_loop(client_, kLoopTimeoutMs, 1);
        const int error = errno;
        if (rc != MOSQ_ERR_SUCCESS) {
            linked = false;
            Problem(rc, error);
        }
    }
}

// Takes mutex_, so a library call that can log an error must not be made while holding it.
void MqttPublisher::OnLog(mosquitto*, void* self, int level, const char* text) {
    if (level != MOSQ_LOG_ERR || text == nullptr) return;
    auto* publisher = static_cast<MqttPublisher*>(self);
    std::string line = text;
    // "OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify failed" reads as its
    // last part; "Error: host name verification failed." as its text.
    const size_t routines = line.rfind("::");
    if (line.rfind("OpenSSL Error", 0) == 0 && routines != std::string::npos) {
        line = line.substr(routines + 2);
    } else if (line.rfind("Error: ", 0) == 0) {
        line = line.substr(7);
    }
    while (!line.empty() && (line.back() == '.' || line.back() == '\n'))
        line.pop_back();
    std::lock_guard lock(publisher->mutex_);
    // One failure can log the same text more than once. The search also drops a line left empty by
    // the trimming, since an empty string is found in any string.
    if (publisher->tlsDetail_.find(line) != std::string::npos) return;
    if (!publisher->tlsDetail_.empty()) publisher->tlsDetail_ += "; ";
    publisher->tlsDetail_ += line;
}

// Runs inside mosquitto_loop on the network thread. State changes under the lock; the note, the
// disconnect and the status publish follow after it is released.
void MqttPublisher::OnConnect(mosquitto*, void* self, int rc, int,
                              const mosquitto_property* props) {
    auto* publisher = static_cast<MqttPublisher*>(self);
    std::string note;
    {
        std::lock_guard lock(publisher->mutex_);
        publisher->answered_ = true;
        if (rc != 0 && publisher->v5_ && rc == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION) {
            // A broker before MQTT 5: the next attempt speaks 3.1.1.
            publisher->v5_ = false;
            mosquitto_int_option(publisher->client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
            publisher->answered_ = false;
        } else if (rc != 0) {
            const std::string reason =
                publisher->v5_ ? mosquitto_reason_string(rc) : mosquitto_connack_string(rc);
            if (Transient(rc, publisher->v5_)) {
                publisher->lastProblem_ = "the broker refused the connection: " + reason;
                if (publisher->notedProblem_ != publisher->lastProblem_) {
                    publisher->notedProblem_ = publisher->lastProblem_;
                    note = "mqtt: " + publisher->lastProblem_ + "; trying again";
                }
                publisher->answered_ = false;
            } else {
                // Trying again with the same credentials would only be refused again.
                publisher->refused_ = reason;
            }
        } else {
            publisher->connected_ = true;
            publisher->sessionUp_ = true;
            // The library sends the batches left unacknowledged again only after this callback;
            // new ones wait for them, so that the broker gets the batches in order of seq.
            publisher->resending_ = !publisher->inFlight_.empty();
            publisher->everConnected_ = true;
            // Limits belong to a connection, and the next one may meet other settings. A broker
            // that announces no maximum leaves 0, which BatchByteLimit reads as no limit.
            publisher->maxPacket_ = 0;
            publisher->byteLimit_ = 0;
            if (props != nullptr) {
                uint32_t maximum = 0;
                if (mosquitto_property_read_int32(props, MQTT_PROP_MAXIMUM_PACKET_SIZE, &maximum,
                                                  false) != nullptr) {
                    publisher->maxPacket_ = maximum;
                }
            }
            // A first connect without trouble stays silent; this note only answers a problem that
            // was reported before.
            if (!publisher->notedProblem_.empty()) {
                note = "mqtt: connected to the broker " + publisher->settings_.host + ":" +
                       std::to_string(publisher->settings_.port);
                publisher->notedProblem_.clear();
            }
        }
        // Must be set before mosquitto_disconnect below, so that Problem recognises the end of the
        // connection as this side's own.
        if (rc != 0) publisher->ownDisconnect_ = true;
        publisher->changed_.notify_all();
    }
    if (!note.empty()) publisher->Note(note);
    if (rc != 0) {
        mosquitto_disconnect(publisher->client_);
        return;
    }
    // Sent on each accepted connection, as the retained status may still be the "offline" of the
    // last will.
    publisher->PublishStatus();
}

void MqttPublisher::OnDisconnect(mosquitto*, void* self, int, const mosquitto_property*) {
    auto* publisher = static_cast<MqttPublisher*>(self);
    std::lock_guard lock(publisher->mutex_);
    // sessionUp_ is left alone here: Problem still needs it to tell a lost broker from one never
    // reached.
    publisher->connected_ = false;
    publisher->changed_.notify_all();
}

// Settles one message by its id. What it takes from inFlightReads_ goes either to published_ or to
// droppedTotal_, and the notification wakes BatchLoop for the freed slot and Stop for its drain.
void MqttPublisher::OnPublish(mosquitto*, void* self, int mid, int reason,
                              const mosquitto_property*) {
    auto* publisher = static_cast<MqttPublisher*>(self);
    std::string note;
    {
        std::lock_guard lock(publisher->mutex_);
        const auto found = publisher->inFlight_.find(mid);
        if (found == publisher->inFlight_.end()) {
            // Either BatchLoop has not yet recorded the id mosquitto_publish is returning, or this
            // is a status message, which never enters inFlight_. BatchLoop and Stop look here for
            // the ids they are waiting on.
            publisher->earlyAcks_[mid] = reason;
        } else {
            // A copy, because erase destroys the entry and the counts are used after it.
            const InFlight batch = found->second;
            publisher->inFlight_.erase(found);
            if (publisher->inFlight_.empty()) publisher->resending_ = false;
            publisher->inFlightReads_ -= batch.reads;
            if (reason >= kReasonFailureFloor) {
                // The broker took the packet and would not have it: sending it again gets the
                // same answer, so the reads are counted as not delivered.
                publisher->droppedTotal_ += batch.reads;
                publisher->lastProblem_ =
                    std::string("the broker refused a batch: ") + mosquitto_reason_string(reason);
                note = "mqtt: the broker refused batch " + std::to_string(batch.seq) + " (" +
                       std::to_string(batch.reads) + " reads): " + mosquitto_reason_string(reason);
            } else {
                publisher->published_ += batch.reads;
            }
        }
        publisher->changed_.notify_all();
    }
    if (!note.empty()) publisher->Note(note);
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

// While disconnected only online_ changes; OnConnect publishes the current value later, so
// intermediate changes are not replayed.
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

// Does not wait for the broker: when the bound is reached, old reads give way instead.
void MqttPublisher::Add(std::string read) {
    std::string note;
    {
        std::lock_guard lock(mutex_);
        // The extra byte stands for the comma between reads; each place that removes a read
        // subtracts the same size plus one.
        waitingBytes_ += read.size() + 1;
        waiting_.push_back(std::move(read));
        // The reads in flight are the broker's already; only waiting ones can make room.
        while (waiting_.size() + inFlightReads_ > settings_.maxBuffered && !waiting_.empty()) {
            waitingBytes_ -= waiting_.front().size() + 1;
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
        if (waiting_.size() == 1 || waiting_.size() >= settings_.batchReads ||
            waitingBytes_ >= BatchByteLimit()) {
            changed_.notify_all();
        }
    }
    if (!note.empty()) Note(note);
}

// The smallest of the configured size, the room in the broker's packet and the limit learned from
// a rejected batch. With a 20-byte topic the overhead is 29 + 20 = 49, so an announced 1000 leaves
// 951 bytes of payload.
size_t MqttPublisher::BatchByteLimit() const {
    size_t limit = settings_.batchBytes;
    if (maxPacket_ > 0) {
        const size_t overhead = kPublishOverhead + readsTopicSize_;
        const size_t room = maxPacket_ > overhead ? maxPacket_ - overhead : kSmallestBatchBytes;
        limit = std::min(limit, room);
    }
    if (byteLimit_ > 0) limit = std::min(limit, byteLimit_);
    return limit;
}

// The first two tests are gates that even flushing_ does not override; the last line holds the
// reasons to send. The interval runs from the last batch, so a lone read after a quiet spell is
// due at once.
bool MqttPublisher::BatchDue(std::chrono::steady_clock::time_point now) const {
    if (!connected_ || inFlight_.size() >= settings_.maxInFlight || waiting_.empty()) return false;
    if (resending_ && !inFlight_.empty()) return false;
    return flushing_ || waiting_.size() >= settings_.batchReads ||
           waitingBytes_ >= BatchByteLimit() || now - lastBatch_ >= settings_.batchInterval;
}

void MqttPublisher::BatchLoop() {
    const std::string topic = Topic("reads");
    // dump quotes and escapes the reader's name. The run id is plain hexadecimal and can be
    // inserted as it is.
    const std::string head = "{\"reader\":" + nlohmann::json(settings_.reader).dump() +
                             ",\"run\":\"" + runId_ + "\",\"seq\":";
    const std::string tail = "]}";
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const auto now = std::chrono::steady_clock::now();
        if (!BatchDue(now)) {
            // There is no predicate, as the loop tests stopping_ and BatchDue again after each
            // wake-up, whatever caused it.
            changed_.wait_until(lock,
                                waiting_.empty() ? now + 1s : lastBatch_ + settings_.batchInterval);
            continue;
        }
        std::string payload =
            head + std::to_string(seq_) + ",\"ts\":\"" + IsoLocalTime(WallClockMs()) + "\"";
        if (droppedSinceBatch_ > 0) {
            payload += ",\"dropped\":" + std::to_string(droppedSinceBatch_);
        }
        payload += ",\"reads\":[";
        const size_t limit = BatchByteLimit();
        std::vector<std::string> batch;
        while (!waiting_.empty() && batch.size() < settings_.batchReads) {
            const std::string& read = waiting_.front();
            // Counts the payload as it would be sent: what is built so far, a comma unless this is
            // the first read, the read and the closing "]}".
            const size_t size =
                payload.size() + (batch.empty() ? 0 : 1) + read.size() + tail.size();
            // The read stays at the front of the queue and opens the next batch.
            if (size > limit && !batch.empty()) break;
            if (size > limit) {
                // One read alone is more than the broker takes: it can never be sent.
                ++droppedTotal_;
                lastProblem_ = "a read is larger than the broker takes";
                waitingBytes_ -= read.size() + 1;
                waiting_.pop_front();
                continue;
            }
            if (!batch.empty()) payload += ',';
            payload += read;
            // read refers to the front element, so its size must be taken before the move below
            // empties it.
            waitingBytes_ -= read.size() + 1;
            batch.push_back(std::move(waiting_.front()));
            waiting_.pop_front();
        }
        // Reached when the reads looked at were too large on their own; nothing is sent and seq_
        // stays unused.
        if (batch.empty()) continue;
        payload += tail;
        const uint64_t seq = seq_;
        lastBatch_ = now;
        // Counted before the lock is released, so that Stop and Add still see these reads while
        // they are in neither waiting_ nor inFlight_.
        inFlightReads_ += batch.size();
        // Held while the library works: its callbacks take this lock, so publish runs without it.
        lock.unlock();
        int mid = 0;
        const int rc =
            mosquitto_publish(client_, &mid, topic.c_str(), static_cast<int>(payload.size()),
                              payload.data(), settings_.qos, false);
        lock.lock();
        // Takes back the provisional count. The lock is held from here until the batch is settled,
        // so no other thread sees the gap.
        inFlightReads_ -= batch.size();
        if (rc == MOSQ_ERR_OVERSIZE_PACKET && payload.size() > kSmallestBatchBytes) {
            // The broker's limit is below the batch: the reads go back, in order, for smaller
            // batches under the same seq.
            byteLimit_ = std::max(kSmallestBatchBytes, payload.size() / 2);
            for (auto read = batch.rbegin(); read != batch.rend(); ++read) {
                waitingBytes_ += read->size() + 1;
                waiting_.push_front(std::move(*read));
            }
            continue;
        }
        // Also advances when the batch turns out undeliverable below, so its number is not given
        // to another batch.
        ++seq_;
        droppedSinceBatch_ = 0;
        // With QoS 1 the library keeps a message it could not send yet and sends it again once
        // the broker is back, so a lost connection here is no loss.
        const bool kept = rc == MOSQ_ERR_SUCCESS || (rc == MOSQ_ERR_NO_CONN && settings_.qos > 0);
        if (!kept) {
            droppedTotal_ += batch.size();
            lastProblem_ = std::string("a batch could not be sent: ") + mosquitto_strerror(rc);
            changed_.notify_all();
            continue;
        }
        // OnPublish needs this lock, so it either ran already and left the id here, or will run
        // later and find it in inFlight_. An early acknowledgement did not touch the counters,
        // which is why they are settled here.
        const auto early = earlyAcks_.find(mid);
        if (early == earlyAcks_.end()) {
            inFlight_[mid] = InFlight{batch.size(), seq};
            inFlightReads_ += batch.size();
        } else if (early->second >= kReasonFailureFloor) {
            droppedTotal_ += batch.size();
            earlyAcks_.erase(early);
        } else {
            published_ += batch.size();
            earlyAcks_.erase(early);
        }
        // Stop waits for the last reads to be settled, which may happen here and not in a
        // callback (an acknowledgement that came before publish returned).
        changed_.notify_all();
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

bool MqttPublisher::EverConnected() const {
    std::lock_guard lock(mutex_);
    return everConnected_;
}

// A later successful connection does not clear this, so a text here does not mean that the trouble
// persists.
std::string MqttPublisher::LastProblem() const {
    std::lock_guard lock(mutex_);
    return lastProblem_;
}

uint64_t MqttPublisher::PublishedReads() const {
    std::lock_guard lock(mutex_);
    return published_;
}

// Sums the reads pushed out of the full queue, those too large to send, those in batches the
// library did not keep and those the broker refused. Stop reports what it leaves behind through
// its return value.
uint64_t MqttPublisher::DroppedReads() const {
    std::lock_guard lock(mutex_);
    return droppedTotal_;
}

size_t MqttPublisher::Stop(std::chrono::milliseconds timeout) {
    // Covers a Stop without a Start and a second Stop.
    if (client_ == nullptr) return 0;
    size_t undelivered = 0;
    {
        std::unique_lock lock(mutex_);
        // Lifts the size and interval conditions in BatchDue. Sending still needs a connection and
        // a free slot, so without a broker the wait below runs to its timeout unless refused_ is
        // set.
        flushing_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, timeout, [&] {
            // The reads count from the moment a batch is taken, before its message id is known.
            return (waiting_.empty() && inFlightReads_ == 0) || refused_.has_value();
        });
        // From here the batcher leaves its loop, Problem stays silent and NetworkLoop makes no new
        // attempt. With online_ cleared, a connection accepted this late would publish "offline".
        stopping_ = true;
        online_ = false;
        changed_.notify_all();
        // Fixed at this moment: an acknowledgement that arrives during the steps below no longer
        // lowers the result.
        undelivered = waiting_.size() + inFlightReads_;
    }
    // The batcher goes first while the network thread still runs, so the status follows the last
    // batch and its acknowledgement can still be received.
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
                // The status id never enters inFlight_, so its acknowledgement shows up in
                // earlyAcks_. A lost connection ends the wait early.
                changed_.wait_for(lock, kStatusAckWait,
                                  [&] { return earlyAcks_.count(mid) > 0 || !connected_; });
            }
        }
        // A proper disconnect makes the broker discard the last will. OnDisconnect then clears
        // connected_, which ends this wait.
        if (connected && mosquitto_disconnect(client_) == MOSQ_ERR_SUCCESS) {
            std::unique_lock lock(mutex_);
            changed_.wait_for(lock, kStatusAckWait, [&] { return !connected_; });
        }
        networkStop_ = true;
        {
            // networkStop_ is set outside the lock. Taking mutex_ before notifying ensures
            // NetworkLoop is not between testing its predicate and going to sleep, where it would
            // miss the wake-up.
            std::lock_guard lock(mutex_);
            changed_.notify_all();
        }
        network_.join();
    }
    // Both threads use client_, so it may be freed only once they are joined. The null pointer
    // then makes a repeated Stop return at once.
    mosquitto_destroy(client_);
    client_ = nullptr;
    return undelivered;
}

}  // namespace quorvan::cli
