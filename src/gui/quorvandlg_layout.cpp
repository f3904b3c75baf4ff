// Building the main window's widgets: every control of layout 102 under its control number, the
// menu, the toolbar and the status bar. Layouts, not positions: the tag list takes the room.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "gui/cmybutton.h"
#include "gui/dialogtexts.h"
#include "gui/listctrl/listctrlex.h"
#include "gui/quorvandlg.h"
#include "gui/quorvandlg_pictures.h"
#include "gui/quorvandlg_ports.h"
#include "window/lists.h"

namespace quorvan {
namespace {

// Creates the main window's widgets and nests them in layouts. BuildWidgets runs the part builders
// from top to bottom; the column builders return a widget without a parent, which the layout then
// hands to the dialog. Controls made through Make carry their number as a property, and pointers
// needed later go into members or into scan_. Captions given here are starting texts that the
// language steps can replace, and the choice lists stay empty until they are filled. No signals
// are connected here; the hot zone's event filter is the one hook installed.
constexpr QSize kToolbarIconSize(45, 42);
constexpr int kToolbarButtonWidth = 85;
constexpr QSize kHotZoneSize(102, 13);
constexpr QSize kTopLampSize(30, 26);
constexpr QSize kBottomLampSize(30, 8);
// Used both across and down: seven lamps of 30 with six gaps of 3 make the panel 228 wide, and 26
// + 3 + 8 makes it 37 high.
constexpr int kLampSpacing = 3;
constexpr QColor kLampIdle(205, 197, 191);
constexpr int kLeftColumnWidth = 200;
constexpr int kRightColumnWidth = 236;
constexpr int kRateGraphMinimumHeight = 64;
constexpr int kCounterFieldWidth = 80;
// Right edges of the first three status panes; the fourth takes the rest.
constexpr std::array<int, 3> kPaneWidths = {200, 200, 250};
constexpr char kToolbarDefaultLabel[] = "Hello";

// Entry i here and entry i of kBottomLamps form one column. BuildTopBar indexes both arrays with
// one counter, so they must keep the same length.
constexpr std::array<int, 7> kTopLamps = {1038, 1045, 1046, 1047, 1048, 1049, 1050};
constexpr std::array<int, 7> kBottomLamps = {1044, 1051, 1054, 1055, 1056, 1057, 1058};

// Sets the number as a dynamic property, by which a control can be found among the window's
// descendants. The widget has no parent unless one is passed in args, so the caller must put it in
// a layout or parent it, or nothing deletes it.
template <typename Widget, typename... Args>
Widget* Make(int id, Args&&... args) {
    auto* widget = new Widget(std::forward<Args>(args)...);
    widget->setProperty(kControlIdProperty, id);
    return widget;
}

QGroupBox* Group(int id, const char* title) {
    return Make<QGroupBox>(id, QString::fromUtf8(title));
}

QLineEdit* CounterField(int id) {
    auto* field = Make<QLineEdit>(id);
    // Read-only rather than disabled, so the operator cannot type here but can still select and
    // copy the number.
    field->setReadOnly(true);
    field->setAlignment(Qt::AlignCenter);
    field->setMinimumWidth(kCounterFieldWidth);
    return field;
}

// A vertical trackbar of negative positions with the largest magnitude at the top. Its filled
// part runs from the 0 end at the bottom up to the thumb, so that the bar grows with the value the
// label shows; styles fill from the minimum's end otherwise.
class MagnitudeTrackbar : public QSlider {
  public:
    MagnitudeTrackbar() : QSlider(Qt::Vertical) {}

