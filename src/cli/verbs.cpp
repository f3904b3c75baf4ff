/*
 * Carries out one command-line verb and returns its exit status. The info, power, read and write
 * verbs share a path: connect through ConnectOrComplain, talk to the reader, gather the answers in
 * a Record, and let Emit write it to the output file or context.out. Messages go to stderr through
 * Complain, so they stay apart from the records. StopControl is the state shared with whoever asks
 * for a stop: a reason under a mutex for waiters, and a flag that is handed to the connection
 * attempt.
 */
#include <array>
#include <string_view>

#include "cli/app.h"
#include "cli/readerlink.h"
#include "tagops/resultkeys.h"

namespace quorvan::cli {
namespace {

// The English texts the Tag Access dialog shows for read and write results.
constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kResultTexts{{
    {"IDD102_122", "Read success"},
    {"IDD102_123", "Read length error"},
    {"IDD102_124", "Read CRC error"},
    {"IDD102_125", "Read time out"},
    {"IDD102_126", "Read unknown error"},
    {"IDD102_127", "Read lock error"},
    {"IDD102_128", "Read select error"},
    {"IDD102_129", "Write success"},
    {"IDD102_130", "Write other error"},
    {"IDD102_131", "Write CRC error"},
    {"IDD102_132", "Write not end error"},
    {"IDD102_133", "Write select error"},
    {"IDD102_134", "Write password error"},
}};

// A key without an entry comes back unchanged, so a result the table does not know still shows up
// in the record and the message.
std::string ResultText(std::string_view key) {
    for (const auto& [k, text] : kResultTexts) {
        if (k == key) return std::string(text);
    }
    return std::string(key);
}

constexpr std::array<const char*, 4> kBankNames{"reserved", "epc", "tid", "user"};

std::string Hex(const std::vector<uint8_t>& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : bytes) {
        // High nibble first, two digits a byte and no separators: 0x3A gives "3A" and 0x05 gives
        // "05". No bytes give an empty string.
        text += kDigits[b >> 4];
        text += kDigits[b & 0x0F];
    }
    return text;
}

// Connects, or says why not: kExitOk, or the exit status. A stop asked by a signal while the
// service waits for a reader is no failure to reach it.
int ConnectOrComplain(ReaderLink& link, const RunContext& context) {
    std::string reason;
    if (link.Connect(&reason, context.stop->Flag())) return kExitOk;
    // Looked at only after a failed connect: a link that came up counts as success even if a stop
    // was asked meanwhile. Stops for reasons other than a signal fall through to the complaint.
    if (context.stop->Reason() == StopReason::kSignal)
        return kExitSignalBase + context.stop->Signal();
    Complain("cannot reach the reader " + link.Name() + ": " + reason);
    return kExitUnreachable;
}

bool Emit(const Options& options, const RunContext& context, const Record& record) {
    std::string error;
    auto writer = OpenWriter(options, context, &error);
    if (!writer) {
        Complain(error);
        return false;
    }
    writer->WriteSingle(record);
    // Output errors can surface as late as Finish, so its result decides whether the record counts
    // as written.
    if (!writer->Finish(&error)) {
        Complain(error);
        return false;
    }
    return true;
}

}  // namespace

void StopControl::Request(StopReason reason) {
    std::lock_guard lock(mutex_);
    // The first reason wins until Reset; later requests neither replace it nor wake the waiters
    // again.
    if (reason_ != StopReason::kNone) return;
    reason_ = reason;
    flag_ = true;
    changed_.notify_all();
}

void StopControl::RequestBySignal(int signal) {
    int none = 0;
    // Stored before Request publishes kSignal, so code that sees that reason finds the number
    // already there. The exchange succeeds only while signal_ is 0, which keeps the first signal.
    signal_.compare_exchange_strong(none, signal);
    Request(StopReason::kSignal);
}

StopReason StopControl::Reason() const {
    std::lock_guard lock(mutex_);
    return reason_;
}

StopReason StopControl::WaitFor(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The predicate covers spurious wake-ups and a stop requested before the wait began, which
    // returns at once. After a plain timeout the result is kNone.
    changed_.wait_for(lock, timeout, [&] { return reason_ != StopReason::kNone; });
    return reason_;
}

void StopControl::Reset() {
    std::lock_guard lock(mutex_);
    reason_ = StopReason::kNone;
    flag_ = false;
}

void Complain(const std::string& text) {
    std::fprintf(stderr, "quorvan-cli: %s\n", text.c_str());
    std::fflush(stderr);
}

