/*
 * Turns what the operator picked or typed for a link into the values a connect takes: usable
 * controls, baud rate, port number and dotted address. The functions keep no state and do not call
 * each other. On bad text the port parser returns nothing, while the address parser puts in zeros
 * and still gives four fields.
 */
#include "window/lists.h"

#include <charconv>

namespace quorvan {

LinkEnabling EnablingForLink(int link) {
    constexpr int kTcpLink = 2;
    return {link != kTcpLink, link == kTcpLink};
}

uint32_t BaudRateForIndex(int index) {
    constexpr uint32_t kDefaultBaudRate = 115200;
    // Paired with kBaudRateNames by position; a name added there without a rate here would compile
    // and leave a rate of 0.
    constexpr std::array<uint32_t, kBaudRateNames.size()> kRates = {
        9600, 14400, 19200, 38400, 56000, 57600, 115200, 128000, 256000};
    if (index < 0 || index >= static_cast<int>(kRates.size())) return kDefaultBaudRate;
    return kRates[static_cast<size_t>(index)];
}

std::optional<int32_t> ParsePortField(std::string_view text) {
    constexpr std::string_view kBlanks = " \t";
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return std::nullopt;
    text = text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
    // from_chars takes a minus sign but no plus, so a plus is dropped first.
    if (text.front() == '+') text.remove_prefix(1);
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Trailing characters or a number beyond 32 bits make the field unreadable, hence 0.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    constexpr uint32_t kPortBits = 0xFFFF;
    if ((static_cast<uint32_t>(value) & kPortBits) == 0) return std::nullopt;
    return value;
}

std::string AddressFieldText(std::string_view text) {
    constexpr int kFields = 4;
    constexpr int kFieldMax = 255;
    std::string address;
    for (int field = 0; field < kFields; ++field) {
        const size_t dot = text.find('.');
        const std::string_view part = text.substr(0, dot);
        text = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
        int value = 0;
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (error != std::errc() || end != part.data() + part.size() || value > kFieldMax) {
            value = 0;
        }
        if (field > 0) address += '.';
        address += std::to_string(value);
    }
    return address;
}

}  // namespace quorvan
