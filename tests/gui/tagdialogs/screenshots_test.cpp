// Pictures of the tag dialogs in both languages, for looking at them: saved into the folder named
// by QUORVAN_SHOTS, skipped when it is not set. Tag Access is shown after its refresh and a read
// of the TID bank against a simulated AS3992.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>

#include "dialogtest.h"
#include "gui/tagdialogs/killtagdialog.h"
#include "gui/tagdialogs/locktagdialog.h"
#include "gui/tagdialogs/operatormessage.h"
#include "gui/tagdialogs/setepcdialog.h"
#include "gui/tagdialogs/setpwddialog.h"
#include "gui/tagdialogs/tagdialog.h"
#include "language/language.h"

namespace quorvan {
namespace {

// Builds each tag dialog over the fixture's reader state, brings it into a telling condition and
// stores its picture as a PNG. One test walks through both languages and loads each before any
// dialog is built, so the texts come up in that language. Every dialog lives in its own block and
// is gone before the next one opens. The loaded language outlives the test, which is why the
// teardown puts English back.
class Screenshots : public testing::As3992Fixture {
  protected:
    // Runs after a skip or a failed assertion too, so tests that compare English texts in the same
    // process are not left with the other language.
    void TearDown() override {
        AppLanguage().LoadLanguage("English");
        As3992Fixture::TearDown();
    }

    static void Save(QWidget& dialog, const QString& folder, const QString& name) {
        dialog.show();
        // The two languages need different room for their texts, so the size is fitted again
        // before the grab.
        dialog.adjustSize();
        const QString path = QDir(folder).filePath(name + ".png");
        // save() returns false when the file cannot be written; that fails the test but lets the
        // remaining pictures be made.
        EXPECT_TRUE(dialog.grab().save(path)) << path.toStdString();
        dialog.hide();
    }
};

TEST_F(Screenshots, EveryTagDialogInBothLanguages) {
    const char* folder = std::getenv("QUORVAN_SHOTS");
    // An empty value counts as unset. GTEST_SKIP leaves the test here, before the folder is
    // created.
    if (folder == nullptr || *folder == '\0') GTEST_SKIP() << "QUORVAN_SHOTS names no folder";
    ASSERT_TRUE(QDir().mkpath(folder));
    struct Language {
        const char* name;
        const char* suffix;
    };
    for (const Language& language : {Language{"English", "en"}, Language{"中 文", "zh"}}) {
        SCOPED_TRACE(language.name);
        AppLanguage().LoadLanguage(language.name);
        const QString suffix = QString("_") + language.suffix;
        {
            CTagDialog dialog(state_);
            dialog.findChild<QComboBox*>("bankCombo")->setCurrentIndex(2);
            testing::SetField(dialog, "lengthEdit", "12");
            dialog.findChild<QPushButton*>("readButton")->click();
            Save(dialog, folder, "tag_access" + suffix);
        }
        {
            // An address the AS3992's write cannot carry: refused, with the range.
            CTagDialog dialog(state_);
            testing::SetField(dialog, "addressEdit", "300");
            testing::SetField(dialog, "lengthEdit", "2");
            dialog.findChild<QPushButton*>("writeButton")->click();
            Save(dialog, folder, "tag_access_refused" + suffix);
        }
        {
            CSetEpcDialog dialog(state_);
            Save(dialog, folder, "tag_set_epc" + suffix);
            // Three bytes are the PC and half a word, so Set refuses them and the second picture
            // shows the refusal.
            testing::SetField(dialog, "newEpcEdit", "30-00-E2");
            dialog.findChild<QPushButton*>("setButton")->click();
            Save(dialog, folder, "tag_set_epc_refused" + suffix);
        }
        {
            CSetPwdDialog dialog(state_);
            Save(dialog, folder, "tag_set_password" + suffix);
        }
        {
            CLockTagDialog dialog(state_);
            Save(dialog, folder, "tag_lock" + suffix);
            // The question a permanent lock asks, as the operator sees it; answered No.
            SetOperatorMessageHandler({});
            dialog.findChild<QComboBox*>("actionCombo")->setCurrentIndex(3);
            dialog.show();
            // click() below does not return while the question is open, so the timer is queued
            // first and fires inside the box's own event loop. The captured references stay valid
            // because the box closes before this block ends.
            QTimer::singleShot(0, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                ASSERT_NE(box, nullptr);
                const QString path = QDir(folder).filePath("tag_lock_question" + suffix + ".png");
                EXPECT_TRUE(box->grab().save(path)) << path.toStdString();
                box->button(QMessageBox::No)->click();
            });
            dialog.findChild<QPushButton*>("lockButton")->click();
            dialog.hide();
        }
        {
            CKillTagDialog dialog(state_);
            Save(dialog, folder, "tag_kill" + suffix);
        }
    }
}

}  // namespace
}  // namespace quorvan
