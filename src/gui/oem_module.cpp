#include "gui/oem_module.h"

#include <QDir>
#include <QImageReader>
#include <system_error>

namespace zentrova {
namespace {

QImage LoadImage(const QDir& folder, const QString& baseName) {
    for (const char* suffix : {"png", "bmp", "jpg"}) {
        const QString file = folder.filePath(baseName + "." + suffix);
        if (!QFileInfo::exists(file)) {
            continue;
        }
        QImageReader reader(file);
        QImage image = reader.read();
        if (!image.isNull()) {
            return image;
        }
    }
    return {};
}

}  // namespace

OemModule OemModule::Load(const std::filesystem::path& resourceDirectory) {
    OemModule module;
    std::error_code error;
    const auto folder = resourceDirectory / kOemModuleName;
    if (resourceDirectory.empty() || !std::filesystem::is_directory(folder, error)) {
        return module;
    }
    const QDir dir(QString::fromStdString(folder.string()));
    const QImage logo = LoadImage(dir, "204");
    if (!logo.isNull()) {
        module.logo = QPixmap::fromImage(logo);
    }
    module.watermark = LoadImage(dir, "205");
    return module;
}

}  // namespace zentrova
