// Draws Zentrova's art into a resources directory:
//   art/zentrova-<n>.png   application icon (16 to 256 pixels)
//   art/token-16.png, art/token-32.png   default token icon
//   art/banner.png         banner of the main window (the window shows as much of it as fits)
//   ZentrovaOem/204.png    OEM logo, drawn at the banner's right end
//   ZentrovaOem/205.png    OEM watermark behind the result view
// The PNG files are committed; run this again only to change the art.
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>
#include <cstdio>

namespace {

const QColor kBlueLight(0x3d, 0x6f, 0xf2);
const QColor kBlueDark(0x1c, 0x3f, 0xa8);

QImage NewImage(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The "Z" of the mark in a 256-unit square.
QPolygonF ZShape() {
    return QPolygonF({{88, 80},
                      {168, 80},
                      {168, 103},
                      {119, 153},
                      {168, 153},
                      {168, 176},
                      {88, 176},
                      {88, 153},
                      {137, 103},
                      {88, 103}});
}

// The application icon: a blue tile with a countdown ring around a white "Z".
QImage AppIcon(int size) {
    QImage image = NewImage(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 256.0, size / 256.0);
    const bool small = size < 32;
    const QRectF tile = small ? QRectF(8, 8, 240, 240) : QRectF(16, 16, 224, 224);
    QLinearGradient fill(0, tile.top(), 0, tile.bottom());
    fill.setColorAt(0, kBlueLight);
    fill.setColorAt(1, kBlueDark);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(tile, 48, 48);
    if (small) {
        // Too small for the ring: a bigger Z.
        p.translate(128, 128);
        p.scale(1.35, 1.35);
        p.translate(-128, -128);
    } else {
        const QRectF ring(44, 44, 168, 168);
        QPen done(QColor(255, 255, 255, 90), 16, Qt::SolidLine, Qt::RoundCap);
        p.setPen(done);
        p.drawArc(ring, 90 * 16, -360 * 16);
        QPen left(Qt::white, 16, Qt::SolidLine, Qt::RoundCap);
        p.setPen(left);
        p.drawArc(ring, 90 * 16, 250 * 16);
        p.setPen(Qt::NoPen);
    }
    p.setBrush(Qt::white);
    p.drawPolygon(ZShape());
    return image;
}

// The default token icon: a small hardware token with a display.
QImage TokenIcon(int size) {
    QImage image = NewImage(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);
    const bool small = size < 24;
    // Key ring.
    if (!small) {
        p.setPen(QPen(QColor(0x8a, 0x94, 0xa6), 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(3, 1.5, 8, 8));
    }
    const QRectF body = small ? QRectF(1, 4, 30, 24) : QRectF(4, 6, 26, 23);
    QLinearGradient fill(0, body.top(), 0, body.bottom());
    fill.setColorAt(0, QColor(0x5f, 0x72, 0x8f));
    fill.setColorAt(1, QColor(0x34, 0x42, 0x5a));
    p.setPen(QPen(QColor(0x24, 0x2e, 0x40), small ? 1.6 : 1));
    p.setBrush(fill);
    p.drawRoundedRect(body, 5, 5);
    const QRectF display = small ? QRectF(4.5, 8, 23, 10) : QRectF(7.5, 10, 19.5, 8);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xc9, 0xf0, 0xcf));
    p.drawRoundedRect(display, 1.5, 1.5);
    // Digits on the display.
    p.setBrush(QColor(0x1f, 0x5c, 0x34));
    const int digits = small ? 3 : 4;
    const double gap = display.width() / (digits * 2 + 1);
    for (int i = 0; i < digits; ++i) {
        p.drawRect(QRectF(display.left() + gap * (2 * i + 1),
                          display.top() + display.height() * 0.25, gap, display.height() * 0.5));
    }
    // Button.
    p.setBrush(QColor(0x4c, 0x8d, 0xf6));
    const QPointF button = small ? QPointF(16, 23) : QPointF(17.25, 23.5);
    p.drawEllipse(button, small ? 3.2 : 2.8, small ? 3.2 : 2.8);
    return image;
}

// The banner: a blue band with the mark and the product name at its left.
QImage Banner() {
    const int width = 480;  // a wider window continues the last column
    const int height = 44;
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, width, 0);
    fill.setColorAt(0, kBlueDark);
    fill.setColorAt(1, kBlueLight);
    p.fillRect(image.rect(), fill);
    QLinearGradient shine(0, 0, 0, height);
    shine.setColorAt(0, QColor(255, 255, 255, 40));
    shine.setColorAt(0.5, QColor(255, 255, 255, 0));
    p.fillRect(image.rect(), shine);
    p.drawImage(QPointF(8, 6), AppIcon(32));
    QFont font("DejaVu Sans");
    font.setPixelSize(20);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(48, 0, 300, height), Qt::AlignVCenter | Qt::AlignLeft, "Zentrova");
    return image;
}

