#include "gui/sessionwaiter.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <utility>
#include <vector>

#include "language/language.h"
#include "window/status.h"

namespace quorvan {
namespace {

// The note waits this long, so that a quick exchange does not make the pane flicker.
constexpr int kNoteDelayMs = 200;

// How often the progress dialog looks at the job's progress.
constexpr int kProgressLookMs = 50;

QString Text(const std::string& key) {
    std::string text;
    return LookupLanguageText(&text, key) ? QString::fromStdString(text) : QString();
}

// The progress text of a job: the key of its busy text with PROGRESS for BUSY
// (IDS_SESSION_BUSY_FREQUENCIES: IDS_SESSION_PROGRESS_FREQUENCIES), "%1 of %2" filled in.
QString ProgressText(const std::string& what, int done, int total) {
    std::string key = what;
    if (const size_t at = key.find("_BUSY_"); at != std::string::npos)
        key.replace(at, 6, "_PROGRESS_");
    QString format = Text(key);
    if (format.isEmpty()) format = QStringLiteral("%1 / %2");
    return format.arg(done).arg(total);
}

// The modal dialog of a job that can be cancelled: what runs, how far it is, and Cancel, which
// (like Escape and the close button) sets the job's cancel flag; the job then ends after the step
// under way.
class JobProgressDialog : public QDialog {
  public:
    JobProgressDialog(SessionCall& call, QWidget* parent) : QDialog(parent), call_(call) {
        setObjectName(QString::fromLatin1(kJobProgressName));
        setWindowModality(Qt::ApplicationModal);
        setWindowTitle(parent != nullptr ? parent->windowTitle() : QApplication::applicationName());
        auto* layout = new QVBoxLayout(this);
        what_ = new QLabel(Text(call.What()), this);
        bar_ = new QProgressBar(this);
        bar_->setTextVisible(false);
        bar_->setMinimumWidth(320);
        count_ = new QLabel(this);
        count_->setObjectName(QString::fromLatin1(kJobCountName));
        cancel_ = new QPushButton(Text("IDS_SESSION_CANCEL"), this);
        cancel_->setObjectName(QString::fromLatin1(kJobCancelName));
        cancel_->setAutoDefault(false);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        buttons->addWidget(cancel_);
        layout->addWidget(what_);
        layout->addWidget(bar_);
        layout->addWidget(count_);
        layout->addLayout(buttons);
        connect(cancel_, &QPushButton::clicked, this, &JobProgressDialog::reject);
        connect(&look_, &QTimer::timeout, this, &JobProgressDialog::Show);
        look_.start(kProgressLookMs);
        Show();
    }

    void reject() override {
        if (call_.Cancelled()) return;
        call_.Cancel();
        cancel_->setEnabled(false);
        what_->setText(Text("IDS_SESSION_CANCELLING"));
    }

  private:
    void Show() {
        const auto [done, total] = call_.Progress();
        // Until the job says how many steps it has, the bar only shows that it works.
        bar_->setRange(0, total);
        bar_->setValue(done);
        count_->setText(total > 0 ? ProgressText(call_.What(), done, total) : QString());
    }

    SessionCall& call_;
    QLabel* what_;
    QProgressBar* bar_;
    QLabel* count_;
    QPushButton* cancel_;
    QTimer look_;
};

// Drops what the operator does while a job runs, except in the progress dialog. Paint, timers
// and queued calls go on.
class InputSwallower : public QObject {
  public:
    QPointer<QWidget> exempt;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (Exempt(watched)) return QObject::eventFilter(watched, event);
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::Wheel:
            case QEvent::Shortcut:
            case QEvent::ShortcutOverride:
                return true;
            case QEvent::Close:
                // A window closed under a job would take the job's caller with it.
                event->ignore();
                return true;
            default:
                return QObject::eventFilter(watched, event);
        }
    }

  private:
    bool Exempt(QObject* watched) const {
        if (exempt == nullptr) return false;
        if (auto* widget = qobject_cast<QWidget*>(watched)) return widget->window() == exempt;
        // Input reaches a window before its widgets.
        return watched == exempt->windowHandle();
    }
};

// Waits under way on the interface thread, and what is to run after the outermost one.
int g_waitDepth = 0;
std::vector<std::function<void()>> g_afterWaits;

}  // namespace

void AfterSessionWaits(std::function<void()> fn) {
    if (g_waitDepth == 0) {
        fn();
        return;
    }
    g_afterWaits.push_back(std::move(fn));
}

SessionWaiter MakeWindowWaiter(QLabel* note, BusyHook onBusy) {
    QPointer<QLabel> label(note);
    return [label, onBusy](SessionCall& call) {
        if (call.Done()) return;
        // A thread of its own (the encode job, the locate scan) has no window to keep turning.
        if (QThread::currentThread() != qApp->thread()) {
            call.WaitDone();
            return;
        }
        QEventLoop loop;
        call.OnDone(
            [&loop] { QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection); });
        InputSwallower swallower;
        qApp->installEventFilter(&swallower);
        QApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
        QString before, shown;
        bool busy = false;
        QPointer<JobProgressDialog> progress;
        QTimer noteTimer;
        noteTimer.setSingleShot(true);
        QObject::connect(&noteTimer, &QTimer::timeout, &loop, [&] {
            if (onBusy) {
                busy = true;
                onBusy(true);
            }
            if (call.Cancellable()) {
                QWidget* over = QApplication::activeModalWidget();
                if (over == nullptr) over = QApplication::activeWindow();
                progress = new JobProgressDialog(call, over);
                swallower.exempt = progress.data();
                progress->show();
            }
            std::string text;
            if (label == nullptr || !LookupLanguageText(&text, call.What())) return;
            const std::optional<std::string> pane = PaneText(kPaneNote, text);
            if (!pane) return;
            before = label->text();
            shown = QString::fromStdString(*pane);
            label->setText(shown);
        });
        noteTimer.start(kNoteDelayMs);
        ++g_waitDepth;
        loop.exec();
        delete progress;
        if (busy) onBusy(false);
        if (--g_waitDepth == 0) {
            // The caller may wait for its next job before the event loop gets to these; one that
            // comes up during that wait is put off again, so it never runs beside a job.
            for (auto& fn : std::exchange(g_afterWaits, {})) {
                QMetaObject::invokeMethod(
                    qApp, [fn = std::move(fn)]() mutable { AfterSessionWaits(std::move(fn)); },
                    Qt::QueuedConnection);
            }
        }
        QApplication::restoreOverrideCursor();
        qApp->removeEventFilter(&swallower);
        // The pane goes back to what it said, unless the caller wrote something meanwhile.
        if (label != nullptr && !shown.isEmpty() && label->text() == shown) label->setText(before);
    };
}

}  // namespace quorvan
