#pragma once
// The C interface of zentrova-qr.so, the QR image reader and writer that zentrova-cli loads only
// when a command needs it: ZXing-C++, libpng and libjpeg (and the shared C++ runtime they bring)
// then cost nothing at the start of every other command. Plain C types only cross it, because the
// program links its own C++ runtime.
#include <stddef.h>

extern "C" {

// Called once per QR code found, with its text.
typedef void (*ZentrovaQrText)(void* context, const char* text, size_t length);

// Every QR code of a PNG or JPEG file; returns a QrImageError value (0 when the file was read,
// whether or not it held a code).
typedef int (*ZentrovaQrReadFile)(const char* path, ZentrovaQrText each, void* context);

// The QR code of text written as a PNG file; returns a QrImageError value, or
// kZentrovaQrTextTooLong when the text does not fit in a QR code.
typedef int (*ZentrovaQrWritePng)(const char* path, const char* text, size_t length);
}

inline constexpr int kZentrovaQrTextTooLong = 100;
inline constexpr const char* kZentrovaQrReadFileSymbol = "zentrova_qr_read_file";
inline constexpr const char* kZentrovaQrWritePngSymbol = "zentrova_qr_write_png";