QPainterPath Shield(const QRectF& r) {
    QPainterPath path;
    path.moveTo(r.center().x(), r.top());
    path.cubicTo(r.left() + r.width() * 0.3, r.top() + r.height() * 0.08, r.left(),
                 r.top() + r.height() * 0.1, r.left(), r.top() + r.height() * 0.12);
    path.lineTo(r.left(), r.top() + r.height() * 0.48);
    path.cubicTo(r.left(), r.top() + r.height() * 0.75, r.left() + r.width() * 0.3,
                 r.bottom() - r.height() * 0.08, r.center().x(), r.bottom());
    path.cubicTo(r.right() - r.width() * 0.3, r.bottom() - r.height() * 0.08, r.right(),
                 r.top() + r.height() * 0.75, r.right(), r.top() + r.height() * 0.48);
    path.lineTo(r.right(), r.top() + r.height() * 0.12);
    path.cubicTo(r.right(), r.top() + r.height() * 0.1, r.right() - r.width() * 0.3,
                 r.top() + r.height() * 0.08, r.center().x(), r.top());
    path.closeSubpath();
    return path;
}

QPolygonF VShape(const QRectF& r) {
    const double w = r.width();
    const double h = r.height();
    return QPolygonF({{r.left(), r.top()},
                      {r.left() + w * 0.26, r.top()},
                      {r.left() + w * 0.5, r.top() + h * 0.62},
                      {r.right() - w * 0.26, r.top()},
                      {r.right(), r.top()},
                      {r.left() + w * 0.62, r.bottom()},
                      {r.left() + w * 0.38, r.bottom()}});
}

// The OEM vendor's logo: a white shield with a "V", for the blue banner.
QImage OemLogo() {
    QImage image = NewImage(34, 40);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(QColor(255, 255, 255, 50));
    p.drawPath(Shield(QRectF(3, 2, 28, 36)));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPolygon(VShape(QRectF(9.5, 11, 15, 16)));
    return image;
}

// The OEM watermark: the same shield, pale enough to sit behind text.
QImage OemWatermark() {
    QImage image = NewImage(200, 240);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xdc, 0xe5, 0xfa), 6));
    p.setBrush(QColor(0xf1, 0xf5, 0xfe));
    p.drawPath(Shield(QRectF(8, 6, 184, 228)));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xe3, 0xea, 0xfb));
    p.drawPolygon(VShape(QRectF(52, 68, 96, 100)));
    return image;
}

bool Save(const QImage& image, const QString& file) {
    if (!image.save(file, "PNG", 0)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <resources directory>\n", argv[0]);
        return 2;
    }
    const QDir root(QString::fromLocal8Bit(argv[1]));
    root.mkpath("art");
    root.mkpath("ZentrovaOem");
    bool ok = true;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        ok &= Save(AppIcon(size), root.filePath(QString("art/zentrova-%1.png").arg(size)));
    }
    ok &= Save(TokenIcon(16), root.filePath("art/token-16.png"));
    ok &= Save(TokenIcon(32), root.filePath("art/token-32.png"));
    ok &= Save(Banner(), root.filePath("art/banner.png"));
    ok &= Save(OemLogo(), root.filePath("ZentrovaOem/204.png"));
    ok &= Save(OemWatermark(), root.filePath("ZentrovaOem/205.png"));
    return ok ? 0 : 1;
}
