#include "language/gbk.h"

#include <iconv.h>

#include <cerrno>

namespace quorvan {

namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// One iconv conversion, closed when it goes out of scope.
class Conversion {
  public:
    Conversion(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Conversion() {
        if (ok()) iconv_close(cd_);
    }
    Conversion(const Conversion&) = delete;
    Conversion& operator=(const Conversion&) = delete;

    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Empty on the first sequence that cannot be converted, unless replaceInvalid: then an invalid
    // byte becomes U+FFFD and an incomplete sequence at the end is dropped.
    std::optional<std::string> Run(std::string_view input, bool replaceInvalid) {
        if (!ok()) return std::nullopt;
        std::string output;
        char* in = const_cast<char*>(input.data());  // iconv takes char** but does not write
        size_t inLeft = input.size();
        while (inLeft > 0) {
            char chunk[1024];
            char* out = chunk;
            size_t outLeft = sizeof chunk;
            const size_t result = iconv(cd_, &in, &inLeft, &out, &outLeft);
            output.append(chunk, static_cast<size_t>(out - chunk));
            if (result != static_cast<size_t>(-1) || errno == E2BIG) continue;
            if (!replaceInvalid) return std::nullopt;
            if (errno == EILSEQ) {
                output += kReplacementCharacter;
                ++in;
                --inLeft;
            } else if (errno == EINVAL) {
                inLeft = 0;
            } else {
                return std::nullopt;
            }
        }
        return output;
    }

  private:
    iconv_t cd_;
};

}  // namespace

std::string GbkToUtf8(std::string_view gbk) {
    // Without a GBK converter at all, ASCII (keys, English texts) still reads correctly.
    return Conversion("UTF-8", "GBK").Run(gbk, true).value_or(std::string(gbk));
}

std::optional<std::string> Utf8ToGbk(std::string_view utf8) {
    return Conversion("GBK", "UTF-8").Run(utf8, false);
}

std::optional<std::string> GbkToUtf8Strict(std::string_view gbk) {
    return Conversion("UTF-8", "GBK").Run(gbk, false);
}

bool IsUtf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    for (size_t i = 0; i < size;) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        size_t length = 0;
        // The bounds of the second byte rule out overlong forms, surrogates and values above
        // U+10FFFF.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        if (size - i < length) return false;
        if (bytes[i + 1] < low || bytes[i + 1] > high) return false;
        for (size_t k = 2; k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) return false;
        }
        i += length;
    }
    return true;
}

std::string_view WithoutCutUtf8Tail(std::string_view text) {
    // At most three continuation bytes can follow the lead byte of the last character.
    for (size_t back = 1; back <= 4 && back <= text.size(); ++back) {
        const auto byte = static_cast<unsigned char>(text[text.size() - back]);
        if ((byte & 0xC0) == 0x80) continue;
        const size_t length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
        return length > back ? text.substr(0, text.size() - back) : text;
    }
    return text;
}

}  // namespace quorvan
