#include "gui/sessionwaiter.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <utility>
#include <vector>

#include "language/language.h"
#include "window/status.h"

namespace quorvan {
namespace {

// The note waits this long, so that a quick exchange does not make the pane flicker.
constexpr int kNoteDelayMs = 200;

// Drops what the operator does while a job runs. Paint, timers and queued calls go on.
class InputSwallower : public QObject {
  public:
    bool eventFilter(QObject* watched, QEvent* event) override {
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

SessionWaiter MakeWindowWaiter(QLabel* note) {
    QPointer<QLabel> label(note);
    return [label](SessionCall& call) {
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
        QTimer noteTimer;
        noteTimer.setSingleShot(true);
        QObject::connect(&noteTimer, &QTimer::timeout, &loop, [&] {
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
        if (--g_waitDepth == 0) {
            for (auto& fn : std::exchange(g_afterWaits, {}))
                QMetaObject::invokeMethod(qApp, std::move(fn), Qt::QueuedConnection);
        }
        QApplication::restoreOverrideCursor();
        qApp->removeEventFilter(&swallower);
        // The pane goes back to what it said, unless the caller wrote something meanwhile.
        if (label != nullptr && !shown.isEmpty() && label->text() == shown) label->setText(before);
    };
}

}  // namespace quorvan
