// How the window waits for a job of the reader session: the event loop keeps turning (a local
// loop until the job's end is handed back), the busy cursor shows, after a moment the note pane
// says what runs, and input to the windows is swallowed meanwhile, so that nothing starts a
// second exchange and a modal dialog stays modal.
#pragma once

#include <QLabel>
#include <QPointer>
#include <functional>

#include "session/session.h"

namespace quorvan {

// note: the label that shows what runs (restored afterwards); null shows nothing.
SessionWaiter MakeWindowWaiter(QLabel* note);

// Runs fn now when the window waits for no job; otherwise once the outermost wait has ended and
// its caller has returned to the event loop. Link events go through here, so that they are applied
// after the exchange that was running when they came, as they would without the wait. The
// interface thread only.
void AfterSessionWaits(std::function<void()> fn);

}  // namespace quorvan