  protected:
    // Changes only a local copy of the style option, so the slider's value, range and mouse
    // handling stay as they are.
    void paintEvent(QPaintEvent*) override {
        QStyleOptionSlider option;
        initStyleOption(&option);
        option.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
        // The style draws just the parts named in subControls, so tick marks are requested only
        // where the slider has them.
        if (tickPosition() != NoTicks) option.subControls |= QStyle::SC_SliderTickmarks;
        // The same thumb drawn from the other end: mirrored position, mirrored direction.
        option.upsideDown = !option.upsideDown;
        // Mirroring both the position and the direction leaves the thumb where it was. With a
        // range of -30 to 0 and position -10, the mirrored position is -30 + 0 + 10 = -20;
        // measured from the other end, that is the same place. Changing one without the other
        // would draw the thumb away from where the mouse grabs it.
        option.sliderPosition = option.minimum + option.maximum - option.sliderPosition;
        option.sliderValue = option.minimum + option.maximum - option.sliderValue;
        QPainter painter(this);
        style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
    }
};

QSlider* VerticalTrackbar(int id) {
    auto* slider = Make<MagnitudeTrackbar>(id);
    // The default minimum is 0 too, so the range is 0 to 0 for now. Code that knows the real range
    // must set the minimum before the position.
    slider->setMaximum(0);
    // The positions are negative and the largest magnitude belongs at the top, where a vertical
    // QSlider puts its maximum; keys and wheel then follow the thumb as it is drawn.
    slider->setInvertedAppearance(true);
    slider->setInvertedControls(true);
    slider->setTickPosition(QSlider::TicksRight);
    // Qt's default page step is 10; with 1, a page key moves the thumb by a single position.
    slider->setPageStep(1);
    return slider;
}

// A trackbar with its label above it, centred, in a group.
QGroupBox* TrackbarGroup(int groupId, const char* title, QLabel* label, QSlider* slider) {
    QGroupBox* group = Group(groupId, title);
    auto* layout = new QVBoxLayout(group);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    // The stretch gives the slider the spare height, while the label keeps its own.
    layout->addWidget(slider, 1, Qt::AlignHCenter);
    return group;
}

}  // namespace

// The order matters at both ends: BuildMenu creates the menu bar that setMenuBar takes, and
// BuildStatusBar adds itself to the layout installed here, so it must come last to sit at the
// bottom.
void CQuorvanDlg::BuildWidgets() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    BuildMenu();
    layout->setMenuBar(menuBar_);
    layout->addWidget(BuildTopBar());

    auto* body = new QHBoxLayout;
    body->setContentsMargins(6, 4, 6, 4);
    body->addWidget(BuildLeftColumn());
    // The side columns have fixed widths, so the stretch passes extra width to the tag list.
    body->addWidget(BuildTagListColumn(), 1);
    body->addWidget(BuildRightColumn());
    layout->addLayout(body, 1);
    BuildStatusBar();
}

