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

}  // namespace quorvan
