/*
 * Runs a job that writes new EPCs to tags one after another, taken from a CSV file or an SGTIN-96
 * range. StartJob checks the fields, builds the source, port and engine and starts a worker
 * thread. Loop steps the engine on that thread and posts each result to the window thread, where
 * OnStep shows it. While the worker runs, the engine is its alone; the window influences it only
 * through stopRequested_ and giveUpRequested_. StopJob sets the stop flag and joins the thread,
 * and closing or destroying the window goes through it too.
 */
#include "gui/encode/encodewindow.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <chrono>

#include "language/language.h"
#include "tagops/hextext.h"

namespace quorvan {
namespace {

// The lookup is made on each call, so running ApplyTexts again picks up another language; the
// English fallback serves where no text is found.
QString Tr(TextKey key, const char* fallback) {
    std::string text;
    if (LookupLanguageText(&text, key)) return QString::fromUtf8(text.data(), int(text.size()));
    return QString::fromUtf8(fallback);
}

// Positions of the entries in the lock box. StartJob casts the current index straight to EpcLock,
// so this order must agree with the values of that type.
enum LockIndex { kLockNoneIndex, kLockSecuredIndex, kLockPermanentIndex };
// Least duration of one turn of Loop, which limits the engine to 20 steps a second.
constexpr std::chrono::milliseconds kLeastStep{50};

}  // namespace

// Labels and buttons are created without text; ApplyTexts fills them in near the end and can be
// called again on an open window.
CEncodeWindow::CEncodeWindow(MainWindowState& state, QWidget* parent)
    : QWidget(parent, Qt::Window), state_(state) {
    setObjectName(QStringLiteral("encodeWindow"));
    auto* layout = new QVBoxLayout(this);

    auto* sourceBox = new QGroupBox;
    auto* sourceGrid = new QGridLayout(sourceBox);
    csvChoice_ = new QRadioButton;
    sgtinChoice_ = new QRadioButton;
    sgtinChoice_->setChecked(true);
    csvPath_ = new QLineEdit;
    browse_ = new QPushButton(QStringLiteral("..."));
    sourceGrid->addWidget(csvChoice_, 0, 0);
    sourceGrid->addWidget(csvPath_, 0, 1, 1, 3);
    sourceGrid->addWidget(browse_, 0, 4);
    sourceGrid->addWidget(sgtinChoice_, 1, 0);
    filterLabel_ = new QLabel;
    filter_ = new QSpinBox;
    // The filter value of an SGTIN-96 has three bits, hence 0 to 7.
    filter_->setRange(0, 7);
    filter_->setValue(1);
    // Prefix and item reference are edited as text because leading zeros count: 0614141 is a
    // seven-digit prefix, and with the six digits of 812345 it makes up the 13 digits that
    // SGTIN-96 divides between the two fields.
    prefixLabel_ = new QLabel;
    prefix_ = new QLineEdit(QStringLiteral("0614141"));
    itemLabel_ = new QLabel;
    item_ = new QLineEdit(QStringLiteral("812345"));
    serialLabel_ = new QLabel;
    serial_ = new QLineEdit(QStringLiteral("1"));
    countLabel_ = new QLabel;
    count_ = new QSpinBox;
    count_->setRange(1, 1000000);
    count_->setValue(20);
    sourceGrid->addWidget(filterLabel_, 1, 1);
    sourceGrid->addWidget(filter_, 1, 2);
    sourceGrid->addWidget(prefixLabel_, 2, 1);
    sourceGrid->addWidget(prefix_, 2, 2);
    sourceGrid->addWidget(itemLabel_, 2, 3);
    sourceGrid->addWidget(item_, 2, 4);
    sourceGrid->addWidget(serialLabel_, 3, 1);
    sourceGrid->addWidget(serial_, 3, 2);
    sourceGrid->addWidget(countLabel_, 3, 3);
    sourceGrid->addWidget(count_, 3, 4);
    layout->addWidget(sourceBox);
    sourceBox->setObjectName(QStringLiteral("sourceBox"));

    auto* jobForm = new QGridLayout;
    jobLabel_ = new QLabel;
    logLabel_ = new QLabel;
    const QString folder = QDir::homePath() + "/";
    jobPath_ = new QLineEdit(folder + "quorvan-encode.job");
    logPath_ = new QLineEdit(folder + "quorvan-encode-log.csv");
    passwordLabel_ = new QLabel;
    password_ = new QLineEdit;
    // The placeholder is only a hint: the field's text stays empty, which StartJob takes as no
    // access password.
    password_->setPlaceholderText(QString::fromUtf8(kDefaultPasswordText));
    lockLabel_ = new QLabel;
    lock_ = new QComboBox;
    // The three entries must exist already, because ApplyTexts uses setItemText, which changes
    // entries but does not add them.
    lock_->addItems({QString(), QString(), QString()});
    jobForm->addWidget(jobLabel_, 0, 0);
    jobForm->addWidget(jobPath_, 0, 1, 1, 3);
    jobForm->addWidget(logLabel_, 1, 0);
    jobForm->addWidget(logPath_, 1, 1, 1, 3);
    jobForm->addWidget(passwordLabel_, 2, 0);
    jobForm->addWidget(password_, 2, 1);
    jobForm->addWidget(lockLabel_, 2, 2);
    jobForm->addWidget(lock_, 2, 3);
    lockNote_ = new QLabel;
    lockNote_->setWordWrap(true);
    jobForm->addWidget(lockNote_, 3, 1, 1, 3);
    layout->addLayout(jobForm);

    auto* buttons = new QHBoxLayout;
    counts_ = new QLabel;
    QFont big = counts_->font();
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    counts_->setFont(big);
    start_ = new QPushButton;
    start_->setObjectName(QStringLiteral("encodeStart"));
    stop_ = new QPushButton;
    stop_->setObjectName(QStringLiteral("encodeStop"));
    stop_->setEnabled(false);
    giveUp_ = new QPushButton;
    giveUp_->setObjectName(QStringLiteral("encodeGiveUp"));
    giveUp_->setEnabled(false);
    buttons->addWidget(counts_, 1);
    buttons->addWidget(giveUp_);
    buttons->addWidget(start_);
    buttons->addWidget(stop_);
    layout->addLayout(buttons);
    status_ = new QLabel;
    status_->setWordWrap(true);
    layout->addWidget(status_);
    selectNote_ = new QLabel;
    selectNote_->setWordWrap(true);
    layout->addWidget(selectNote_);

    recent_ = new QTableWidget(0, 5);
    recent_->verticalHeader()->setVisible(false);
    recent_->horizontalHeader()->setStretchLastSection(true);
    recent_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    recent_->setSelectionBehavior(QAbstractItemView::SelectRows);
    layout->addWidget(recent_, 1);

    connect(browse_, &QPushButton::clicked, this, &CEncodeWindow::Browse);
    connect(start_, &QPushButton::clicked, this, &CEncodeWindow::StartJob);
    connect(stop_, &QPushButton::clicked, this, &CEncodeWindow::StopJob);
    // The job's thread gives up between two steps: the engine is its alone.
    connect(giveUp_, &QPushButton::clicked, this, [this] {
        giveUpRequested_ = true;
        // Disabled at once so that one press makes one request; OnStep enables it again if the
        // engine still waits for a tag.
        giveUp_->setEnabled(false);
    });
    connect(lock_, &QComboBox::currentIndexChanged, this, &CEncodeWindow::ShowLockNote);
    connect(password_, &QLineEdit::textChanged, this, &CEncodeWindow::ShowLockNote);
    ApplyTexts();
    ShowCounts(0, 0, static_cast<size_t>(count_->value()));
    resize(720, 560);
}

CEncodeWindow::~CEncodeWindow() {
    // The thread must be joined before the members go: Loop uses them, and destroying a joinable
    // std::thread terminates the program.
    StopJob();
}

void CEncodeWindow::ApplyTexts() {
    setWindowTitle(Tr("IDS_ENCODE_TITLE", "Encode Tags"));
    csvChoice_->setText(Tr("IDS_ENCODE_CSV", "EPCs from a CSV file"));
    sgtinChoice_->setText(Tr("IDS_ENCODE_SGTIN", "SGTIN-96 range"));
    filterLabel_->setText(Tr("IDS_ENCODE_FILTER", "Filter:"));
    prefixLabel_->setText(Tr("IDS_ENCODE_PREFIX", "Company prefix:"));
    itemLabel_->setText(Tr("IDS_ENCODE_ITEM", "Item reference:"));
    serialLabel_->setText(Tr("IDS_ENCODE_SERIAL", "First serial:"));
    countLabel_->setText(Tr("IDS_ENCODE_COUNT", "Tags:"));
    jobLabel_->setText(Tr("IDS_ENCODE_JOB", "Job file:"));
    logLabel_->setText(Tr("IDS_ENCODE_LOG", "Log file:"));
    passwordLabel_->setText(Tr("IDS_ENCODE_PASSWORD", "Access password:"));
    lockLabel_->setText(Tr("IDS_ENCODE_LOCK", "EPC lock:"));
    lock_->setItemText(kLockNoneIndex, Tr("IDS_ENCODE_LOCK_NONE", "None"));
    lock_->setItemText(kLockSecuredIndex,
                       Tr("IDS_ENCODE_LOCK_SECURED", "Writeable with the password"));
    lock_->setItemText(kLockPermanentIndex,
                       Tr("IDS_ENCODE_LOCK_PERMANENT", "Permanent (never writeable)"));
    start_->setText(Tr("IDS_ENCODE_START", "Start"));
    giveUp_->setText(Tr("IDS_ENCODE_GIVE_UP", "Give up on that tag"));
    // The note depends on the lock choice and the password as well as the language, so it is
    // rebuilt by its own method.
    ShowLockNote();
    stop_->setText(Tr("IDS_ENCODE_STOP", "Stop"));
    recent_->setHorizontalHeaderLabels(
        {Tr("IDS_ENCODE_COL_TIME", "Time"), Tr("IDS_ENCODE_COL_TID", "TID"),
         Tr("IDS_ENCODE_COL_OLD", "Old EPC"), Tr("IDS_ENCODE_COL_NEW", "New EPC"),
         Tr("IDS_ENCODE_COL_RESULT", "Result")});
    // With no driver the note is chosen for chip type 0.
    const int chip = state_.Driver != nullptr ? state_.Driver->GetChipType() : 0;
    selectNote_->setText(SelectsByTid(chip)
                             ? Tr("IDS_ENCODE_BY_TID", "Each tag is selected by its TID.")
                             : Tr("IDS_ENCODE_BY_EPC",
                                  "This reader selects by EPC only: each tag is selected by its "
                                  "current EPC."));
    // The last counts are kept in members so that they can be redrawn here without asking the
    // engine, which the worker may be using.
    ShowCounts(done_, failed_, left_);
}

void CEncodeWindow::ShowLockNote() {
    // A password of blanks counts as none, as it does in StartJob.
    const bool password = !password_->text().trimmed().isEmpty();
    switch (lock_->currentIndex()) {
        case kLockSecuredIndex:
            lockNote_->setText(Tr("IDS_ENCODE_LOCK_SECURED_NOTE",
                                  "The EPC can be changed only with the access password, and the "
                                  "password can be read or changed only with itself."));
            break;
        case kLockPermanentIndex:
            lockNote_->setText(
                password ? Tr("IDS_ENCODE_LOCK_PERMANENT_NOTE_PASSWORD",
                              "The EPC can never be changed again, by anyone; the access password "
                              "can be read or changed only with itself.")
                         : Tr("IDS_ENCODE_LOCK_PERMANENT_NOTE",
                              "The EPC can never be changed again, by anyone."));
            break;
        default:
            lockNote_->setText(password ? Tr("IDS_ENCODE_LOCK_NONE_NOTE_PASSWORD",
                                             "Nothing is locked: anyone can change the EPC and "
                                             "read or change the access password.")
                                        : Tr("IDS_ENCODE_LOCK_NONE_NOTE",
                                             "Nothing is locked: anyone can change the EPC."));
            break;
    }
}

void CEncodeWindow::Browse() {
    const QString path = QFileDialog::getOpenFileName(this, csvChoice_->text(), QString(),
                                                      QStringLiteral("CSV (*.csv *.txt);;* (*)"));
    if (!path.isEmpty()) {
        csvPath_->setText(path);
        // Picking a file also selects the CSV source; a cancelled file dialog changes neither the
        // path nor the choice.
        csvChoice_->setChecked(true);
    }
}

// Returns true only once the worker has been started. Bad input and a job that cannot be opened
// leave a message in the status line; a running job, a missing driver or a declined lock question
// returns false without one.
bool CEncodeWindow::StartJob() {
    if (Running() || state_.Driver == nullptr) return false;
    std::string error;
    if (csvChoice_->isChecked()) {
        source_ = EpcSource::FromCsv(csvPath_->text().toStdString(), &error);
    } else {
        bool ok = false;
        // Empty text, letters and numbers beyond 64 bits all clear ok.
        const qulonglong first = serial_->text().trimmed().toULongLong(&ok);
        if (!ok) {
            ShowStatus(Tr("IDS_ENCODE_BAD_SERIAL", "The first serial is not a number."));
            return false;
        }
        source_ = EpcSource::FromSgtin(
            {static_cast<unsigned>(filter_->value()), prefix_->text().trimmed().toStdString(),
             item_->text().trimmed().toStdString(), first},
            static_cast<size_t>(count_->value()), &error);
    }
    // Both kinds of source report failure the same way, with no source and the reason in error.
    if (!source_) {
        ShowStatus(QString::fromStdString(error));
        return false;
    }
    EncodeOptions options;
    if (!password_->text().trimmed().isEmpty()) {
        // Only a blank field means no password. Text that does not parse stops the start, so a
        // typing slip cannot lead to a job that runs without the password the operator meant to
        // set.
        options.accessPassword = ParsePasswordText(password_->text().trimmed().toStdString());
        if (!options.accessPassword) {
            ShowStatus(Tr("IDS_ENCODE_BAD_PASSWORD", "The password must read like 00-00-00-00."));
            return false;
        }
    }
    options.lock = static_cast<EpcLock>(lock_->currentIndex());
    if (options.lock == EpcLock::kPermanent) {
        const QString question =
            Tr("IDS_ENCODE_CONFIRM_PERMANENT",
               "Lock the EPC of every tag of this job permanently? It can never be changed again.");
        // When confirm_ is set, it answers in place of the message box. Without a yes the function
        // returns before the job file is opened.
        options.permanentLockConfirmed =
            confirm_ ? confirm_()
                     : QMessageBox::question(this, windowTitle(), question) == QMessageBox::Yes;
        if (!options.permanentLockConfirmed) return false;
    }
    // Port, source and engine are members because the worker goes on using them after this
    // function has returned.
    port_ = std::make_unique<DriverTagPort>(*state_.Driver);
    engine_ = EncodeEngine::Open(*port_, *source_, options, jobPath_->text().toStdString(),
                                 logPath_->text().toStdString(), &error);
    if (!engine_) {
        ShowStatus(QString::fromStdString(error));
        return false;
    }
    // The engine is read here while no worker exists yet. A resumed job starts with the counts it
    // had reached, not with zeros.
    ShowCounts(engine_->Done(), engine_->Failed(), engine_->Left());
    ShowStatus(engine_->Resumed() ? Tr("IDS_ENCODE_RESUMED", "Job resumed from its job file.")
                                  : Tr("IDS_ENCODE_PLACE", "Place one tag on the reader."));
    SetFieldsEnabled(false);
    uncertain_ = engine_->State().uncertain;
    // Both flags are reset before the thread is created: StopJob leaves stopRequested_ set, and
    // Loop would then end without a single step.
    stopRequested_ = false;
    giveUpRequested_ = false;
    worker_ = std::thread([this] { Loop(); });
    return true;
}

// Runs on the worker thread. Each turn makes one step or one give-up, waits out the rest of the
// least duration, copies the engine's figures and posts them to the window.
void CEncodeWindow::Loop() {
    while (!stopRequested_) {
        // A reader that answers at once (a placeholder driver, a closed link) must not turn the
        // look at the field into a busy loop.
        const auto began = std::chrono::steady_clock::now();
        // The exchange reads and clears the request in one action, so a press leads to one GiveUp,
        // and a press made during a step is kept for the next turn.
        const StepReport report =
            giveUpRequested_.exchange(false) ? engine_->GiveUp() : engine_->Step();
        const auto took = std::chrono::steady_clock::now() - began;
        // A step of 12 ms is followed by 38 ms of sleep, one of 50 ms or more by none.
        if (took < kLeastStep) std::this_thread::sleep_for(kLeastStep - took);
        // Everything the window will show is copied now, because the next step may already be
        // running when the queued call is handled.
        const size_t done = engine_->Done(), failed = engine_->Failed(), left = engine_->Left();
        const bool waiting = engine_->WaitsForTag();
        auto uncertain = engine_->State().uncertain;
        // Widgets may be touched only on the window thread, hence the posted call. It must be
        // queued and not blocking: StopJob holds the window thread in join, and a worker waiting
        // for that thread would never end. With the window as context, Qt drops calls still
        // pending when the window is destroyed.
        QMetaObject::invokeMethod(
            this,
            [this, report, done, failed, left, waiting, uncertain = std::move(uncertain)] {
                uncertain_ = uncertain;
                OnStep(report, done, failed, left, waiting);
            },
            Qt::QueuedConnection);
        // Only these outcomes end the job from within; after the others, failed tags included, the
        // loop goes on until it is told to stop.
        if (report.outcome == StepOutcome::kFinished || report.outcome == StepOutcome::kSaveFailed)
            break;
    }
    // Posted after the last step's call and so handled after it. The join is made on the window
    // thread because a thread cannot join itself; when StopJob has joined already, joinable() is
    // false and the join is skipped.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (worker_.joinable()) worker_.join();
            SetFieldsEnabled(true);
            emit jobEnded();
        },
        Qt::QueuedConnection);
}

