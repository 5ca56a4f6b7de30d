#pragma once
// The program's own art, built into it: application icon (128), banner (202) and the default
// token icon (203).
#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <QPixmap>

namespace zentrova {

// Reads an image in a known format without first asking every image plugin whether it knows the
// format better (which loads them all); with fallback, a file whose content is in another format
// still reads.
QImage ReadImage(const QString& file, const QByteArray& format, bool fallback = false);

QIcon ApplicationIcon();
QPixmap ApplicationPixmap(int size);
QPixmap BannerPixmap();
// 16 and 32 pixels.
QIcon DefaultTokenIcon();

}  // namespace zentrova
