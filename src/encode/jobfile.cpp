/*
 * Stores the state of an encoding job as text lines of a name, a space and a value, between a
 * magic line and an end line, and reads it back. Saving fills a temporary file and renames it over
 * the old one, so a stop before the rename leaves the old state in place. Loading refuses a file
 * with an unknown name or a missing end line instead of returning part of a state. A new kind of
 * line therefore has to be added to both functions.
 */
#include "encode/jobfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace quorvan {
namespace {

constexpr char kMagic[] = "quorvan encode job 1";
constexpr char kEnd[] = "end";

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    // write may take only part of the text, so each pass goes on from where the last one stopped.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// "/a/job" gives "/a", "/job" gives "/" and a bare "job" gives ".", so the result can be opened as
// a folder in each case.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool SaveJobState(const std::string& path, const EncodeJobState& state) {
    std::ostringstream text;
    text << kMagic << "\n"
         << "source " << state.sourceKey << "\n"
         << "next " << state.next << "\n"
         << "failed " << state.failed << "\n";
    // Written only when a tag is pending; a file without the line loads with pendingTid unset.
    if (state.pendingTid) text << "pending " << *state.pendingTid << "\n";
    for (const std::string& tid : state.tidsDone)
        text << "tid " << tid << "\n";
    // Lines a file of the first version never held: such a file still reads the same.
    for (const auto& [tid, tag] : state.unfinished)
        text << (tag.stage == FinishStage::kPassword ? "password " : "lock ") << tid << " "
             << tag.epc << " " << tag.oldEpc << "\n";
    // The EPC goes first because the loader insists on it, while the TID may be empty.
    for (const UncertainEpc& u : state.uncertain)
        text << "uncertain " << u.epc << " " << u.tid << "\n";
    // A log line must not contain a line break, as the loader would read the rest as a line of its
    // own.
    for (const std::string& line : state.logLines)
        text << "log " << line << "\n";
    // The closing line tells a whole file from one cut short.
    text << kEnd << "\n";

    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // The flush has to precede the rename, or after a power loss the name could lead to a file
    // whose contents never reached the disk.
    const bool written = WriteAll(fd, text.str()) && ::fsync(fd) == 0;
    // close stands first so that the descriptor is released even when writing failed; the rename
    // runs only if everything before it succeeded.
    if (::close(fd) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    // The rename itself reaches the disk only with its folder.
    const int folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

std::optional<EncodeJobState> LoadJobState(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    // A missing file ends here too, because the first getline fails on it.
    if (!std::getline(in, line) || line != kMagic) return std::nullopt;
    EncodeJobState state;
    bool ended = false;
    while (std::getline(in, line)) {
        if (line == kEnd) {
            ended = true;
            break;
        }
        const size_t space = line.find(' ');
        if (space == std::string::npos) return std::nullopt;
        const std::string name = line.substr(0, space);
        // Only the first space splits the line, so source keys and log lines keep the spaces
        // inside them.
        const std::string value = line.substr(space + 1);
        // stoull throws on text that is no number or is too large; the handler turns that into a
        // refused file.
        try {
            if (name == "source")
                state.sourceKey = value;
            else if (name == "next")
                state.next = std::stoull(value);
            else if (name == "failed")
                state.failed = std::stoull(value);
            else if (name == "pending")
                state.pendingTid = value;
            else if (name == "tid")
                state.tidsDone.insert(value);
            else if (name == "password" || name == "lock") {
                std::istringstream fields(value);
                std::string tid;
                UnfinishedTag tag;
                tag.stage = name == "password" ? FinishStage::kPassword : FinishStage::kLock;
                if (!(fields >> tid >> tag.epc)) return std::nullopt;
                // May find nothing: a tag saved with an empty old EPC has only two fields, and
                // oldEpc then stays empty.
                fields >> tag.oldEpc;
                state.unfinished[tid] = tag;
            } else if (name == "uncertain") {
                std::istringstream fields(value);
                UncertainEpc u;
                if (!(fields >> u.epc)) return std::nullopt;
                fields >> u.tid;
                state.uncertain.push_back(u);
            } else if (name == "log")
                state.logLines.push_back(value);
            else
                return std::nullopt;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    if (!ended) return std::nullopt;
    return state;
}

}  // namespace quorvan
