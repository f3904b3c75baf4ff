// Pictures of every dialog of this area in both languages, for looking at them: saved into the
// folder named by QUORVAN_SHOTS as <window>_<language>.png. Skipped when the variable is unset.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "dialogtestutil.h"
#include "gui/configdialogs/aboutdlg.h"
#include "gui/configdialogs/as399xdialog.h"
#include "gui/configdialogs/indydialog.h"
#include "gui/configdialogs/readbankdialog.h"
#include "gui/configdialogs/recorddialog.h"
#include "gui/configdialogs/userguide.h"
#include "readersim/as3992_reader.h"
#include "readersim/pty_line.h"

namespace quorvan {
namespace {

// Opens each dialog in turn, brings it into a state worth showing and saves a picture of it, once
// per language. One simulated reader on a pseudo-terminal serves both passes, so what a pass
// stores there must be removed before the next one begins. Every picture goes through the same
// helper, which shows the window, lets it paint and writes the PNG.
constexpr int kShotPort = 8;
// The width of 48 just fits the longest text: 16 bytes are 32 digits and 15 dashes, 47 characters,
// plus the terminating zero.
constexpr char kShotEpcs[][48] = {"30-00-E2-00-68-0A-00-00-40-17-12-34-56-01",
                                  "30-00-E2-00-68-0A-00-00-40-17-12-34-56-02",
                                  "34-00-30-39-60-6B-00-00-00-11-22-33-44-55-66-77"};

void Save(QWidget* window, const QString& name, const char* language) {
    window->show();
    // Lets pending layout and paint events run, so that the picture is taken of a finished window.
    QApplication::processEvents();
    const QString folder = QString::fromLocal8Bit(getenv("QUORVAN_SHOTS"));
    QDir().mkpath(folder);
    const QString path =
        folder + "/" + name + "_" + (language == testing::kEnglish ? "en" : "zh") + ".png";
    EXPECT_TRUE(window->grab().save(path)) << path.toStdString();
}

TEST(Shots, EveryDialogInBothLanguages) {
    if (getenv("QUORVAN_SHOTS") == nullptr) GTEST_SKIP() << "QUORVAN_SHOTS names no folder";

    // The record dialog shows what a simulated reader keeps.
    readersim::As3992Reader reader;
    readersim::PtyLine line(reader);
    setenv(("KESTAVI_COM" + std::to_string(kShotPort)).c_str(), line.path().c_str(), 1);
    ReaderInfo info{};
    info.portNumber = kShotPort;
    info.baudRate = 115200;
    ASSERT_EQ(Drivers().as3992Com.Connect(&info), 1);

    for (const char* language : {testing::kEnglish, testing::kChinese}) {
        // Comes before the dialogs are built, so that they are constructed in the language of the
        // picture.
        testing::UseLanguage(language);
        MainWindowState state;
        state.Driver = &Drivers().as3992Com;
        state.SelectedEpc = kShotEpcs[0];

        auto config = std::make_unique<CAS399xDialog>(state, nullptr);
        // Sends one setting first, so the picture shows the dialog after a command.
        QTest::mouseClick(testing::Control<QPushButton>(config.get(), 1116), Qt::LeftButton);
        Save(config.get(), "as399x", language);

        CIndyDialog indy(state, nullptr);
        Save(&indy, "indy", language);

        CAboutDlg about(nullptr);
        Save(&about, "about", language);

        CReadBankDialog readBank(state, nullptr);
        Save(&readBank, "readbank", language);

        CRecordDialog records(state, nullptr);
        auto* epc = testing::Control<QLineEdit>(&records, 1037);
        auto* add = testing::Control<QPushButton>(&records, 1039);
        for (const char* text : kShotEpcs) {
            epc->setText(text);
            QTest::mouseClick(add, Qt::LeftButton);
        }
        // Reads the three records back from the reader before the picture is taken.
        QTest::mouseClick(testing::Control<QPushButton>(&records, 1035), Qt::LeftButton);
        Save(&records, "records", language);
        // The reader outlives this pass; records left in it would be duplicates for the Add clicks
        // of the second language.
        QTest::mouseClick(testing::Control<QPushButton>(&records, 1042), Qt::LeftButton);

        CUserGuide guide(ActiveGuideLanguage(), nullptr);
        Save(&guide, "guide", language);
        // Moves the same guide window to its third contents entry for a second picture.
        guide.Contents()->setCurrentRow(2);
        Save(&guide, "guide_serial", language);
    }
    Drivers().as3992Com.Disconnect(nullptr);
    testing::UseLanguage(testing::kEnglish);
}

}  // namespace
}  // namespace quorvan