// Waits for the step in progress to finish, which holds up the window for that long. It can be
// called when no job runs: joinable() is false then and only the fields are set.
void CEncodeWindow::StopJob() {
    stopRequested_ = true;
    if (worker_.joinable()) worker_.join();
    SetFieldsEnabled(true);
}

void CEncodeWindow::OnStep(const StepReport& report, size_t done, size_t failed, size_t left,
                           bool waiting) {
    ShowCounts(done, failed, left);
    // A held tag is shown by the outcome its attempt ended in: kHeld with heldFor kLockFailed
    // gives the text for the failed lock.
    StepOutcome shown = report.outcome == StepOutcome::kHeld ? report.heldFor : report.outcome;
    // An empty field is no reason to place a new tag while the job waits for one it wrote.
    if (waiting && shown == StepOutcome::kNoTag) shown = StepOutcome::kWaitingForPending;
    QString text = OutcomeText(shown);
    // The queued call that leads here has just set uncertain_ from the same step, so the list
    // belongs to this report.
    if (report.outcome == StepOutcome::kFinished && !uncertain_.empty()) {
        QStringList epcs;
        for (const UncertainEpc& u : uncertain_)
            epcs << QString::fromStdString(u.epc);
        text += QStringLiteral("\n") +
                Tr("IDS_ENCODE_UNCERTAIN_LIST", "Uncertain, check before reuse:") +
                QStringLiteral(" ") + epcs.join(QStringLiteral(", "));
    }
    ShowStatus(text);
    // A step may still be queued when StopJob has ended the thread, hence the Running() test; the
    // last condition keeps the button disabled while an earlier press waits for its turn.
    giveUp_->setEnabled(waiting && Running() && !giveUpRequested_);
    if (report.logged) AddRecent(report.attempt);
    // Emitted last, so a receiver finds the labels, the button and the table already up to date.
    emit stepped(static_cast<int>(report.outcome));
}