QWidget* CQuorvanDlg::BuildTopBar() {
    auto* bar = new QWidget;
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(2, 2, 6, 2);
    BuildToolbar();
    // Taken after BuildToolbar, when the buttons count in the size hint. Without this minimum a
    // narrow window would move buttons into the toolbar's extension menu.
    toolBar_->setMinimumWidth(toolBar_->sizeHint().width());
    layout->addWidget(toolBar_);
    layout->addSpacing(12);

    // The activity lamps: seven tall ones with seven flat ones under them.
    auto* lampPanel = new QWidget;
    lampPanel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* lamps = new QGridLayout(lampPanel);
    lamps->setContentsMargins(0, 0, 0, 0);
    lamps->setHorizontalSpacing(kLampSpacing);
    lamps->setVerticalSpacing(kLampSpacing);
    for (size_t i = 0; i < kTopLamps.size(); ++i) {
        auto* top = Make<CMyButton>(kTopLamps[i]);
        auto* bottom = Make<CMyButton>(kBottomLamps[i]);
        top->setFixedSize(kTopLampSize);
        bottom->setFixedSize(kBottomLampSize);
        for (CMyButton* lamp : {top, bottom}) {
            lamp->SetNormalColor(kLampIdle);
            // Keeps the lamps out of the Tab order and lets a click on one leave the keyboard
            // focus alone.
            lamp->setFocusPolicy(Qt::NoFocus);
        }
        // The upper row fills lamps 0 to 6 and the lower row 7 to 13, so one column is i and i +
        // 7. Control 1047, for instance, is lamps[3], and 1055 below it is lamps[10].
        scan_.lamps[i] = top;
        scan_.lamps[kTopLamps.size() + i] = bottom;
        lamps->addWidget(top, 0, static_cast<int>(i));
        lamps->addWidget(bottom, 1, static_cast<int>(i));
    }
    layout->addWidget(lampPanel, 0, Qt::AlignVCenter);
    layout->addStretch(1);

    auto* right = new QVBoxLayout;
    right->setSpacing(2);
    // The hot zone: an empty label that nothing marks on screen.
    hotZone_ = Make<QLabel>(1166);
    hotZone_->setFixedSize(kHotZoneSize);
    // With tracking on, mouse moves arrive without a pressed button. The filter on the next line
    // brings the label's events to this dialog's eventFilter, so no subclass of QLabel is needed.
    hotZone_->setMouseTracking(true);
    hotZone_->installEventFilter(this);
    right->addWidget(hotZone_, 0, Qt::AlignRight);
    // The banner label exists but is never shown.
    banner_ = Make<QLabel>(1005);
    banner_->setVisible(false);
    // The banner is in no layout, so it needs a parent by hand: that makes bar its owner and keeps
    // it among the window's descendants, where a search by number can reach it.
    banner_->setParent(bar);
    auto* language = new QHBoxLayout;
    language->addWidget(Make<QLabel>(1000, QStringLiteral("Language:")));
    languageList_ = Make<QComboBox>(1001);
    languageList_->setMinimumContentsLength(8);
    language->addWidget(languageList_);
    right->addLayout(language);
    right->addStretch(1);
    layout->addLayout(right);
    return bar;
}

QWidget* CQuorvanDlg::BuildLeftColumn() {
    auto* column = new QWidget;
    column->setFixedWidth(kLeftColumnWidth);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);

    chipPicture_ = Make<QLabel>(1167);
    chipPicture_->setAlignment(Qt::AlignCenter);
    layout->addWidget(chipPicture_, 0, Qt::AlignHCenter);

    QGroupBox* device = Group(1014, "Device");
    auto* deviceForm = new QFormLayout(device);
    chipList_ = Make<QComboBox>(1015);
    deviceForm->addRow(Make<QLabel>(1026, QStringLiteral("Chip     Type:")), chipList_);
    layout->addWidget(device);

    QGroupBox* connection = Group(1016, "Connection");
    auto* connectionForm = new QFormLayout(connection);
    linkList_ = Make<QComboBox>(1019);
    connectionForm->addRow(Make<QLabel>(1027, QStringLiteral("Type:")), linkList_);
    layout->addWidget(connection);

    QGroupBox* uart = Group(1024, "UART");
    auto* uartForm = new QFormLayout(uart);
    portList_ = Make<SerialPortList>(1020);
    // The width hint then rests on the six characters set below and not on the longest entry, so a
    // long port name does not press against the column's fixed width.
    portList_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    portList_->setMinimumContentsLength(6);
    baudList_ = Make<QComboBox>(1021);
    uartForm->addRow(Make<QLabel>(1028, QStringLiteral("COM:")), portList_);
    uartForm->addRow(Make<QLabel>(1029, QStringLiteral("Baud    Rate:")), baudList_);
    layout->addWidget(uart);

    QGroupBox* tcp = Group(1032, "TCP/IP");
    auto* tcpLayout = new QVBoxLayout(tcp);
    auto* mode = new QHBoxLayout;
    mode->addWidget(Make<QLabel>(1171, QString::fromUtf8("Mode：")));
    // Both radio buttons end up with the group box as parent, and Qt makes radio buttons of one
    // parent exclusive. Checking one therefore clears the other without a button group.
    server_ = Make<QRadioButton>(1169, QStringLiteral("Server"));
    client_ = Make<QRadioButton>(1170, QStringLiteral("Client"));
    mode->addWidget(server_);
    mode->addWidget(client_);
    mode->addStretch(1);
    tcpLayout->addLayout(mode);
    // A drop-down of the addresses the service can listen on, in which the reader's address can
    // also be typed.
    address_ = Make<QComboBox>(1066);
    // Must come before the validator: a combo box that is not editable has no line edit to hold
    // one, and setValidator would do nothing.
    address_->setEditable(true);
    // Pressing Enter on a typed address does not add it to the entries, so the drop-down keeps to
    // the addresses that the code put there.
    address_->setInsertPolicy(QComboBox::NoInsert);
    // Four numbers of up to three digits: the address field's own rule; values above 255 count
    // as 0 when the address is read.
    address_->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("^\\d{0,3}(\\.\\d{0,3}){0,3}$")), address_));
    port_ = Make<QLineEdit>(1037);
    port_->setAlignment(Qt::AlignCenter);
    tcpLayout->addWidget(address_);
    tcpLayout->addWidget(port_);
    layout->addWidget(tcp);

    QGroupBox* communicate = Group(1018, "Communicate");
    auto* buttons = new QHBoxLayout(communicate);
    connect_ = Make<QPushButton>(1022, QStringLiteral("Connect"));
    disconnect_ = Make<QPushButton>(1023, QStringLiteral("Disconnect"));
    buttons->addWidget(connect_);
    buttons->addWidget(disconnect_);
    layout->addWidget(communicate);
    // Takes the spare height, so the groups stay together at the top of the column.
    layout->addStretch(1);
    return column;
}

