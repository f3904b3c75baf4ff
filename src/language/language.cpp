#include "language/language.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <span>
#include <utility>

#include "language/gbk.h"
#include "language/ini.h"

namespace quorvan {

// The default files as GBK bytes, generated from res/lang/ at build time.
namespace embedded {
extern const unsigned char kChineseLanguageFile[];
extern const std::size_t kChineseLanguageFileSize;
extern const unsigned char kEnglishLanguageFile[];
extern const std::size_t kEnglishLanguageFileSize;
extern const unsigned char kSettingFile[];
extern const std::size_t kSettingFileSize;
}  // namespace embedded

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSettingSection = "Setting";
constexpr std::string_view kLanguageKey = "Language";
constexpr std::string_view kStringSection = "String";
constexpr std::string_view kFallbackLanguage = "English";

std::span<const unsigned char> EmbeddedFile(int resource) {
    switch (resource) {
        case kChineseLanguageResource:
            return {embedded::kChineseLanguageFile, embedded::kChineseLanguageFileSize};
        case kEnglishLanguageResource:
            return {embedded::kEnglishLanguageFile, embedded::kEnglishLanguageFileSize};
        case kSettingResource:
            return {embedded::kSettingFile, embedded::kSettingFileSize};
        default:
            return {};
    }
}

std::string LowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string WithSeparator(const fs::path& folder) {
    std::string text = folder.string();
    if (text.empty() || text.back() != '/') text += '/';
    return text;
}

fs::path UserSettingsFolder() {
    // Relative values of XDG_CONFIG_HOME are to be ignored, as the XDG rules say.
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    if (configHome != nullptr && configHome[0] == '/') return fs::path(configHome) / "quorvan";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return fs::path(home) / ".config" / "quorvan";
    return {};
}

// A program installed in a system folder cannot keep its files beside itself; an existing
// setting file there still wins, so a portable installation stays put.
std::string ChooseProgramFolder(const fs::path& programFile) {
    fs::path folder = programFile.parent_path();
    if (folder.empty()) folder = ".";
    std::error_code ignored;
    if (fs::exists(folder / "setting.ini", ignored) || access(folder.c_str(), W_OK) == 0) {
        return WithSeparator(folder);
    }
    const fs::path user = UserSettingsFolder();
    if (user.empty()) return WithSeparator(folder);
    fs::create_directories(user, ignored);
    return WithSeparator(user);
}

}  // namespace

bool WriteDefaultFile(int resource, const std::string& path) {
    const std::span<const unsigned char> bytes = EmbeddedFile(resource);
    if (bytes.empty()) return false;
    return WriteFileAtomically(
        path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

fs::path RunningProgramFile() {
    std::error_code ignored;
    return fs::read_symlink("/proc/self/exe", ignored);
}

void LanguageFiles::Start(const fs::path& programFile) {
    programFolder_ = ChooseProgramFolder(programFile);
    settingFilePath_ = programFolder_ + "setting.ini";
    std::error_code ignored;
    if (!fs::exists(settingFilePath_, ignored)) {
        WriteDefaultFile(kSettingResource, settingFilePath_);
    }
    LoadLanguage("");
}

void LanguageFiles::LoadLanguage(std::string_view name) {
    // Display names are compared as the files hold them, in GBK; a name GBK cannot express
    // matches no file.
    std::optional<std::string> wanted =
        name.empty()
            ? ReadIniString(settingFilePath_, kSettingSection, kLanguageKey, kFallbackLanguage)
            : Utf8ToGbk(name);
    std::string chosen;
    if (wanted) {
        for (const std::string& file : LanguageFileList()) {
            const std::string display = ReadIniString(file, kSettingSection, kLanguageKey, "");
            if (!display.empty() && display == *wanted) {
                chosen = file;
                break;
            }
        }
    }
    if (chosen.empty()) {
        std::error_code ignored;
        fs::create_directory(LanguageFolder(), ignored);
        chosen = LanguageFolder() + "/Multi_eng.ini";
        WriteDefaultFile(kEnglishLanguageResource, chosen);
        WriteDefaultFile(kChineseLanguageResource, LanguageFolder() + "/Multi_ch.ini");
        wanted = std::string(kFallbackLanguage);
    }
    SetCurrentLanguageFile(chosen);
    WriteIniString(settingFilePath_, kSettingSection, kLanguageKey, *wanted);
}

std::string LanguageFiles::GetLanguageText(TextKey key) const {
    // Expanded after the conversion: in GBK a backslash byte can be the second half of a
    // character.
    const std::string text =
        GbkToUtf8(ReadIniString(CurrentLanguageFile(), kStringSection, key, "Not found"));
    std::string expanded;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "\\n") == 0) {
            expanded += '\n';
            ++i;
        } else {
            expanded += text[i];
        }
    }
    return expanded;
}

bool LanguageFiles::LookupLanguageText(std::string* destination, TextKey key) const {
    if (destination == nullptr) return false;
    const std::string text = ReadIniString(CurrentLanguageFile(), kStringSection, key, "");
    if (text.empty()) return false;
    *destination = GbkToUtf8(text);
    return true;
}

std::vector<std::string> LanguageFiles::LanguageFileList() const {
    std::vector<fs::path> files;
    std::error_code error;
    for (fs::directory_iterator it(LanguageFolder(), error), end; !error && it != end;
         it.increment(error)) {
        std::error_code ignored;
        if (it->is_regular_file(ignored) && LowerAscii(it->path().extension().string()) == ".ini") {
            files.push_back(it->path());
        }
    }
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
        const std::string nameA = a.filename().string();
        const std::string nameB = b.filename().string();
        const std::string lowerA = LowerAscii(nameA);
        const std::string lowerB = LowerAscii(nameB);
        return lowerA != lowerB ? lowerA < lowerB : nameA < nameB;
    });
    return {files.begin(), files.end()};
}

std::string LanguageFiles::CurrentLanguageFile() const {
    std::lock_guard lock(currentMutex_);
    return currentLanguageFile_;
}

void LanguageFiles::SetCurrentLanguageFile(std::string path) {
    std::lock_guard lock(currentMutex_);
    currentLanguageFile_ = std::move(path);
}

LanguageFiles& AppLanguage() {
    // Never destroyed: threads that deliver reader events may still look texts up while the
    // program ends.
    static LanguageFiles* const language = new LanguageFiles;
    return *language;
}

std::string GetLanguageText(TextKey key) {
    return AppLanguage().GetLanguageText(key);
}

bool LookupLanguageText(std::string* destination, TextKey key) {
    return AppLanguage().LookupLanguageText(destination, key);
}

}  // namespace quorvan
