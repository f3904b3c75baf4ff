// The dialog tests run real widgets offscreen, with the program's language files written into a
// temporary program folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <filesystem>
#include <string>

#include "language/language.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    QApplication::setApplicationName("Quorvan");
    testing::InitGoogleTest(&argc, argv);

    std::string pattern =
        (std::filesystem::temp_directory_path() / "quorvan-dialogs-XXXXXX").string();
    const std::filesystem::path folder = mkdtemp(pattern.data());
    quorvan::AppLanguage().Start(folder / "quorvan");
    quorvan::AppLanguage().LoadLanguage("English");
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return result;
}