QWidget* CQuorvanDlg::BuildTagListColumn() {
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);

    QGroupBox* tags = Group(1009, "Tag List");
    auto* tagsLayout = new QVBoxLayout(tags);
    scan_.tagList = Make<ListCtrlEx::CListCtrlEx>(1025);
    QFont listFont = scan_.tagList->font();
    // The list's font where the machine has it, else a CJK font that has the Chinese headings.
    listFont.setFamilies({QString::fromUtf8("宋体"), QStringLiteral("SimSun"),
                          QStringLiteral("WenQuanYi Micro Hei"), listFont.family()});
    scan_.tagList->setFont(listFont);
    tagsLayout->addWidget(scan_.tagList);
    layout->addWidget(tags, 1);

    auto* bottom = new QHBoxLayout;
    QGroupBox* counters = Group(1084, "");
    auto* grid = new QGridLayout(counters);
    scan_.total = CounterField(1042);
    scan_.unique = CounterField(1041);
    scan_.speed = CounterField(1086);
    grid->addWidget(Make<QLabel>(1087, QStringLiteral("Total   Cnt")), 0, 0);
    grid->addWidget(scan_.total, 1, 0);
    grid->addWidget(Make<QLabel>(1082, QStringLiteral("Unique Cnt")), 0, 1);
    grid->addWidget(scan_.unique, 1, 1);
    grid->addWidget(Make<QLabel>(1083, QStringLiteral("San  Speed")), 0, 2);
    grid->addWidget(scan_.speed, 1, 2);
    bottom->addWidget(counters);
    // An empty widget with a layout ready for the graph. Its minimum height of 64 holds the room
    // while it is empty, and the stretch gives it the width beside the counters. It has no control
    // number, so it is reached through scan_ or by its object name.
    scan_.rateGraphSlot = new QWidget;
    scan_.rateGraphSlot->setObjectName(QStringLiteral("rateGraphSlot"));
    scan_.rateGraphSlot->setMinimumHeight(kRateGraphMinimumHeight);
    auto* graphLayout = new QVBoxLayout(scan_.rateGraphSlot);
    graphLayout->setContentsMargins(0, 0, 0, 0);
    bottom->addWidget(scan_.rateGraphSlot, 1);
    layout->addLayout(bottom);
    return column;
}

