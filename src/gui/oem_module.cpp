/*
 * Loads the optional vendor images from a folder under the resource directory. The logo is read
 * and converted once, while only the watermark's path is kept and read again on each Watermark
 * call.
 */
#include "gui/oem_module.h"

#include "gui/art.h"

#include <QDir>
#include <system_error>

namespace zentrova {
namespace {

QString FindImage(const QDir& folder, const QString& baseName) {
    // The first existing file wins in this order, so 204.png hides a 204.jpg beside it.
    for (const char* suffix : {"png", "bmp", "jpg"}) {
        const QString file = folder.filePath(baseName + "." + suffix);
        if (QFileInfo::exists(file)) {
            return file;
        }
    }
    return {};
}

QImage LoadImage(const QString& file) {
    return file.isEmpty() ? QImage() : ReadImage(file, QFileInfo(file).suffix().toLatin1());
}

}  // namespace

OemModule OemModule::Load(const std::filesystem::path& resourceDirectory) {
    OemModule module;
    std::error_code error;
    const auto folder = resourceDirectory / kOemModuleName;
    // The error_code overload keeps a failing check from throwing; an empty directory or a missing
    // folder gives a module with neither image.
    if (resourceDirectory.empty() || !std::filesystem::is_directory(folder, error)) {
        return module;
    }
    const QDir dir(QString::fromStdString(folder.string()));
    const QImage logo = LoadImage(FindImage(dir, "204"));
    if (!logo.isNull()) {
        module.logo = QPixmap::fromImage(logo);
    }
    module.watermarkFile = FindImage(dir, "205");
    return module;
}

QImage OemModule::Watermark() const {
    return LoadImage(watermarkFile);
}

}  // namespace zentrova
