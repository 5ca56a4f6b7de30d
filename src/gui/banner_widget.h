#pragma once
// The banner above the token list and the result view: bitmap 202 at the top left, the OEM logo
// (if any) two pixels from the right and top edges, and a grey line under the banner.
#include <QPixmap>
#include <QWidget>

namespace zentrova {

class BannerWidget : public QWidget {
    Q_OBJECT

public:
    BannerWidget(QPixmap banner, QPixmap logo, QWidget* parent = nullptr);

    // The banner's height; the grey line lies on this row.
    int BannerHeight() const { return banner_.height(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap banner_;
    QPixmap logo_;
};

}  // namespace zentrova