QWidget* CQuorvanDlg::BuildRightColumn() {
    auto* column = new QWidget;
    column->setFixedWidth(kRightColumnWidth);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);

    QGroupBox* scanGroup = Group(1010, "Scan");
    auto* scanLayout = new QHBoxLayout(scanGroup);
    auto* scanButtons = new QVBoxLayout;
    auto* protocols = new QHBoxLayout;
    radio6C_ = Make<QRadioButton>(1175, QStringLiteral("6C"));
    radio6B_ = Make<QRadioButton>(1176, QStringLiteral("6B"));
    // The third protocol choice goes into scan_ with the other scan widgets, while 6C and 6B stay
    // members of the window.
    scan_.tid = Make<QRadioButton>(1177, QStringLiteral("TID"));
    // Exclusive among themselves; none of them is checked at first.
    for (QRadioButton* radio : {radio6C_, radio6B_, scan_.tid})
        protocols->addWidget(radio);
    scanButtons->addLayout(protocols);
    auto* single = Make<QPushButton>(1030, QStringLiteral("Single Scan"));
    auto* continuous = Make<QPushButton>(1012, QStringLiteral("Continuous Scan"));
    scan_.singleScan = single;
    scan_.continuousScan = continuous;
    scanButtons->addWidget(single);
    scanButtons->addWidget(continuous);
    scanButtons->addStretch(1);
    scanLayout->addLayout(scanButtons, 1);
    // The range and position are still 0 here; Open sets them from OpeningDelayTrackbar.
    scan_.delay = VerticalTrackbar(1072);
    scan_.delayLabel = Make<QLabel>(1096, QStringLiteral("  0 s"));
    scanLayout->addWidget(TrackbarGroup(1095, "Delay", scan_.delayLabel, scan_.delay));
    layout->addWidget(scanGroup);

    QGroupBox* options = Group(1011, "Options");
    auto* optionsLayout = new QVBoxLayout(options);
    auto* clear = Make<QPushButton>(1031, QStringLiteral("Clear Tags"));
    scan_.clearTags = clear;
    scan_.clearBeforeInventory =
        Make<QCheckBox>(1101, QStringLiteral("Clear tags befor inventory"));
    optionsLayout->addWidget(clear);
    optionsLayout->addWidget(scan_.clearBeforeInventory);
    layout->addWidget(options);

    auto* trackbars = new QHBoxLayout;
    power_ = VerticalTrackbar(1077);
    powerLabel_ = Make<QLabel>(1093, QStringLiteral("0dbm"));
    sensitivity_ = VerticalTrackbar(1078);
    sensitivityLabel_ = Make<QLabel>(1094, QStringLiteral("0dbm"));
    trackbars->addWidget(TrackbarGroup(1090, "Power", powerLabel_, power_));
    trackbars->addWidget(TrackbarGroup(1091, "Sensitivity", sensitivityLabel_, sensitivity_));
    // The stretch lets the two sliders grow with the window's height, while the groups above and
    // below keep theirs.
    layout->addLayout(trackbars, 1);

    QGroupBox* control = Group(1085, "Control");
    auto* controlLayout = new QGridLayout(control);
    auto* tagFocus = Make<QCheckBox>(1073, QStringLiteral("Tag Focus"));
    auto* fastId = Make<QCheckBox>(1074, QStringLiteral("Fast ID"));
    // Both boxes start disabled, and no member is set for them here; they can be reached by their
    // numbers, 1073 and 1074.
    tagFocus->setEnabled(false);
    fastId->setEnabled(false);
    controlLayout->addWidget(tagFocus, 0, 0);
    controlLayout->addWidget(fastId, 0, 1);
    controlLayout->addWidget(Make<QLabel>(1089, QStringLiteral("Session")), 1, 0);
    sessionList_ = Make<QComboBox>(1075);
    sessionList_->setEditable(true);
    // A new text confirmed with Enter is put in its alphabetical place, which can move the entries
    // after it to a higher index.
    sessionList_->setInsertPolicy(QComboBox::InsertAlphabetically);
    controlLayout->addWidget(sessionList_, 1, 1);
    layout->addWidget(control);
    return column;
}

