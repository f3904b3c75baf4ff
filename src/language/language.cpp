#include "language/language.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <span>
#include <system_error>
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
constexpr std::string_view kEnglishFileName = "Multi_eng.ini";
constexpr std::string_view kChineseFileName = "Multi_ch.ini";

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

std::string_view AsText(std::span<const unsigned char> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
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
    if (home == nullptr || home[0] == '\0') {
        // A service or sudo may start the program without HOME; the account still has one.
        const passwd* account = getpwuid(getuid());
        home = account != nullptr ? account->pw_dir : nullptr;
    }
    if (home != nullptr && home[0] != '\0') return fs::path(home) / ".config" / "quorvan";
    return {};
}

// The folder of the shipped language files when programFile is an installed program: it sits in
// <prefix>/<bindir> and <prefix>/<datadir>/quorvan/Language exists. Empty for a build folder or a
// portable copy.
fs::path ShippedFolder(const fs::path& programFile) {
    const fs::path folder = programFile.parent_path();
    if (folder.filename() != fs::path(QUORVAN_INSTALL_BINDIR).filename()) return {};
    const fs::path shipped = (folder / QUORVAN_SHIPPED_FROM_BINDIR).lexically_normal();
    std::error_code ignored;
    return fs::is_directory(shipped / "Language", ignored) ? shipped : fs::path();
}

// A build folder or a portable copy keeps its files beside the program, unless its folder is not
// writable and holds no setting file yet; an installed program never writes beside itself, so
// that a program run as root leaves nothing in a system folder.
std::string ChooseProgramFolder(const fs::path& programFile, bool installed) {
    fs::path folder = programFile.parent_path();
    if (folder.empty()) folder = ".";
    std::error_code ignored;
    if (!installed &&
        (fs::exists(folder / "setting.ini", ignored) || access(folder.c_str(), W_OK) == 0)) {
        return WithSeparator(folder);
    }
    const fs::path user = UserSettingsFolder();
    // Only an account without any home folder gets here, and has nowhere else to keep them.
    if (user.empty()) return WithSeparator(folder);
    fs::create_directories(user, ignored);
    return WithSeparator(user);
}

bool StartsWithByteOrderMark(const std::string& path) {
    char head[kUtf8ByteOrderMark.size()] = {};
    std::ifstream in(path, std::ios::binary);
    in.read(head, sizeof head);
    return std::string_view(head, static_cast<size_t>(in.gcount())) == kUtf8ByteOrderMark;
}

// The display names a saved name can stand for: the setting file is GBK, as the language files
// are, unless it carries a byte-order mark; a name that is no GBK but is UTF-8 was saved by an
// editor in UTF-8.
std::vector<std::string> NameCandidates(const std::string& saved, bool settingUtf8) {
    if (settingUtf8) return {saved};
    std::vector<std::string> names;
    if (std::optional<std::string> gbk = GbkToUtf8Strict(saved)) names.push_back(*gbk);
    if (IsUtf8(saved) && (names.empty() || names.front() != saved)) names.push_back(saved);
    if (names.empty()) names.push_back(GbkToUtf8(saved));
    return names;
}

// What the setting file keeps of a chosen file: its display name in the setting file's
// encoding, or its file name when the display name cannot be read or written in GBK.
std::string NameToSave(const LanguageFile& file, bool settingUtf8) {
    if (file.NameState() == LanguageFile::Name::kReadable) {
        if (settingUtf8) return file.DisplayName();
        if (std::optional<std::string> gbk = Utf8ToGbk(file.DisplayName())) return *gbk;
    }
    const std::string fileName = file.FileName();
    return settingUtf8 ? fileName : Utf8ToGbk(fileName).value_or(fileName);
}

// The built-in file whose texts stand in for what a language file lacks: the Chinese one for the
// Chinese display name or default file name, else the English one.
const LanguageFile& BuiltInFor(const LanguageFile& file) {
    const LanguageFile& chinese = BuiltInChinese();
    if ((file.NameState() == LanguageFile::Name::kReadable &&
         file.DisplayName() == chinese.DisplayName()) ||
        LowerAscii(file.FileName()) == LowerAscii(std::string(kChineseFileName))) {
        return chinese;
    }
    return BuiltInEnglish();
}

// text with %1 replaced by first and %2 by second.
std::string ReplaceMarks(std::string text, std::string_view first, std::string_view second) {
    std::string result;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && (text[i + 1] == '1' || text[i + 1] == '2')) {
            result += text[i + 1] == '1' ? first : second;
            ++i;
        } else {
            result += text[i];
        }
    }
    return result;
}

}  // namespace

bool WriteDefaultFile(int resource, const std::string& path) {
    const std::span<const unsigned char> bytes = EmbeddedFile(resource);
    if (bytes.empty()) return false;
    return WriteFileAtomically(path, AsText(bytes));
}

const LanguageFile& BuiltInEnglish() {
    static const LanguageFile file = LanguageFile::Parse(
        std::string(kEnglishFileName), AsText(EmbeddedFile(kEnglishLanguageResource)));
    return file;
}