QString CEncodeWindow::OutcomeText(StepOutcome outcome) const {
    switch (outcome) {
        case StepOutcome::kNoTag:
            return Tr("IDS_ENCODE_PLACE", "Place one tag on the reader.");
        case StepOutcome::kTwoTags:
            return Tr("IDS_ENCODE_TWO_TAGS", "More than one tag on the reader: nothing written.");
        case StepOutcome::kNoTid:
            return Tr("IDS_ENCODE_NO_TID", "The tag's TID could not be read.");
        case StepOutcome::kAlreadyDone:
            return Tr("IDS_ENCODE_DONE_TAG", "This tag is already encoded: take it away.");
        case StepOutcome::kHeld:  // shown by what the held tag's attempt ended in
        case StepOutcome::kFailed:
            return Tr("IDS_ENCODE_FAILED", "The tag did not verify: put it aside.");
        case StepOutcome::kWaitingForPending:
            return Tr("IDS_ENCODE_PENDING",
                      "Put back the tag that was being written, or give up on that tag.");
        case StepOutcome::kEncoded:
            return Tr("IDS_ENCODE_OK", "Encoded and verified. Next tag.");
        case StepOutcome::kNoAnswer:
            return Tr("IDS_ENCODE_NO_ANSWER",
                      "The tag stopped answering: leave it on the reader to finish it.");
        case StepOutcome::kLockFailed:
            return Tr("IDS_ENCODE_LOCK_FAILED", "Encoded, but the lock failed: put it aside.");
        case StepOutcome::kFinished:
            return Tr("IDS_ENCODE_FINISHED", "Every EPC of the job is used.");
        case StepOutcome::kSaveFailed:
            return Tr("IDS_ENCODE_SAVE_FAILED", "The job file could not be written: job stopped.");
        case StepOutcome::kSameEpc:
            return Tr("IDS_ENCODE_SAME_EPC",
                      "Two tags with the same EPC: encode them one at a time.");
        case StepOutcome::kShortTid:
            return Tr("IDS_ENCODE_SHORT_TID",
                      "The tag's TID has no serial number, so it does not tell this tag from "
                      "others of its model: it cannot be encoded by TID.");
        case StepOutcome::kPasswordFailed:
            return Tr("IDS_ENCODE_PASSWORD_FAILED",
                      "Encoded, but the access password failed: put it aside.");
        case StepOutcome::kGivenUp:
            return Tr("IDS_ENCODE_GIVEN_UP",
                      "Given up on that tag: its EPC is marked \"uncertain: check before "
                      "reuse\" and not given again. Next tag.");
    }
    // Reached only by a value without a case. The switch has no default, which lets the compiler
    // warn when an outcome is added and not handled here.
    return {};
}

