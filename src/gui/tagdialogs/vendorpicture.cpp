#include "gui/tagdialogs/vendorpicture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>

// The pictures live in a static library, whose resource registration the linker would drop
// unless something calls it; Qt wants the call outside any namespace.
static void InitVendorResources() {
    Q_INIT_RESOURCE(tagdialogs);
}

namespace quorvan {
namespace {

constexpr char kVendorFolder[] = "res/vender";
constexpr char kBuiltInFolder[] = ":/vender";

QPixmap LoadVendorPicture(const QString& name) {
    const QString besideProgram =
        QDir(QCoreApplication::applicationDirPath()).filePath(QString(kVendorFolder) + "/" + name);
    QPixmap picture;
    if (QFileInfo::exists(besideProgram) && picture.load(besideProgram)) return picture;
    picture.load(QString(kBuiltInFolder) + "/" + name);
    return picture;
}

}  // namespace

QPixmap VendorPicture(std::string_view fileName) {
    // Only the user-interface thread paints, so the cache needs no lock.
    static QHash<QString, QPixmap> cache;
    static const bool registered = (InitVendorResources(), true);
    (void)registered;
    const QString name =
        QString::fromUtf8(fileName.data(), static_cast<qsizetype>(fileName.size()));
    auto found = cache.constFind(name);
    if (found != cache.constEnd()) return *found;
    return *cache.insert(name, LoadVendorPicture(name));
}

}  // namespace quorvan
