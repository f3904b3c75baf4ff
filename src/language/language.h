// The language files and the text lookup every window uses.
//
// The program folder holds "setting.ini" (the display name of the chosen language) and the folder
// "Language" with one INI file per language; an installed program also reads the shipped
// "Language" folder under <prefix>/<datadir>/quorvan. section "Setting", key "Language" holds the
// file's display name, section "String" the texts by key. The files are GBK (or UTF-8, see
// langfile.h); every text handed out here is UTF-8. A file is read once, when it becomes active; a
// key it lacks takes the built-in text of its language, then the built-in English one.
//
// Nothing here shows anything: what went wrong with a file is kept as notices, which the window
// side takes and shows.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "language/langfile.h"

namespace quorvan {

// The key of a text in section "String" of a language file.
using TextKey = std::string_view;

// Numbers of the default files built into the program.
enum DefaultFile : int {
    kChineseLanguageResource = 133,
    kEnglishLanguageResource = 134,
    kSettingResource = 135,
};

// Writes a built-in default file to path byte for byte, creating or replacing it. False (errno
// set when the write failed) when there is no such file or it cannot be written.
bool WriteDefaultFile(int resource, const std::string& path);

// The built-in language files, parsed.
const LanguageFile& BuiltInEnglish();
const LanguageFile& BuiltInChinese();

// Something the operator is to be told about a setting or language file.
struct LanguageNotice {
    enum class Kind {
        kTooLarge,         // a language file over kLanguageFileLimit, not read
        kUnreadable,       // a language file that cannot be read (error)
        kNoName,           // a language file without a display name: listed by its file name
        kNameNotText,      // a display name that is no text: listed by its file name
        kIncomplete,       // the active file lacks `missing` texts of the built-in one
        kNotWritten,       // a missing default language file could not be written (error)
        kSettingNotSaved,  // the setting file could not be written (error)
    };
    Kind kind;
    std::string file;  // full path
    int error = 0;     // errno of a failed read or write
    std::size_t missing = 0;

    bool operator==(const LanguageNotice&) const = default;
};

// One entry of the language list.
struct LanguageChoice {
    std::string path;
    std::string label;  // LanguageFile::Label()
    bool active = false;
};

// The path of the running program.
std::filesystem::path RunningProgramFile();

class LanguageFiles {
  public:
    // The start-up preparation, run once before any window opens. An installed program (in
    // <prefix>/<bindir>, with <prefix>/<datadir>/quorvan/Language present) keeps its files in
    // the per-user folder $XDG_CONFIG_HOME/quorvan/ (~/.config/quorvan/), created as needed, and
    // reads the shipped language files besides. Otherwise (a build folder, a portable copy) the
    // program folder is the folder of programFile when it already holds setting.ini or is
    // writable, else the per-user folder. A missing setting file is written from the default,
    // then the saved language is loaded. Notices of an earlier start are dropped.
    void Start(const std::filesystem::path& programFile);

    // Makes the language file with display name `name` (UTF-8) active, or else the one whose
    // file name it is; an empty name means the one saved in the setting file ("English" when none
    // is). When no file matches, each default language file that is missing is written, an
    // existing one is left as it is, and the English default file becomes active. The resulting
    // name is saved in the setting file when it differs from the saved one.
    void LoadLanguage(std::string_view name);

    // The text of key with each backslash-n turned into a line feed; "Not found" when neither the
    // active file nor a built-in one has the key. Before Start, the built-in English texts.
    std::string GetLanguageText(TextKey key) const;

    // True and *destination set when key has a non-empty text; false and *destination untouched
    // otherwise (also when destination is null). No backslash-n expansion.
    bool LookupLanguageText(std::string* destination, TextKey key) const;

    // The .ini files directly in the language folder and in the shipped one, by file name with
    // letter case ignored; a file of the language folder hides a shipped one of the same name.
    std::vector<std::string> LanguageFileList() const;
    // The readable files of that list, the active one marked.
    std::vector<LanguageChoice> LanguageChoices() const;

    // The notices since the last call; each file and kind is reported once in a run.
    std::vector<LanguageNotice> TakeNotices();
    // What the operator reads of a notice, in the active language.
    std::string NoticeText(const LanguageNotice& notice) const;

    // Ends in a path separator.
    const std::string& ProgramFolder() const { return programFolder_; }
    const std::string& SettingFilePath() const { return settingFilePath_; }
    // The installed program's shipped language folder (as LanguageFolder(), without a final
    // separator); empty for a build folder or a portable copy.
    std::string ShippedLanguageFolder() const {
        return shippedFolder_.empty() ? std::string() : shippedFolder_ + "Language";
    }
    // Safe to call while another thread switches the language.
    std::string CurrentLanguageFile() const;
    // The active file's display name in UTF-8, whichever encoding the file has; empty when none
    // is active or its name is unreadable.
    std::string CurrentLanguageName() const;

  private:
    // The active file with the built-in texts that stand in for what it lacks.
    struct Active {
        LanguageFile file;
        const LanguageFile* builtIn = nullptr;  // of the file's language
    };

    std::string LanguageFolder() const { return programFolder_ + "Language"; }
    std::vector<LanguageFile> LoadListed() const;
    // The listed file of that exact file name; empty when there is none.
    std::string ListedPath(std::string_view fileName) const;
    void Activate(LanguageFile file);
    std::shared_ptr<const Active> CurrentActive() const;
    // The text of key from the active file, else from the built-in files; null when none has it.
    static const std::string* FindText(const Active& active, TextKey key);
    void ReportProblems(const LanguageFile& file);
    void Report(LanguageNotice notice);
    void SaveName(const std::string& name);

    std::string programFolder_;
    std::string shippedFolder_;  // empty unless installed
    std::string settingFilePath_;
    mutable std::mutex currentMutex_;
    std::shared_ptr<const Active> active_;
    std::mutex noticeMutex_;
    std::vector<LanguageNotice> notices_;
    std::set<std::pair<LanguageNotice::Kind, std::string>> reported_;
};

// The program's language files, alive until the program ends.
LanguageFiles& AppLanguage();

// The lookups of AppLanguage(), as every window uses them.
std::string GetLanguageText(TextKey key);
bool LookupLanguageText(std::string* destination, TextKey key);

// The texts of notices in the active language of AppLanguage(), joined by separator.
std::string LanguageNoticesText(const std::vector<LanguageNotice>& notices,
                                std::string_view separator);

}  // namespace quorvan