void CEncodeWindow::ShowCounts(size_t done, size_t failed, size_t left) {
    done_ = done;
    failed_ = failed;
    left_ = left;
    counts_->setText(Tr("IDS_ENCODE_COUNT_DONE", "Done") + QStringLiteral(" %1   ").arg(done) +
                     Tr("IDS_ENCODE_COUNT_FAILED", "Failed") +
                     QStringLiteral(" %1   ").arg(failed) + Tr("IDS_ENCODE_COUNT_LEFT", "Left") +
                     QStringLiteral(" %1").arg(left));
}

void CEncodeWindow::ShowStatus(const QString& text) {
    status_->setText(text);
}

void CEncodeWindow::AddRecent(const Attempt& attempt) {
    // The newest attempt goes in at the top, so the trimming below drops the oldest from the
    // bottom.
    recent_->insertRow(0);
    // The order must follow the column headings set in ApplyTexts, and the number of cells the
    // five columns of the table.
    const QString cells[] = {
        QString::fromStdString(FormatLogTime(attempt.timeMs)), QString::fromStdString(attempt.tid),
        QString::fromStdString(attempt.oldEpc), QString::fromStdString(attempt.newEpc),
        QString::fromStdString(attempt.result)};
    for (int c = 0; c < 5; ++c)
        recent_->setItem(0, c, new QTableWidgetItem(cells[c]));
    while (recent_->rowCount() > kRecentRows)
        recent_->removeRow(recent_->rowCount() - 1);
    recent_->resizeColumnsToContents();
}

void CEncodeWindow::SetFieldsEnabled(bool enabled) {
    // The fields are locked during a job because source, options and paths were read once at its
    // start; a change would have no effect on it.
    for (QWidget* w : std::initializer_list<QWidget*>{csvChoice_, sgtinChoice_, csvPath_, browse_,
                                                      filter_, prefix_, item_, serial_, count_,
                                                      jobPath_, logPath_, password_, lock_, start_})
        w->setEnabled(enabled);
    stop_->setEnabled(!enabled);
    // This method only ever disables the give-up button; OnStep alone enables it, when the engine
    // waits for a tag.
    if (enabled) giveUp_->setEnabled(false);
}

void CEncodeWindow::closeEvent(QCloseEvent* event) {
    // Closing a widget hides it but need not destroy it, so the job is ended here and not left to
    // the destructor.
    StopJob();
    QWidget::closeEvent(event);
}

}  // namespace quorvan