// Must run before ApplyMenuTexts and BuildLocateEncode, which use menus_ without a null check.
void CQuorvanDlg::BuildMenu() {
    menuBar_ = new QMenuBar(this);
    // Files each action under its command number, which is how ApplyMenuTexts finds it again, and
    // returns it so that a shortcut can be added.
    const auto add = [this](QMenu* menu, int command, const char* text) {
        QAction* action = menu->addAction(QString::fromUtf8(text));
        menuActions_[command] = action;
        return action;
    };
    menus_[0] = menuBar_->addMenu(QStringLiteral("Control"));
    add(menus_[0], kCommandReset, "Reset Parameters");
    add(menus_[0], kCommandReboot, "&Reboot Reader");
    menus_[0]->addSeparator();
    // This action has no number in Command, so it is kept in its own member instead of
    // menuActions_, and ApplyMenuTexts sets its text separately.
    exportAction_ = menus_[0]->addAction(QStringLiteral("Export Tag List..."));
    exportAction_->setShortcut(QKeySequence::Save);
    menus_[1] = menuBar_->addMenu(QStringLiteral("Config"));
    add(menus_[1], kCommandOperations, "Analysis");
    add(menus_[1], kCommandReaderConfiguration, "Reader Configuration");
    menus_[2] = menuBar_->addMenu(QStringLiteral("Help"));
    // Standard keys such as HelpContents and Save stand for the platform's own shortcut; for help
    // on Windows that is F1.
    add(menus_[2], kCommandHelp, "&Help")->setShortcut(QKeySequence::HelpContents);
    add(menus_[2], kCommandAbout, "&About");
}

void CQuorvanDlg::BuildToolbar() {
    toolBar_ = new QToolBar;
    toolBar_->setIconSize(kToolbarIconSize);
    toolBar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolBar_->setMovable(false);
    toolBar_->setFloatable(false);
    struct Button {
        int command;
        const char* icon;
    };
    constexpr Button kButtons[] = {{kCommandReset, "toolbar_reset"},
                                   {kCommandReboot, "toolbar_reboot"},
                                   {kCommandReaderConfiguration, "toolbar_configuration"},
                                   {kCommandOperations, "toolbar_operations"},
                                   {kCommandHelp, "toolbar_help"}};
    for (const Button& button : kButtons) {
        // These are actions separate from the menu's for the same commands, so a text or enabled
        // state set on one does not carry over to the other.
        QAction* action = toolBar_->addAction(QIcon(LoadPicture(QString::fromUtf8(button.icon))),
                                              QString::fromUtf8(kToolbarDefaultLabel));
        toolbarActions_[button.command] = action;
        if (QWidget* widget = toolBar_->widgetForAction(action)) {
            // One fixed width for each button keeps the bar's width the same when labels change
            // with the language: five buttons take 5 * 85 = 425 pixels. It also keeps the minimum
            // width that BuildTopBar measures valid afterwards.
            widget->setFixedWidth(kToolbarButtonWidth);
        }
    }
}

void CQuorvanDlg::BuildStatusBar() {
    auto* bar = new QStatusBar;
    bar->setSizeGripEnabled(true);
    // The index is the StatusPane value, since StatusPaneLabel casts the enum straight to a
    // position in panes_.
    for (size_t i = 0; i < panes_.size(); ++i) {
        panes_[i] = new QLabel;
        panes_[i]->setObjectName(QStringLiteral("statusPane%1").arg(i));
        panes_[i]->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // kPaneWidths has three entries, used as minimum widths of 200, 200 and 250; a pane with
        // index 3 or above goes to the other branch.
        if (i < kPaneWidths.size()) {
            // At least as wide as the pane of the layout, wider when the text needs it.
            panes_[i]->setMinimumWidth(kPaneWidths[i]);
            bar->addWidget(panes_[i]);
        } else {
            // Long notes are cut rather than widening the window.
            panes_[i]->setMinimumWidth(0);
            // Ignored makes the layout disregard the text's own width, so the pane gets what the
            // others leave over.
            panes_[i]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            bar->addWidget(panes_[i], 1);
        }
    }
    // A QDialog has no status bar of its own, so the bar goes in as the last row of the layout
    // that BuildWidgets installed; without that layout this would dereference null.
    layout()->addWidget(bar);
}

}  // namespace quorvan
