#include "gui/quorvandlg_pictures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

// The built-in copies live in a static library, whose resources the linker keeps only when
// something names them.
static void InitPictureResources() {
    Q_INIT_RESOURCE(res);
}

namespace quorvan {

QPixmap LoadPicture(const QString& name) {
    static const bool initialised = (InitPictureResources(), true);
    (void)initialised;
    const QString file = name + QStringLiteral(".png");
    const QString beside =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("res/") + file);
    QPixmap picture;
    if (QFileInfo::exists(beside) && picture.load(beside)) return picture;
    picture.load(QStringLiteral(":/res/") + file);
    return picture;
}

}  // namespace quorvan
