// The program's icon as the About box and the user guide show it.
#pragma once

#include <QIcon>

namespace quorvan {

// The application's window icon once the program has set one; until then a picture drawn here:
// a reader's antenna sending waves toward a tag.
QIcon ProgramIcon();

}  // namespace quorvan
