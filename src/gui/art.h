#pragma once
// The program's own art, built into it: application icon (128), banner (202) and the default
// token icon (203).
#include <QIcon>
#include <QPixmap>

namespace zentrova {

QIcon ApplicationIcon();
QPixmap ApplicationPixmap(int size);
QPixmap BannerPixmap();
// 16 and 32 pixels.
QIcon DefaultTokenIcon();

}  // namespace zentrova
