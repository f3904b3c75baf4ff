// The main window's opening sequence and its languages: the language list, the menu, toolbar,
// list headings and status texts, and the switch to another language.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QToolBar>
#include <string>

#include "gui/dialogtexts.h"
#include "gui/listctrl/listctrlex.h"
#include "gui/quorvandlg.h"
#include "gui/quorvandlg_pictures.h"
#include "gui/quorvandlg_ports.h"
#include "gui/scan/scancontroller.h"
#include "language/language.h"
#include "window/lists.h"

namespace quorvan {
namespace {

// Brings the built window to its opening state and re-applies its texts when the operator picks
// another language. Open sets the texts, fills the choice lists, selects the initial entries, and
// then opens the logic and shows its model. SwitchLanguage loads the chosen language first and
// repeats the text steps, leaving the entries of the choice lists as they are. Both read their
// texts through the shared AppLanguage object and its lookups, and both depend on the menu,
// toolbar and widgets already being built.
constexpr int kMainDialog = 102;

QString Text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

// Appends without clearing, so a second call on the same list would show its entries twice.
template <size_t N>
void FillList(QComboBox* list, const std::array<const char*, N>& entries) {
    for (const char* entry : entries)
        list->addItem(QString::fromUtf8(entry));
}

}  // namespace

void CQuorvanDlg::Open() {
    setWindowIcon(QIcon(LoadPicture(QStringLiteral("quorvan"))));
    FillLanguageList();
    ApplyMenuTexts();
    ApplyToolbarTexts();
    ApplyDialogTexts(this, kMainDialog);

    FillList(chipList_, kChipNames);
    FillList(linkList_, kLinkNames);
    FillList(baudList_, kBaudRateNames);
    FillList(sessionList_, kSessionNames);
    chipList_->setCurrentIndex(kInitialChip);
    linkList_->setCurrentIndex(kInitialLink);
    portList_->setCurrentIndex(kInitialSerialPort);
    baudList_->setCurrentIndex(kInitialBaudRate);
    sessionList_->setCurrentIndex(kInitialSession);
    client_->setChecked(true);
    const LinkEnabling enabling = EnablingForLink(kInitialLink);
    // The casts give the braced list one element type; the different widget pointer types would
    // not deduce to one.
    for (QWidget* control : {static_cast<QWidget*>(server_), static_cast<QWidget*>(client_),
                             static_cast<QWidget*>(address_), static_cast<QWidget*>(port_)}) {
        control->setEnabled(enabling.tcpControls);
    }

    scanController_->SetUpTagList();
    logic_.Open(LinkText().toStdString());
    const TrackbarRange delay = OpeningDelayTrackbar();
    // VerticalTrackbar leaves the range at 0 to 0, so the minimum has to come before the value: a
    // negative position set first would be clamped to 0.
    scan_.delay->setMinimum(delay.minimum);
    scan_.delay->setValue(delay.position);
    ShowAddresses({clientAddress_.toStdString()}, clientAddress_.toStdString());
    port_->setText(clientPort_);
    scan_.total->setText(QStringLiteral("0"));
    scan_.speed->setText(QStringLiteral("0/s"));
    banner_->setText(Text(GetLanguageText("IDS_DEMO")));
    ShowModel();
}

void CQuorvanDlg::FillLanguageList() {
    // Filling and selecting change the current index; with signals blocked this does not pass for
    // a choice by the operator.
    const QSignalBlocker blocker(languageList_);
    languageList_->setCurrentIndex(-1);
    for (const LanguageChoice& choice : AppLanguage().LanguageChoices()) {
        languageList_->addItem(Text(choice.label));
        // The entry just added is the last one, so its index is count() - 1: 2 for the third
        // choice.
        if (choice.active) languageList_->setCurrentIndex(languageList_->count() - 1);
    }
}

void CQuorvanDlg::ApplyMenuTexts() {
    struct Entry {
        QMenu* menu;
        TextKey key;
        std::array<std::pair<int, TextKey>, 2> commands;
    };
    const Entry entries[] = {
        {menus_[0],
         "IDS_MENU_CONTROL",
         {{{kCommandReset, "IDS_MENU_CONTROL_RESET"},
           {kCommandReboot, "IDS_MENU_CONTROL_REBOOT"}}}},
        {menus_[1],
         "IDS_MENU_CONFIG",
         {{{kCommandOperations, "IDS_MENU_ANALYSIS"},
           {kCommandReaderConfiguration, "IDS_MENU_CONFIG_READER_CONFIG"}}}},
        {menus_[2],
         "IDS_MENU_HELP",
         {{{kCommandHelp, "IDS_MENU_HELP_HELP"}, {kCommandAbout, "IDS_MENU_HELP_ABOUT"}}}},
    };
    for (const Entry& entry : entries) {
        entry.menu->setTitle(Text(GetLanguageText(entry.key)));
        for (const auto& [command, key] : entry.commands) {
            // at() throws for a command that BuildMenu has not registered, so this table and
            // BuildMenu must name the same commands.
            menuActions_.at(command)->setText(Text(GetLanguageText(key)));
        }
    }
    exportAction_->setText(Text(GetLanguageText("IDS_MENU_CONTROL_EXPORT")));
    // Until BuildLocateEncode has run, its actions are null; it applies these texts itself as its
    // last step.
    if (locateAction_ != nullptr) ApplyLocateEncodeTexts();
}

void CQuorvanDlg::ApplyToolbarTexts() {
    const std::pair<int, TextKey> labels[] = {{kCommandReset, "IDD102_112"},
                                              {kCommandReboot, "IDD102_113"},
                                              {kCommandReaderConfiguration, "IDD102_115"},
                                              {kCommandOperations, "IDD102_114"},
                                              {kCommandHelp, "IDD102_116"}};
    std::string text;
    for (const auto& [command, key] : labels) {
        // When the lookup fails the button keeps its present label, which is the one from
        // BuildToolbar until a lookup has succeeded.
        if (LookupLanguageText(&text, key)) toolbarActions_.at(command)->setText(Text(text));
    }
}

void CQuorvanDlg::SwitchLanguage() {
    AppLanguage().LoadLanguage(languageList_->currentText().toStdString());
    ApplyMenuTexts();
    ApplyDialogTexts(this, kMainDialog);
    ApplyTitle();
    logic_.ShowPanesAgain(LinkText().toStdString(), ServerChecked());
    scanController_->RetranslateHeadings();
    ApplyToolbarTexts();
    // In server mode the two buttons have captions of their own, so these are set after
    // ApplyDialogTexts has gone over the dialog.
    if (ServerChecked()) {
        const ConnectCaptions captions = ServerCaptionsAfterSwitch(FirstLanguageSelected());
        connect_->setText(Text(captions.connect));
        disconnect_->setText(Text(captions.disconnect));
    }
    banner_->setText(Text(GetLanguageText("IDS_DEMO")));
    ShowModel();
    // A file found incomplete or a choice that could not be saved: said once, as the note.
    const std::vector<LanguageNotice> notices = AppLanguage().TakeNotices();
    // This comes after ShowModel, which shows the logic's panes and would otherwise replace the
    // note.
    if (!notices.empty()) {
        const std::string text = LanguageNoticesText(notices, "  ");
        StatusPaneLabel(kPaneNote)->setText(Text(PaneText(kPaneNote, text).value_or(text)));
    }
    update();
    // Emitted last, so that receivers find the new texts in place.
    emit languageSwitched();
}

bool CQuorvanDlg::FirstLanguageSelected() const {
    // With nothing selected the index is -1, which counts as not the first.
    return languageList_->currentIndex() == 0;
}

}  // namespace quorvan
