// How the window waits for a job of the reader session: the event loop keeps turning (a local
// loop until the job's end is handed back), the busy cursor shows, after a moment the note pane
// says what runs, and input to the windows is swallowed meanwhile, so that nothing starts a
// second exchange and a modal dialog stays modal.
#pragma once

#include <QLabel>
#include <QPointer>

#include "session/session.h"

namespace quorvan {

// note: the label that shows what runs (restored afterwards); null shows nothing.
SessionWaiter MakeWindowWaiter(QLabel* note);

}  // namespace quorvan
