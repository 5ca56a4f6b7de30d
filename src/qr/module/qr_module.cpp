/*
 * Exports the two C entry points that the loader looks up by symbol name, wrapping the C++ QR
 * functions in a callback and an integer status. Reading passes each decoded text to the callback
 * as a pointer and a length. Encoding turns the text into modules, then into PNG bytes, and hands
 * them over in a single call. Every std::exception is caught here, so none crosses the C boundary.
 */
#include "qr/module/qr_module.h"

#include <exception>
#include <string_view>
#include <vector>

#include "otp/secure_memory.h"
#include "qr/qr_code.h"

extern "C" {

__attribute__((visibility("default"))) int zentrova_qr_read_file(const char* path,
                                                                 ZentrovaQrText each,
                                                                 void* context) {
    try {
        const zentrova::QrImageRead read = zentrova::ReadQrCodesFromFile(path);
        for (const std::string& text : read.texts) {
            // The pointer stays valid only during this call, because read.texts is destroyed when
            // the function returns, so the callback must copy what it keeps.
            each(context, text.data(), text.size());
        }
        // On a read error the text list is empty, because the image is only scanned after it
        // decoded without error.
        return static_cast<int>(read.error);
    } catch (const std::exception&) {
        return static_cast<int>(zentrova::QrImageError::BadImage);  // out of memory
    }
}

__attribute__((visibility("default"))) int zentrova_qr_encode_png(const char* text, size_t length,
                                                                  ZentrovaQrText each,
                                                                  void* context) {
    try {
        const auto modules = zentrova::EncodeQrCode(std::string_view(text, length));
        if (!modules) {
            // The value 100 lies outside the QrImageError range, so the caller can tell a text
            // that is too long from an image error.
            return kZentrovaQrTextTooLong;
        }
        std::vector<uint8_t> png;
        if (!zentrova::EncodeQrPng(*modules, png)) {
            return static_cast<int>(zentrova::QrImageError::Unwritable);
        }
        each(context, reinterpret_cast<const char*>(png.data()), png.size());
        // The wipe runs only after each has returned, so the callback must already have copied or
        // written the bytes.
        zentrova::Wipe(png);
        return static_cast<int>(zentrova::QrImageError::None);
    } catch (const std::exception&) {
        // This catches any exception here, such as a failed allocation of the png vector, and
        // reports it as Unwritable.
        return static_cast<int>(zentrova::QrImageError::Unwritable);
    }
}
}