const LanguageFile& BuiltInChinese() {
    static const LanguageFile file = LanguageFile::Parse(
        std::string(kChineseFileName), AsText(EmbeddedFile(kChineseLanguageResource)));
    return file;
}

fs::path RunningProgramFile() {
    std::error_code ignored;
    return fs::read_symlink("/proc/self/exe", ignored);
}

void LanguageFiles::Start(const fs::path& programFile) {
    const fs::path shipped = ShippedFolder(programFile);
    shippedFolder_ = shipped.empty() ? std::string() : WithSeparator(shipped);
    programFolder_ = ChooseProgramFolder(programFile, !shipped.empty());
    settingFilePath_ = programFolder_ + "setting.ini";
    {
        std::lock_guard lock(noticeMutex_);
        notices_.clear();
        reported_.clear();
    }
    std::error_code ignored;
    // A failure shows when the language is saved just after.
    if (!fs::exists(settingFilePath_, ignored)) {
        WriteDefaultFile(kSettingResource, settingFilePath_);
    }
    LoadLanguage("");
}

void LanguageFiles::LoadLanguage(std::string_view name) {
    const bool settingUtf8 = StartsWithByteOrderMark(settingFilePath_);
    const std::vector<std::string> wanted =
        name.empty() ? NameCandidates(ReadIniString(settingFilePath_, kSettingSection, kLanguageKey,
                                                    kFallbackLanguage),
                                      settingUtf8)
                     : std::vector<std::string>{std::string(name)};
    const auto isWanted = [&wanted](const std::string& text) {
        return std::find(wanted.begin(), wanted.end(), text) != wanted.end();
    };

    std::vector<LanguageFile> files = LoadListed();
    for (const LanguageFile& file : files)
        ReportProblems(file);
    // Display names first; a file whose name cannot be read is listed, and so found, by its
    // file name.
    auto chosen = std::find_if(files.begin(), files.end(), [&](const LanguageFile& file) {
        return file.Usable() && file.NameState() == LanguageFile::Name::kReadable &&
               isWanted(file.DisplayName());
    });
    if (chosen == files.end()) {
        chosen = std::find_if(files.begin(), files.end(), [&](const LanguageFile& file) {
            return file.Usable() && isWanted(file.FileName());
        });
    }
    if (chosen != files.end()) {
        const std::string saved = NameToSave(*chosen, settingUtf8);
        Activate(std::move(*chosen));
        SaveName(saved);
        return;
    }

    // Nothing matches: English, from its default file. A default file is written only where
    // there is none, so the operator's edits are never overwritten; the shipped files of an
    // installed program count as there.
    std::error_code ignored;
    fs::create_directory(LanguageFolder(), ignored);
    bool englishWriteFailed = false;
    for (const auto& [resource, fileName] :
         {std::pair{kEnglishLanguageResource, kEnglishFileName},
          std::pair{kChineseLanguageResource, kChineseFileName}}) {
        const std::string path = LanguageFolder() + "/" + std::string(fileName);
        std::error_code error;
        if (fs::exists(path, error) || error || !ListedPath(fileName).empty()) continue;
        if (!WriteDefaultFile(resource, path)) {
            Report({LanguageNotice::Kind::kNotWritten, path, errno});
            if (resource == kEnglishLanguageResource) englishWriteFailed = true;
        }
    }
    std::string englishPath = ListedPath(kEnglishFileName);
    if (englishPath.empty()) englishPath = LanguageFolder() + "/" + std::string(kEnglishFileName);
    LanguageFile english = LanguageFile::Load(englishPath);
    if (!englishWriteFailed) ReportProblems(english);
    Activate(std::move(english));
    SaveName(std::string(kFallbackLanguage));
}

std::string LanguageFiles::ListedPath(std::string_view fileName) const {
    for (const std::string& path : LanguageFileList()) {
        if (fs::path(path).filename() == fileName) return path;
    }
    return {};
}

std::vector<LanguageFile> LanguageFiles::LoadListed() const {
    std::vector<LanguageFile> files;
    for (const std::string& path : LanguageFileList())
        files.push_back(LanguageFile::Load(path));
    return files;
}

void LanguageFiles::ReportProblems(const LanguageFile& file) {
    using Kind = LanguageNotice::Kind;
    switch (file.GetProblem()) {
        case LanguageFile::Problem::kTooLarge:
            Report({Kind::kTooLarge, file.Path()});
            return;
        case LanguageFile::Problem::kUnreadable:
            Report({Kind::kUnreadable, file.Path(), file.Error()});
            return;
        case LanguageFile::Problem::kNone:
            break;
    }
    if (file.NameState() == LanguageFile::Name::kMissing) Report({Kind::kNoName, file.Path()});
    if (file.NameState() == LanguageFile::Name::kNotText) Report({Kind::kNameNotText, file.Path()});
}

void LanguageFiles::Activate(LanguageFile file) {
    auto active = std::make_shared<Active>();
    active->builtIn = &BuiltInFor(file);
    active->file = std::move(file);
    if (active->file.Usable()) {
        size_t missing = 0;
        for (const auto& [key, text] : active->builtIn->Texts()) {
            if (active->file.Texts().count(key) == 0) ++missing;
        }
        if (missing > 0) {
            Report({LanguageNotice::Kind::kIncomplete, active->file.Path(), 0, missing});
        }
    }
    std::lock_guard lock(currentMutex_);
    active_ = std::move(active);
}