std::unique_ptr<RecordWriter> OpenWriter(const Options& options, const RunContext& context,
                                         std::string* error) {
    // Only the file branch can fail and use error; writing to context.out needs no opening.
    if (!options.outputFile.empty()) {
        return RecordWriter::OpenFile(options.format, options.outputFile, error);
    }
    return std::make_unique<RecordWriter>(options.format, context.out);
}

int RunInfo(const Options& options, const RunContext& context) {
    ReaderLink link(options.link);
    if (const int code = ConnectOrComplain(link, context); code != kExitOk) return code;
    const ReaderIdentity identity = link.Identity();
    const auto levels = link.ReadLevels();
    auto textOrNull = [](const std::string& text) {
        return text.empty() ? Record() : Record(text);
    };
    Record record;
    record["reader"] = link.Name();
    record["chip"] = options.link.chip == Chip::kR2000 ? "R2000" : "AS3992";
    record["hardware"] = textOrNull(identity.hardwareVersion);
    record["software"] = textOrNull(identity.softwareVersion);
    record["serial"] = textOrNull(identity.serialNumber);
    record["rf_power_dbm"] = levels ? Record(levels->powerDbm) : Record();
    record["sensitivity_dbm"] = levels ? Record(levels->sensitivityDbm) : Record();
    return Emit(options, context, record) ? kExitOk : kExitFailed;
}

int RunPower(const Options& options, const RunContext& context) {
    // Checked before the link is built, so an R2000 request ends without touching the reader.
    if (options.link.chip != Chip::kAs3992) {
        Complain("the R2000 driver has no RF power setting");
        return kExitFailed;
    }
    ReaderLink link(options.link);
    if (const int code = ConnectOrComplain(link, context); code != kExitOk) return code;
    Record record;
    record["reader"] = link.Name();
    if (options.setPowerDbm) {
        const auto applied = link.SetPower(*options.setPowerDbm);
        if (!applied) {
            Complain("the reader did not take the RF power");
            return kExitFailed;
        }
        // Records the value SetPower handed back, which need not equal the one requested.
        record["rf_power_dbm"] = *applied;
    } else {
        const auto levels = link.ReadLevels();
        if (!levels) {
            Complain("the reader did not report its RF power");
            return kExitFailed;
        }
        record["rf_power_dbm"] = levels->powerDbm;
        record["sensitivity_dbm"] = levels->sensitivityDbm;
    }
    return Emit(options, context, record) ? kExitOk : kExitFailed;
}

int RunTagAccess(const Options& options, const RunContext& context) {
    const auto epc = ParseHexBytes(options.epcHex).value_or(std::vector<uint8_t>{});
    ReaderLink link(options.link);
    if (const int code = ConnectOrComplain(link, context); code != kExitOk) return code;
    Record record;
    record["reader"] = link.Name();
    record["epc"] = Hex(epc);
    // Bank 1 gives "epc". at() throws std::out_of_range for a bank above 3, and does so before the
    // tag is accessed.
    record["bank"] = kBankNames.at(options.bank);
    record["addr"] = options.address;
    int32_t result;
    if (options.verb == Verb::kRead) {
        std::vector<uint8_t> data;
        result = link.ReadTag(epc, options.bank, options.address, options.words, options.password,
                              &data);
        record["words"] = options.words;
        record["result"] = ResultText(ReadResultKey(result));
        record["data"] = result == 0 ? Record(Hex(data)) : Record();
    } else {
        const auto data = ParseHexBytes(options.dataHex).value_or(std::vector<uint8_t>{});
        result = link.WriteTag(epc, options.bank, options.address, data, options.password);
        // Tag memory counts in 16-bit words, so 4 data bytes are reported as 2 words.
        record["words"] = data.size() / 2;
        record["result"] = ResultText(WriteResultKey(result));
        record["data"] = Hex(data);
    }
    // The record goes out before the tag result is judged, so a failed access still leaves a
    // record with its result text. If the output fails as well, only the output error is reported.
    if (!Emit(options, context, record)) return kExitFailed;
    if (result != 0) {
        Complain(record["result"].get<std::string>());
        return kExitFailed;
    }
    return kExitOk;
}

int RunVerb(const Options& options, const RunContext& context) {
    switch (options.verb) {
        case Verb::kInventory:
            return RunInventory(options, context);
        case Verb::kInfo:
            return RunInfo(options, context);
        case Verb::kPower:
            return RunPower(options, context);
        case Verb::kRead:
        case Verb::kWrite:
            return RunTagAccess(options, context);
    }
    // Reached only by a verb value without a case above.
    return kExitUsage;
}

}  // namespace quorvan::cli
