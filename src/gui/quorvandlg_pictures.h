// The program's pictures (chip pictures, toolbar icons, the program icon): res/<name>.png beside
// the program first, so that an operator can replace them, else the copies built into it.
#pragma once

#include <QPixmap>
#include <QString>

namespace quorvan {

// A null pixmap when neither exists.
QPixmap LoadPicture(const QString& name);

}  // namespace quorvan
