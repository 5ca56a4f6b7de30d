#include "gui/art.h"

#include <QImageReader>
#include <mutex>

// The art is compiled into the static GUI library, whose resources must be registered by hand.
static void RegisterArt() {
    Q_INIT_RESOURCE(art);
}

namespace zentrova {
namespace {

void EnsureArt() {
    static std::once_flag once;
    std::call_once(once, RegisterArt);
}

QPixmap ArtPixmap(const QString& name) {
    EnsureArt();
    return QPixmap::fromImage(ReadImage(":/zentrova/" + name, "png"));
}

}  // namespace

QImage ReadImage(const QString& file, const QByteArray& format, bool fallback) {
    QImageReader reader(file, format);
    reader.setAutoDetectImageFormat(false);
    QImage image = reader.read();
    if (image.isNull() && fallback) {
        QImageReader any(file);
        image = any.read();
    }
    return image;
}

QIcon ApplicationIcon() {
    QIcon icon;
    // The sizes a window and the About dialog use; the desktop entry's icons cover the rest.
    for (int size : {16, 32, 48, 64}) {
        icon.addPixmap(ArtPixmap(QString("zentrova-%1.png").arg(size)));
    }
    return icon;
}

QPixmap ApplicationPixmap(int size) {
    return ApplicationIcon().pixmap(size, size);
}

QPixmap BannerPixmap() {
    return ArtPixmap("banner.png");
}

QIcon DefaultTokenIcon() {
    QIcon icon;
    icon.addPixmap(ArtPixmap("token-16.png"));
    icon.addPixmap(ArtPixmap("token-32.png"));
    return icon;
}

}  // namespace zentrova
