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

// The QR code of text as the bytes of a PNG image, handed to each once (the caller writes the
// file, so that the rules for files holding a secret live in one place); returns a QrImageError
// value, or kZentrovaQrTextTooLong when the text does not fit in a QR code. The module wipes its
// own copy of the image after the call.
typedef int (*ZentrovaQrEncodePng)(const char* text, size_t length, ZentrovaQrText each,
                                   void* context);
}

inline constexpr int kZentrovaQrTextTooLong = 100;
inline constexpr const char* kZentrovaQrReadFileSymbol = "zentrova_qr_read_file";
inline constexpr const char* kZentrovaQrEncodePngSymbol = "zentrova_qr_encode_png";
