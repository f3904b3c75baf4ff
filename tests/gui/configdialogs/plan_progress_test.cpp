// The frequency plan of the configuration dialog as a job of the reader session, waited for as
// the window waits: the progress dialog shows "n of N" and takes the Cancel click while every
// other input is swallowed, and the Result box says how the plan ended and how much of it was
// sent. With QUORVAN_SHOTS set, the Shots test saves the progress dialog in both languages.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "dialogtestutil.h"
#include "gui/configdialogs/as399xdialog.h"
#include "gui/configdialogs/spinedit.h"
#include "gui/sessionwaiter.h"
#include "readersim/as3992_reader.h"
#include "readersim/pty_line.h"
#include "session/session.h"

namespace quorvan {
namespace {

using testing::Control;

constexpr int kPlanPort = 12;
constexpr int kSetMode = 1116;
constexpr int kSetFrequencies = 1036;
constexpr int kResult = 1058;
// The dialog's opening plan: China.920, 920625 to 924375 kHz by 210.
constexpr int kOpeningPlanLength = 19;

int Sent(QWidget* progress) {
    return progress->findChild<QProgressBar*>()->value();
}

QString Counted(QWidget* progress) {
    return progress->findChild<QLabel*>(kJobCountName)->text();
}

QWidget* ProgressDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == kJobProgressName && widget->isVisible()) return widget;
    }
    return nullptr;
}

// The dialog in front of a session whose waiter is the window's, the serial AS3992 behind it.
class PlanThroughSession : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::UseLanguage(testing::kEnglish);
        setenv(("KESTAVI_COM" + std::to_string(kPlanPort)).c_str(), line_.path().c_str(), 1);
        ReaderInfo info{};
        info.portNumber = kPlanPort;
        info.baudRate = 115200;
        ASSERT_EQ(Drivers().as3992Com.Connect(&info), 1);
        session_.SetWaiter(MakeWindowWaiter(nullptr));
        state_.Driver = &session_.Proxy();
        dialog_ = std::make_unique<CAS399xDialog>(state_, nullptr);
        dialog_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
    }
    void TearDown() override {
        dialog_.reset();
        session_.Close();
        Drivers().as3992Com.Disconnect(nullptr);
        testing::UseLanguage(testing::kEnglish);
    }

    // Presses Set of the frequencies; while the plan runs, onProgress is called every few ms
    // with the progress dialog (null while none shows) until it returns true.
    QString SetPlan(const std::function<bool(QWidget*)>& onProgress) {
        QTimer poll;
        poll.setInterval(10);
        bool finished = false;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!finished) finished = onProgress(ProgressDialog());
        });
        poll.start();
        QTest::mouseClick(Control<QPushButton>(dialog_.get(), kSetFrequencies), Qt::LeftButton);
        return Control<QLineEdit>(dialog_.get(), kResult)->text();
    }

    readersim::As3992Reader reader_;
    readersim::PtyLine line_{reader_};
    ReaderSession session_{Drivers().as3992Com};
    MainWindowState state_;
    std::unique_ptr<CAS399xDialog> dialog_;
};

TEST_F(PlanThroughSession, ProgressDialogCountsAndItsCancelEndsThePlan) {
    QString counted;
    bool sawModeClickSwallowed = false;
    const auto modeBefore = reader_.Settings().mode;
    const QString result = SetPlan([&](QWidget* progress) {
        if (progress == nullptr || Sent(progress) < 2) return false;
        counted = Counted(progress);
        // Only the progress dialog takes input: a Set of the dialog behind it sends nothing.
        QTest::mouseClick(Control<QPushButton>(dialog_.get(), kSetMode), Qt::LeftButton);
        sawModeClickSwallowed = true;
        auto* cancel = progress->findChild<QPushButton*>(kJobCancelName);
        QTest::mouseClick(cancel, Qt::LeftButton);
        EXPECT_FALSE(cancel->isEnabled()) << "a second Cancel has nothing to do";
        return true;
    });
    EXPECT_TRUE(counted == QString("2 of %1 frequencies sent").arg(kOpeningPlanLength) ||
                counted == QString("3 of %1 frequencies sent").arg(kOpeningPlanLength))
        << counted.toStdString();
    EXPECT_EQ(ProgressDialog(), nullptr) << "gone with the job";
    const auto sent = static_cast<int>(reader_.Settings().frequencies.size());
    EXPECT_GE(sent, 2);
    EXPECT_LE(sent, 3) << "at most the frequency under way when Cancel came";
    EXPECT_EQ(result, QString("Frequency plan cancelled: %1 of %2 frequencies were sent and stay "
                              "set")
                          .arg(sent)
                          .arg(kOpeningPlanLength));
    EXPECT_TRUE(sawModeClickSwallowed);
    EXPECT_EQ(reader_.Settings().mode, modeBefore);
}

