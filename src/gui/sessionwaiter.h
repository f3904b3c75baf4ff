// How the window waits for a job of the reader session: the event loop keeps turning (a local
// loop until the job's end is handed back), the busy cursor shows, after a moment the note pane
// says what runs, and input to the windows is swallowed meanwhile, so that nothing starts a
// second exchange and a modal dialog stays modal. A job that can be cancelled shows, at the same
// moment, a small modal dialog with its progress and a Cancel button, the one window that takes
// input during the wait.
#pragma once

#include <QLabel>
#include <QPointer>
#include <functional>

#include "session/session.h"

namespace quorvan {

// Told true when a wait has gone on long enough for the note to show, false when that wait has
// ended (before the waiter returns to the job's caller); never for a quick job.
using BusyHook = std::function<void(bool busy)>;

// note: the label that shows what runs (restored afterwards); null shows nothing.
SessionWaiter MakeWindowWaiter(QLabel* note, BusyHook onBusy = {});

// Object names of the progress dialog, its "n of N" label and its Cancel button.
inline constexpr char kJobProgressName[] = "jobProgress";
inline constexpr char kJobCountName[] = "jobCount";
inline constexpr char kJobCancelName[] = "jobCancel";

// Runs fn now when the window waits for no job; otherwise once the outermost wait has ended and
// its caller has returned to the event loop. Link events go through here, so that they are applied
// after the exchange that was running when they came, as they would without the wait. The
// interface thread only.
void AfterSessionWaits(std::function<void()> fn);

}  // namespace quorvan
