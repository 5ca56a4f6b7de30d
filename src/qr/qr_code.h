#pragma once
// QR codes: every code in a greyscale image, and the modules of a code for a text. The image
// files of zentrova-cli (PNG or JPEG in, PNG out) are read and written here too; the desktop
// program converts its QImage to greyscale and calls ReadQrCodes.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova {

// The texts of every QR code found in an 8-bit greyscale image (row stride in bytes), in the
// order the reader met them. Empty when there is none.
std::vector<std::string> ReadQrCodes(const uint8_t* pixels, int width, int height, int stride);

// A QR code's modules, quiet zone included: size x size, row by row, true for dark.
struct QrModules {
    int size = 0;
    std::vector<bool> dark;

    bool Dark(int x, int y) const { return dark[static_cast<std::size_t>(y) * size + x]; }
};

// The code of text (byte mode, error correction level M, a quiet zone of four modules); nothing
// when the text does not fit in a QR code.
std::optional<QrModules> EncodeQrCode(std::string_view text);

enum class QrImageError : uint8_t {
    None = 0,
    Unreadable,    // the file cannot be opened or read
    UnknownImage,  // neither PNG nor JPEG
    BadImage,      // a PNG or JPEG file that does not decode
    TooLarge,      // more pixels than kMaxQrImagePixels
    Unwritable,    // the PNG file cannot be written
};

// A photo of a code needs far fewer; the cap keeps a hostile file from taking the memory.
inline constexpr uint64_t kMaxQrImagePixels = 64ull * 1024 * 1024;

struct QrImageRead {
    QrImageError error = QrImageError::None;
    std::vector<std::string> texts;
};

// Every QR code in a PNG or JPEG file (recognised by its first bytes, not by its name).
QrImageRead ReadQrCodesFromFile(const std::filesystem::path& file);

// The modules as the bytes of an 8-bit greyscale PNG image, each module pixelsPerModule pixels
// square. False when the image could not be made. The image shows a secret: the caller wipes
// png and writes it as a secret file (store/secret_file.h).
bool EncodeQrPng(const QrModules& modules, std::vector<uint8_t>& png, int pixelsPerModule = 8);

}  // namespace zentrova