TEST_F(PlanThroughSession, APlanThatRunsToItsEndSaysSuccess) {
    // Three frequencies: Europe by 900 kHz.
    auto* profile = Control<QComboBox>(dialog_.get(), 1100);
    profile->setCurrentIndex(profile->findText("Europe"));
    Control<CSpinEdit>(dialog_.get(), 1043)->SetText("900");
    bool shown = false;
    EXPECT_EQ(SetPlan([&](QWidget* progress) { return shown = shown || progress != nullptr; }),
              "Set frequncy success");
    EXPECT_TRUE(shown);
    EXPECT_EQ(reader_.Settings().frequencies, (std::vector<uint32_t>{865700, 866600, 867500}));
}

// A driver whose plan tells a fixed progress and ends as told.
class ScriptedPlan : public UHF {
  public:
    int32_t SetFrequencyPlan(ReaderConfig*, const PlanProgress& progress) override {
        for (int done = 0; done <= sent; ++done)
            progress(done, total);
        return result;
    }
    int sent = 0;
    int total = 0;
    int32_t result = 0;
};

TEST(PlanResult, TheResultBoxSaysHowThePlanEndedAndWhatWasSent) {
    testing::UseLanguage(testing::kEnglish);
    struct Case {
        int sent, total;
        int32_t result;
        const char* text;
    } cases[] = {
        {5, 5, 1, "Set frequncy success"},
        {0, 5, 0, "Set frequncy failed"},
        {2, 5, 0, "Set frequncy failed after 2 of 5 frequencies; those sent stay set"},
        {3, 5, kPlanCancelled,
         "Frequency plan cancelled: 3 of 5 frequencies were sent and stay set"},
        {0, 5, kPlanCancelled,
         "Frequency plan cancelled: 0 of 5 frequencies were sent and stay set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ScriptedPlan driver;
        driver.sent = c.sent;
        driver.total = c.total;
        driver.result = c.result;
        MainWindowState state;
        state.Driver = &driver;
        CAS399xDialog dialog(state, nullptr);
        QTest::mouseClick(Control<QPushButton>(&dialog, kSetFrequencies), Qt::LeftButton);
        EXPECT_EQ(Control<QLineEdit>(&dialog, kResult)->text(), c.text);
    }
}

void SaveShot(QWidget* window, const char* name, const char* language) {
    const QString folder = QString::fromLocal8Bit(getenv("QUORVAN_SHOTS"));
    QDir().mkpath(folder);
    const QString path = folder + "/" + name + "_" +
                         (std::string(language) == testing::kEnglish ? "en" : "zh") + ".png";
    EXPECT_TRUE(window->grab().save(path)) << path.toStdString();
}

TEST_F(PlanThroughSession, ShotsOfTheProgressDialog) {
    if (getenv("QUORVAN_SHOTS") == nullptr) GTEST_SKIP() << "QUORVAN_SHOTS names no folder";
    for (const char* language : {testing::kEnglish, testing::kChinese}) {
        testing::UseLanguage(language);
        dialog_ = std::make_unique<CAS399xDialog>(state_, nullptr);
        dialog_->show();
        SetPlan([&](QWidget* progress) {
            if (progress == nullptr || Sent(progress) < 3) return false;
            SaveShot(progress, "planprogress", language);
            progress->findChild<QPushButton*>(kJobCancelName)->click();
            return true;
        });
        SaveShot(dialog_.get(), "as399x_cancelled", language);
    }
}

}  // namespace
}  // namespace quorvan
