// The configuration sequences (frequency list, Gen2, RF power, sensitivity, reader mode), run over
// whichever link the export hands in.
#include "as3992_config.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <optional>
#include <thread>

#include "as3992_config_codec.h"

namespace kestavi::as3992 {
namespace {

// Passed to receiveFrame in every exchange here; the link's own LinkTimes table plays no part in
// configuration.
constexpr int kAnswerTimeoutMs = 2000;
// Waited between each frequency request and the read of its answer, so a list of 50 frequencies
// takes at least 50 * 300 ms = 15 s.
constexpr auto kFrequencySettleTime = std::chrono::milliseconds(300);

struct Reply {
    int sent;      // the link's send result
    int received;  // the link's receive result
    Bytes bytes;   // what arrived
};

// Sends and receives without judging: the receive runs even after a send result of 0, and both
// results are kept for FirstExchangeFailed. The bytes are a view into answer, good only until the
// caller reuses that buffer. A negative receive result becomes an empty view, which the size
// checks of the codec reject.
template <size_t N>
Reply Exchange(const Link& link, const Frame& request, std::array<uint8_t, N>& answer,
               std::chrono::milliseconds settle = {}) {
    Reply reply{link.send(request), 0, {}};
    std::this_thread::sleep_for(settle);
    answer.fill(0);
    reply.received = link.receiveFrame(answer.data(), N, kAnswerTimeoutMs, 0);
    reply.bytes =
        Bytes(answer.data(), reply.received > 0 ? static_cast<size_t>(reply.received) : 0);
    return reply;
}

// Has to be asked before Judge: an empty answer to the clear request would otherwise record
// kErrorFrequencyMissing.
bool FirstExchangeFailed(const Link& link, const Reply& reply) {
    return link.strictFirstExchange && (reply.sent == 0 || reply.received == 0);
}

// A code of 0 leaves the field as it was, so an errorCode from an earlier step or call survives a
// later success.
bool Judge(ConfigVerdict verdict, ReaderConfig& config) {
    if (verdict.errorCode != 0) config.errorCode = verdict.errorCode;
    return verdict.accepted;
}

int32_t Clamped(uint64_t count) {
    return static_cast<int32_t>(std::min<uint64_t>(count, std::numeric_limits<int32_t>::max()));
}

int32_t SetFrequencies(const Link& link, ReaderConfig& config, PlanProgressCallback progress,
                       void* context) {
    // A zero at either end means there is no list to set: success, with nothing sent and progress
    // not called.
    if (config.startFreq == 0 || config.endFreq == 0) return 1;
    std::array<uint8_t, kFrequencyAnswerBytes> answer;
    Reply clear = Exchange(link, BuildClearFrequenciesRequest(), answer);
    if (FirstExchangeFailed(link, clear) || !Judge(CheckClearFrequencies(clear.bytes), config))
        return 0;
    const int32_t total =
        Clamped(FrequencyCount(config.startFreq, config.endFreq, config.increment));
    uint64_t done = 0;
    const auto goOn = [&] {
        return progress == nullptr || progress(context, Clamped(done), total) != 0;
    };
    // The first call reports 0 of total. The clear request has already been accepted by then, so a
    // stop here does not bring the former list back.
    if (!goOn()) return KESTAVI_PLAN_CANCELLED;
    for (std::optional<uint32_t> f = config.startFreq; f;) {
        Reply set = Exchange(link, BuildSetFrequencyRequest(*f, config.rssiThreshold), answer,
                             kFrequencySettleTime);
        ConfigVerdict verdict = CheckSetFrequency(set.bytes, *f);
        // A missing answer costs this frequency only; a refusal or a corrupt answer ends the list.
        if (!Judge(verdict, config) && verdict.errorCode != kErrorFrequencyMissing) return 0;
        // Counts frequencies whose answer was missing too, so done reaches the unclamped total
        // when the list is finished.
        ++done;
        f = NextFrequency(*f, config.endFreq, config.increment);
        // Told after the last one too; stopping then leaves nothing unsent.
        if (!goOn() && f) return KESTAVI_PLAN_CANCELLED;
    }
    // Also reached when answers went missing on the way; config.errorCode then holds
    // kErrorFrequencyMissing beside the result 1.
    return 1;
}

// An answer of the wrong length fails without an errorCode; a bad checksum or an echo that differs
// records one.
int32_t SetGen2(const Link& link, ReaderConfig& config) {
    std::array<uint8_t, kGen2AnswerBytes> answer;
    Reply reply = Exchange(link, BuildGen2Request(config), answer);
    if (FirstExchangeFailed(link, reply)) return 0;
    return Judge(CheckGen2(reply.bytes, config), config) ? 1 : 0;
}

// RF power or sensitivity: the field receives the value the reader applied.
int32_t SetValue(const Link& link, uint8_t command, uint8_t& value) {
    std::array<uint8_t, kValueAnswerBytes> answer;
    std::optional<uint8_t> applied =
        TakeAppliedValue(Exchange(link, BuildValueRequest(command, value), answer).bytes);
    // On failure the caller's field keeps the requested value, and no errorCode is written.
    if (!applied) return 0;
    value = *applied;
    return 1;
}

int32_t SetMode(const Link& link, uint8_t mode) {
    std::array<uint8_t, kValueAnswerBytes> answer;
    return IsModeAccepted(Exchange(link, BuildValueRequest(kCmdSetMode, mode), answer).bytes) ? 1
                                                                                              : 0;
}

}  // namespace

int32_t Configure(const Link& link, ReaderConfig* config, int32_t type) {
    if (config == nullptr || !link.up()) return 0;
    switch (type) {
        case kConfigFrequencies:
            // Without a callback goOn is always true, so this path cannot return
            // KESTAVI_PLAN_CANCELLED.
            return SetFrequencies(link, *config, nullptr, nullptr);
        case kConfigSensitivity:
            return SetValue(link, kCmdSetSensitivity, config->sensitivity);
        case kConfigRfPower:
            return SetValue(link, kCmdSetRfPower, config->rfPower);
        case kConfigGen2:
            return SetGen2(link, *config);
        case kConfigMode:
            return SetMode(link, config->mode);
        default:
            return 0;
    }
}

int32_t ConfigurePlan(const Link& link, ReaderConfig* config, PlanProgressCallback progress,
                      void* context) {
    if (config == nullptr || !link.up()) return 0;
    return SetFrequencies(link, *config, progress, context);
}

}  // namespace kestavi::as3992
