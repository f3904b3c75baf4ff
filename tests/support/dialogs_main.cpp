// Dialog and window tests need a QApplication and a language folder of their own before the first
// test.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <filesystem>
#include <string>

#include "language/language.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName("Quorvan");
    testing::InitGoogleTest(&argc, argv);
    std::string folder =
        (std::filesystem::temp_directory_path() / "quorvan-dialogs-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) return 1;
    quorvan::AppLanguage().Start(std::filesystem::path(folder) / "quorvan");
    quorvan::AppLanguage().LoadLanguage("English");
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return result;
}
