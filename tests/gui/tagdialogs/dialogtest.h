// What the tag dialog tests share: a reader on a pseudo-terminal with a connected driver, the
// main window state the dialogs are handed, and the operator's answers to message boxes.
#pragma once

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "drivers/uhf.h"
#include "gui/tagdialogs/operatormessage.h"
#include "readersim/as3992_reader.h"
#include "readersim/indy_reader.h"
#include "readersim/pty_line.h"
#include "window/mainstate.h"

namespace quorvan::testing {

// "30-00-E2-..." for a tag's PC and EPC.
inline std::string TagIdText(const std::vector<uint8_t>& pcEpc) {
    std::string text;
    for (uint8_t b : pcEpc) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02X", b);
        if (!text.empty()) text += '-';
        text += pair;
    }
    return text;
}

// Records every message a dialog shows and answers it with `answer`.
class OperatorAnswers {
  public:
    OperatorAnswers() {
        SetOperatorMessageHandler([this](QWidget*, const OperatorMessage& message) {
            shown.push_back(message);
            return answer;
        });
    }
    ~OperatorAnswers() { SetOperatorMessageHandler({}); }
    OperatorAnswers(const OperatorAnswers&) = delete;
    OperatorAnswers& operator=(const OperatorAnswers&) = delete;

    std::vector<OperatorMessage> shown;
    QMessageBox::StandardButton answer = QMessageBox::Ok;
};

// A reader of type Reader on a pseudo-terminal, connected through serial port `port` with the
// process-wide driver of chip `chip`, and a state pointing at the first tag.
template <typename Reader>
class ReaderFixture : public ::testing::Test {
  protected:
    ReaderFixture(UHF& driver, int32_t chip, int port) : driver_(driver), port_(port) {
        driver_.SetChipType(chip);
        driver_.SetLinkType(kLinkCom);
    }
    void SetUp() override {
        setenv(("KESTAVI_COM" + std::to_string(port_)).c_str(), line_->path().c_str(), 1);
        ReaderInfo info{};
        info.portNumber = static_cast<uint8_t>(port_);
        info.baudRate = kBaudRate;
        ASSERT_EQ(driver_.Connect(&info), 1);
        state_.Driver = &driver_;
        state_.SelectedEpc = TagIdText(Tag(0).PcEpc());
    }
    void TearDown() override { driver_.Disconnect(nullptr); }

    readersim::Tag Tag(size_t i) {
        return reader_.WithTags([i](readersim::TagPopulation& tags) { return tags.tags()[i]; });
    }
    template <typename F>
    void ChangeTag(size_t i, F&& change) {
        reader_.WithTags([&](readersim::TagPopulation& tags) {
            change(tags.tags()[i]);
            return 0;
        });
    }

    static constexpr uint32_t kBaudRate = 115200;
    Reader reader_{readersim::TagPopulation::Demo(3)};
    std::unique_ptr<readersim::PtyLine> line_ = std::make_unique<readersim::PtyLine>(reader_);
    UHF& driver_;
    int port_;
    MainWindowState state_;
    OperatorAnswers operator_;
};

class As3992Fixture : public ReaderFixture<readersim::As3992Reader> {
  protected:
    As3992Fixture() : ReaderFixture(Drivers().as3992Com, kChipAS3992, 21) {}
};

class R2000Fixture : public ReaderFixture<readersim::IndyReader> {
  protected:
    R2000Fixture() : ReaderFixture(Drivers().r2000Com, kChipR2000, 22) {}
};

// The text of a child line edit by object name.
template <typename Dialog>
QString FieldText(Dialog& dialog, const char* name) {
    auto* edit = dialog.template findChild<QLineEdit*>(name);
    EXPECT_NE(edit, nullptr) << name;
    return edit != nullptr ? edit->text() : QString();
}

template <typename Dialog>
void SetField(Dialog& dialog, const char* name, const QString& text) {
    auto* edit = dialog.template findChild<QLineEdit*>(name);
    ASSERT_NE(edit, nullptr) << name;
    edit->setText(text);
}

// Clicks a child push button by object name.
inline void Click(QWidget& dialog, const char* name) {
    auto* button = dialog.findChild<QPushButton*>(name);
    ASSERT_NE(button, nullptr) << name;
    button->click();
}

}  // namespace quorvan::testing
