#pragma once
// The optional OEM module: a folder "ZentrovaOem" in the resource directory holding the vendor's
// logo (204.png, drawn at the banner's right end) and watermark (205.png, behind the result view).
// Any image format Qt reads may stand in for PNG under the same base name (204.bmp, 205.jpg...).
// A missing folder or image simply means no logo or no watermark; nothing is reported.
#include <QImage>
#include <QPixmap>
#include <QString>
#include <filesystem>

namespace zentrova {

inline constexpr const char* kOemModuleName = "ZentrovaOem";

struct OemModule {
    QPixmap logo;           // 204; null without one
    QString watermarkFile;  // 205; empty without one

    bool Loaded() const { return !logo.isNull() || !watermarkFile.isEmpty(); }
    // Read when the result view first shows; null when the file does not load.
    QImage Watermark() const;

    static OemModule Load(const std::filesystem::path& resourceDirectory);
};

}  // namespace zentrova
