#pragma once
// QR image files for zentrova-cli through zentrova-qr.so, loaded on first use (see
// qr/module/qr_module.h) from where app/resources.h says the programs' modules are.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qr/qr_code.h"

namespace zentrova {

struct QrFileResult {
    // Empty when the module loaded; otherwise what dlopen said.
    std::string moduleError;
    QrImageError error = QrImageError::None;
    bool textTooLong = false;        // EncodeQrImage: the text does not fit in a QR code
    std::vector<std::string> texts;  // ReadQrImageFile: every code's text
    std::string png;                 // EncodeQrImage: the image's bytes (the caller wipes them)
};

QrFileResult ReadQrImageFile(const std::string& path);
// The QR code of text as a PNG image in memory, to be written as a secret file.
QrFileResult EncodeQrImage(std::string_view text);

}  // namespace zentrova
