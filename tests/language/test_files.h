// Files for the language tests: a temporary folder per test and whole-file access.
#pragma once

#include <grp.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace quorvan::testing {

// Owns one folder on disk for the life of the object. Copying is deleted because the destructor of
// a copy would remove the folder while the original still uses it.
class TempFolder {
  public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvan-XXXXXX").string();
        // mkdtemp overwrites the six X's in place, so it needs the writable buffer of a local
        // string.
        path_ = mkdtemp(pattern.data());
    }
    ~TempFolder() {
        // With an error code remove_all reports a failure instead of throwing, which in a
        // destructor would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

// Binary mode keeps "\r\n" as it is. A file that cannot be opened reads as "", just like an empty
// one.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The key=value lines of section "String", in file order, blanks around both removed.
inline std::vector<std::pair<std::string, std::string>> StringEntries(const std::string& text) {
    auto trim = [](std::string s) {
        s.erase(0, s.find_first_not_of(" \t"));
        // For a string of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so
        // everything goes.
        s.erase(s.find_last_not_of(" \t\r") + 1);
        return s;
    };
    std::vector<std::pair<std::string, std::string>> entries;
    bool inString = false;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        const std::string line = trim(text.substr(begin, end - begin));
        begin = end + 1;
        if (!line.empty() && line[0] == '[') {
            inString = line == "[String]";
        } else if (inString && line.find('=') != std::string::npos) {
            // The first '=' splits: "a = b=c" gives "a" and "b=c".
            const size_t equals = line.find('=');
            entries.emplace_back(trim(line.substr(0, equals)), trim(line.substr(equals + 1)));
        }
    }
    return entries;
}

// Runs body in a child process that has dropped to the unprivileged user nobody (the tests run
// as root, whom no file mode stops), and returns what body returned.
inline std::string AsNobody(const std::function<std::string()>& body) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        std::string result = "could not drop to nobody";
        // The user goes last: once it is dropped, the process may no longer change its groups.
        if (setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0) {
            result = body();
        }
        const ssize_t ignored = write(pipeEnds[1], result.data(), result.size());
        (void)ignored;
        // _exit skips the exit handlers and stdio buffers copied from the parent, which would
        // otherwise run or be flushed twice.
        _exit(0);
    }
    // While the parent holds a write end, read never reports the end and the loop below would
    // hang.
    close(pipeEnds[1]);
    std::string result;
    char chunk[256];
    for (ssize_t n; (n = read(pipeEnds[0], chunk, sizeof chunk)) > 0;) {
        result.append(chunk, static_cast<size_t>(n));
    }
    close(pipeEnds[0]);
    int status = 0;
    // Reaped only after the pipe is drained, since a child with a long result blocks in write
    // until someone reads.
    waitpid(child, &status, 0);
    return result;
}

}  // namespace quorvan::testing
