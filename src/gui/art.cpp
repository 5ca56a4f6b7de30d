#include "gui/art.h"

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

}  // namespace

QIcon ApplicationIcon() {
    EnsureArt();
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128}) {
        icon.addFile(QString(":/zentrova/zentrova-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

QPixmap ApplicationPixmap(int size) {
    return ApplicationIcon().pixmap(size, size);
}

QPixmap BannerPixmap() {
    EnsureArt();
    return QPixmap(":/zentrova/banner.png");
}

QIcon DefaultTokenIcon() {
    EnsureArt();
    QIcon icon;
    icon.addFile(":/zentrova/token-16.png", QSize(16, 16));
    icon.addFile(":/zentrova/token-32.png", QSize(32, 32));
    return icon;
}

}  // namespace zentrova
