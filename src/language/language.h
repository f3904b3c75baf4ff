// The language files and the text lookup every window uses.
//
// Beside the program live "setting.ini" (the display name of the chosen language) and the folder
// "Language" with one INI file per language: section "Setting", key "Language" holds the file's
// display name, section "String" the texts by key. The files are GBK; every text handed out here is
// UTF-8. Lookups read the active file afresh each time, so a language switch takes effect at the
// next lookup.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quorvan {

// The key of a text in section "String" of a language file.
using TextKey = std::string_view;

// Numbers of the default files built into the program.
enum DefaultFile : int {
    kChineseLanguageResource = 133,
    kEnglishLanguageResource = 134,
    kSettingResource = 135,
};

// Writes a built-in default file to path byte for byte, creating or replacing it. False when
// there is no such file or it cannot be written.
bool WriteDefaultFile(int resource, const std::string& path);

// The path of the running program.
std::filesystem::path RunningProgramFile();

class LanguageFiles {
  public:
    // The start-up preparation, run once before any window opens. The program folder is the
    // folder of programFile when it already holds setting.ini or is writable, else the per-user
    // folder $XDG_CONFIG_HOME/quorvan/ (~/.config/quorvan/), created as needed. A missing setting
    // file is written from the default, then the saved language is loaded.
    void Start(const std::filesystem::path& programFile);

    // Makes the language file with display name `name` (UTF-8) active; an empty name means the
    // one saved in the setting file ("English" when none is). When no file carries the name, both
    // default language files are written again and English becomes active. The resulting name is
    // saved in the setting file.
    void LoadLanguage(std::string_view name);

    // The text of key with each backslash-n turned into a line feed; "Not found" when the key is
    // missing.
    std::string GetLanguageText(TextKey key) const;

    // True and *destination set when key has a non-empty text; false and *destination untouched
    // otherwise (also when destination is null). No backslash-n expansion.
    bool LookupLanguageText(std::string* destination, TextKey key) const;

    // The .ini files directly in the language folder, by file name with letter case ignored.
    std::vector<std::string> LanguageFileList() const;

    // Ends in a path separator.
    const std::string& ProgramFolder() const { return programFolder_; }
    const std::string& SettingFilePath() const { return settingFilePath_; }
    // Safe to call while another thread switches the language.
    std::string CurrentLanguageFile() const;

  private:
    std::string LanguageFolder() const { return programFolder_ + "Language"; }
    void SetCurrentLanguageFile(std::string path);

    std::string programFolder_;
    std::string settingFilePath_;
    mutable std::mutex currentMutex_;
    std::string currentLanguageFile_;
};

// The program's language files, alive until the program ends.
LanguageFiles& AppLanguage();

// The lookups of AppLanguage(), as every window uses them.
std::string GetLanguageText(TextKey key);
bool LookupLanguageText(std::string* destination, TextKey key);

}  // namespace quorvan
