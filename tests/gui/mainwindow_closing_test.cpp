// Closing the main window while a scan runs or the list holds tags asks first, however the close
// comes (Escape, Enter on the list or a drop-down, the title bar); without either it closes at
// once. On Qt's offscreen platform, against simulated readers on pseudo-terminals.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>
#include <cstdlib>
#include <functional>
#include <optional>

#include "gui/listctrl/listctrlex.h"
#include "gui/scan/scancontroller.h"
#include "readersim/as3992_reader.h"
#include "readersim/pty_line.h"
#include "support/stdout_capture.h"
#include "window_fixture.h"

namespace quorvan {
namespace {

// The fixture keeps a table of closing actions, and each test runs through it, passing every
// action to AnswerQuestion, which reports the question asked, if there was one. The tests differ
// in what they set up first: tags in the list, a running scan without tags, or neither. Answering
// No must leave the window and its contents as they were, which lets one test try all the actions
// in a row.
constexpr int kLanguageList = 1001;
constexpr int kChipList = 1015;
constexpr int kPortList = 1020;
constexpr int kConnect = 1022;
constexpr int kSingleScan = 1030;
constexpr int kContinuousScan = 1012;
constexpr int kTagList = 1025;

struct QuestionSeen {
    QString text;
    bool defaultIsNo = false;
};

// Runs action and answers the first Yes/No question it asks with answer.
std::optional<QuestionSeen> AnswerQuestion(const std::function<void()>& action,
                                           QMessageBox::StandardButton answer) {
    // Serves as the result and as the guard against answering twice; it stays empty when action
    // ends without a question.
    std::optional<QuestionSeen> seen;
    // The question holds up action until it is answered, so the click has to come from a timer
    // that fires while the box waits.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box == nullptr || !box->isVisible() || seen) continue;
            QAbstractButton* chosen = box->button(answer);
            if (chosen == nullptr || box->button(QMessageBox::Yes) == nullptr) continue;
            // Text and default button are read before the click, which dismisses the box.
            seen = QuestionSeen{box->text(), box->defaultButton() == box->button(QMessageBox::No)};
            chosen->click();
        }
    });
    poll.start();
    action();
    return seen;
}

class Closing : public testing::MainWindow {
  protected:
    void SetUp() override {
        testing::MainWindow::SetUp();
        {
            // Keeps what is printed while the worker starts out of the test's output; capturing
            // ends with this block.
            StdoutCapture quiet;
            window_->Scan().StartWorker();
        }
        // Every way the operator closes the window.
        ways_ = {
            {"Escape in a drop-down", [this] { Key(kChipList, Qt::Key_Escape); }},
            {"Enter in a drop-down", [this] { Key(kChipList, Qt::Key_Return); }},
            {"Enter in the tag list", [this] { Key(kTagList, Qt::Key_Enter); }},
            {"Escape in the tag list", [this] { Key(kTagList, Qt::Key_Escape); }},
            {"the title bar's close button", [this] { window_->close(); }},
        };
    }
    void TearDown() override {
        // The scan test answers No throughout and so ends with its scan still running; it is
        // stopped here, before the base class tears down.
        window_->Scan().StopContinuous();
        testing::MainWindow::TearDown();
    }

    void Key(int id, Qt::Key key) const {
        // An earlier action may have closed the window, so it is shown again before the control
        // takes the focus and the key.
        window_->show();
        QWidget* control = Control(id);
        control->setFocus();
        QTest::keyClick(control, key);
    }
    void ConnectReader(const readersim::PtyLine& line, int port) {
        // Must be set before the Connect click. Port numbers start at 1 and list rows at 0: port 6
        // sets KESTAVI_COM6 and selects row 5.
        setenv(("KESTAVI_COM" + std::to_string(port)).c_str(), line.path().c_str(), 1);
        Select(kPortList, port - 1);
        Click(kConnect);
        ASSERT_TRUE(window_->State().Connected);
    }

    // A closing action with the words that name it in failure messages.
    struct Way {
        const char* what;
        std::function<void()> close;
    };
    std::vector<Way> ways_;
};

TEST_F(Closing, AsksWhileTheListHoldsTagsAndNoKeepsThem) {
    readersim::As3992Reader reader(readersim::TagPopulation::Demo(4));
    readersim::PtyLine line(reader);
    ConnectReader(line, 6);
    Click(kSingleScan);
    ASSERT_EQ(window_->Scan().UniqueCount(), 4u);

    for (const Way& way : ways_) {
        const auto question = AnswerQuestion(way.close, QMessageBox::No);
        ASSERT_TRUE(question.has_value()) << way.what;
        EXPECT_EQ(question->text, "The tag list holds tags or a scan is running. Close anyway?");
        EXPECT_TRUE(question->defaultIsNo) << way.what;
        EXPECT_TRUE(window_->isVisible()) << way.what;
        EXPECT_EQ(window_->GetScanWidgets().tagList->GetItemCount(), 4) << way.what;
    }
    Select(kLanguageList, 0);  // Chinese
    const auto chinese = AnswerQuestion(ways_.front().close, QMessageBox::No);
    ASSERT_TRUE(chinese.has_value());
    EXPECT_EQ(chinese->text, "标签列表中还有标签或扫描正在进行。仍要关闭吗？");
    // Yes comes last because it really closes the window, which the checks before it need open.
    const auto question = AnswerQuestion(ways_.front().close, QMessageBox::Yes);
    ASSERT_TRUE(question.has_value());
    EXPECT_FALSE(window_->isVisible()) << "Yes closes";
}

TEST_F(Closing, AsksDuringAScanWithAnEmptyList) {
    // An empty population keeps the list empty, so only the running scan can be the reason for the
    // question.
    readersim::As3992Reader reader{readersim::TagPopulation()};
    readersim::PtyLine line(reader);
    ConnectReader(line, 7);
    Click(kContinuousScan);
    ASSERT_TRUE(window_->Scan().Scanning());

    for (const Way& way : ways_) {
        const auto question = AnswerQuestion(way.close, QMessageBox::No);
        EXPECT_TRUE(question.has_value()) << way.what;
        EXPECT_TRUE(window_->isVisible()) << way.what;
        EXPECT_TRUE(window_->Scan().Scanning()) << way.what << ": the scan goes on";
    }
    EXPECT_EQ(window_->GetScanWidgets().tagList->GetItemCount(), 0);
}

TEST_F(Closing, NeitherTagsNorAScanClosesAtOnce) {
    for (const Way& way : ways_) {
        // The title bar action does not show the window itself. Without this it would act on a
        // window already closed by the action before it, and the visibility check would prove
        // nothing.
        window_->show();
        const auto question = AnswerQuestion(way.close, QMessageBox::No);
        EXPECT_FALSE(question.has_value()) << way.what;
        EXPECT_FALSE(window_->isVisible()) << way.what;
    }
}

}  // namespace
}  // namespace quorvan