void LanguageFiles::SaveName(const std::string& name) {
    // A line end is never part of a value: it stands for "no entry".
    if (ReadIniString(settingFilePath_, kSettingSection, kLanguageKey, "\n") == name) return;
    if (!WriteIniString(settingFilePath_, kSettingSection, kLanguageKey, name)) {
        Report({LanguageNotice::Kind::kSettingNotSaved, settingFilePath_, errno});
    }
}

void LanguageFiles::Report(LanguageNotice notice) {
    std::lock_guard lock(noticeMutex_);
    if (reported_.emplace(notice.kind, notice.file).second) notices_.push_back(std::move(notice));
}

std::vector<LanguageNotice> LanguageFiles::TakeNotices() {
    std::lock_guard lock(noticeMutex_);
    return std::exchange(notices_, {});
}

std::string LanguageFiles::NoticeText(const LanguageNotice& notice) const {
    using Kind = LanguageNotice::Kind;
    TextKey key;
    switch (notice.kind) {
        case Kind::kTooLarge:
            key = "IDS_LANGFILE_TOO_LARGE";
            break;
        case Kind::kUnreadable:
            key = "IDS_LANGFILE_UNREADABLE";
            break;
        case Kind::kNoName:
            key = "IDS_LANGFILE_NO_NAME";
            break;
        case Kind::kNameNotText:
            key = "IDS_LANGFILE_NAME_NOT_TEXT";
            break;
        case Kind::kIncomplete:
            key = "IDS_LANGFILE_INCOMPLETE";
            break;
        case Kind::kNotWritten:
            key = "IDS_LANGFILE_NOT_WRITTEN";
            break;
        case Kind::kSettingNotSaved:
            key = "IDS_LANGFILE_NOT_SAVED";
            break;
    }
    const std::string detail =
        notice.kind == Kind::kIncomplete
            ? std::to_string(notice.missing)
            : std::error_code(notice.error, std::generic_category()).message();
    return ReplaceMarks(GetLanguageText(key), notice.file, detail);
}

std::vector<std::string> LanguageFiles::LanguageFileList() const {
    // The operator's own folder first: its file stands in for a shipped one of the same name.
    std::vector<fs::path> files;
    std::set<std::string> own;
    for (const auto& [folder, shipped] :
         {std::pair{LanguageFolder(), false}, std::pair{ShippedLanguageFolder(), true}}) {
        if (folder.empty()) continue;
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error)) {
            std::error_code ignored;
            const std::string lowerName = LowerAscii(it->path().filename().string());
            if (!it->is_regular_file(ignored) ||
                LowerAscii(it->path().extension().string()) != ".ini") {
                continue;
            }
            if (shipped && own.count(lowerName) != 0) continue;
            if (!shipped) own.insert(lowerName);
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

std::vector<LanguageChoice> LanguageFiles::LanguageChoices() const {
    const std::string current = CurrentLanguageFile();
    std::vector<LanguageChoice> choices;
    for (const LanguageFile& file : LoadListed()) {
        if (file.Usable()) choices.push_back({file.Path(), file.Label(), file.Path() == current});
    }
    return choices;
}

std::string LanguageFiles::GetLanguageText(TextKey key) const {
    const std::string* found = FindText(*CurrentActive(), key);
    if (found == nullptr) return "Not found";
    // Expanded after the conversion: in GBK a backslash byte can be the second half of a
    // character.
    const std::string& text = *found;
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
    const std::string* found = FindText(*CurrentActive(), key);
    if (found == nullptr || found->empty()) return false;
    *destination = *found;
    return true;
}

const std::string* LanguageFiles::FindText(const Active& active, TextKey key) {
    for (const LanguageFile* file : {&active.file, active.builtIn, &BuiltInEnglish()}) {
        if (file == nullptr) continue;
        if (const std::string* text = file->Find(key)) return text;
    }
    return nullptr;
}

std::string LanguageFiles::CurrentLanguageFile() const {
    std::lock_guard lock(currentMutex_);
    return active_ ? active_->file.Path() : std::string();
}

std::string LanguageFiles::CurrentLanguageName() const {
    std::lock_guard lock(currentMutex_);
    return active_ ? active_->file.DisplayName() : std::string();
}

std::shared_ptr<const LanguageFiles::Active> LanguageFiles::CurrentActive() const {
    std::lock_guard lock(currentMutex_);
    if (active_) return active_;
    // Before any file is loaded the built-in English texts stand alone.
    static const auto builtInOnly = std::make_shared<const Active>(Active{{}, &BuiltInEnglish()});
    return builtInOnly;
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

std::string LanguageNoticesText(const std::vector<LanguageNotice>& notices,
                                std::string_view separator) {
    std::string text;
    for (const LanguageNotice& notice : notices) {
        if (!text.empty()) text += separator;
        text += AppLanguage().NoticeText(notice);
    }
    return text;
}

}  // namespace quorvan
