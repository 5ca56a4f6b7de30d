/*
 * Paints a strip of fixed height: a white background, the banner bitmap at the top left with its
 * last column stretched across any extra width, the logo near the top right, and a grey line one
 * row below the banner.
 */
#include "gui/banner_widget.h"

#include <QPainter>

namespace zentrova {

BannerWidget::BannerWidget(QPixmap banner, QPixmap logo, QWidget* parent)
    : QWidget(parent), banner_(std::move(banner)), logo_(std::move(logo)) {
    // The extra row holds the grey line; a 50-pixel banner gives a height of 51, with the line on
    // row 50.
    setFixedHeight(banner_.height() + 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QSize BannerWidget::sizeHint() const {
    return {banner_.width(), banner_.height() + 1};
}

void BannerWidget::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.drawPixmap(0, 0, banner_);
    if (width() > banner_.width() && !banner_.isNull()) {
        // A window wider than the bitmap continues its last column.
        painter.drawPixmap(QRect(banner_.width(), 0, width() - banner_.width(), banner_.height()),
                           banner_, QRect(banner_.width() - 1, 0, 1, banner_.height()));
    }
    if (!logo_.isNull()) {
        painter.drawPixmap(width() - logo_.width() - 2, 2, logo_);
    }
    painter.setPen(QColor(128, 128, 128));
    painter.drawLine(0, banner_.height(), width(), banner_.height());
}

}  // namespace zentrova
