/*
 * Reads QR codes from PNG or JPEG files and draws codes as PNG images, using ZXing for the codes
 * and libpng and libjpeg for the pixels. A file is loaded under a size cap and its format is
 * chosen from its first bytes. It is then decoded into a GreyImage, with one byte per pixel and
 * stride equal to width, and the grey pixels go to ReadQrCodes. For writing, EncodeQrCode lays out
 * the module grid inside a quiet zone, and EncodeQrPng scales that grid to pixels and compresses
 * it. Failures come back as QrImageError values, empty lists or nullopt, and ZXing exceptions are
 * caught inside.
 */
#include "qr/qr_code.h"

// This define must come before the ZXing includes to affect them.
#define ZX_USE_UTF8 1
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <ZXing/ReadBarcode.h>
#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>

namespace zentrova {
namespace {

// Four light modules on each side. EncodeQrCode adds them itself because the writer's margin is
// set to 0.
constexpr int kQuietZoneModules = 4;
constexpr int kEccLevelM = 4;  // ZXing's scale 0..8; 4 is level M (15 % of the code recoverable)

// Rows are packed, so after a successful decode pixels holds width * height bytes.
struct GreyImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
};

QrImageError DecodePng(const std::vector<uint8_t>& bytes, GreyImage& image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()) == 0) {
        return QrImageError::BadImage;
    }
    // The product is taken in 64 bits so that two 32-bit sizes cannot wrap. For example, 10000 x
    // 10000 gives 100,000,000, which is above 67,108,864, so the result is TooLarge before any
    // pixel buffer is allocated.
    if (static_cast<uint64_t>(png.width) * png.height > kMaxQrImagePixels) {
        png_image_free(&png);
        return QrImageError::TooLarge;
    }
    // Setting the format after the header is read asks libpng to convert any colour type to 8-bit
    // grey.
    png.format = PNG_FORMAT_GRAY;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    // PNG_IMAGE_SIZE depends on the format, so it must follow the line above. With grey and a row
    // stride of 0 it comes to width * height bytes.
    image.pixels.resize(PNG_IMAGE_SIZE(png));
    // Transparent pixels are composed over white, as a viewer shows them.
    png_color white{255, 255, 255};
    if (png_image_finish_read(&png, &white, image.pixels.data(), 0, nullptr) == 0) {
        png_image_free(&png);
        return QrImageError::BadImage;
    }
    return QrImageError::None;
}

// manager must stay the first member, because OnJpegError casts libjpeg's err pointer back to the
// whole struct.
struct JpegErrorExit {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg requires error_exit never to return, so this jumps back to the setjmp in DecodeJpeg.
[[noreturn]] void OnJpegError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegErrorExit*>(info->err)->jump, 1);
}

// This keeps libjpeg's warnings from being printed.
void IgnoreJpegMessage(j_common_ptr) {}

// libjpeg reports errors through longjmp, so nothing with a destructor lives between setjmp and
// the decoder's calls; the pixels are resized before.
QrImageError DecodeJpeg(const std::vector<uint8_t>& bytes, GreyImage& image) {
    jpeg_decompress_struct info{};
    JpegErrorExit errors{};
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = OnJpegError;
    errors.manager.output_message = IgnoreJpegMessage;
    QrImageError result = QrImageError::BadImage;
    // setjmp returns 0 on the first pass. After any libjpeg error below it returns non-zero, and
    // the decoder is destroyed and BadImage returned.
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_decompress(&info);
        return result;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    // With TRUE, a stream holding only tables, and no image, ends in an error and the jump.
    jpeg_read_header(&info, TRUE);
    // The size is checked before jpeg_start_decompress so that no decoder buffers are allocated
    // for an oversized image.
    if (static_cast<uint64_t>(info.image_width) * info.image_height > kMaxQrImagePixels) {
        jpeg_destroy_decompress(&info);
        return QrImageError::TooLarge;
    }
    // Grey output makes each scanline exactly width bytes, matching the GreyImage layout.
    info.out_color_space = JCS_GRAYSCALE;
    jpeg_start_decompress(&info);
    // The output dimensions are only set by jpeg_start_decompress, so they are read after it.
    image.width = static_cast<int>(info.output_width);
    image.height = static_cast<int>(info.output_height);
    // A reallocation cannot run after a longjmp out of the decoder: this is the last one.
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
    // Each call decodes one scanline straight into the buffer at that row's offset.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row =
            image.pixels.data() + static_cast<std::size_t>(info.output_scanline) * image.width;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return QrImageError::None;
}

}  // namespace

std::vector<std::string> ReadQrCodes(const uint8_t* pixels, int width, int height, int stride) {
    std::vector<std::string> texts;
    // This returns the empty list for a null buffer or a non-positive size without calling ZXing.
    if (pixels == nullptr || width <= 0 || height <= 0) {
        return texts;
    }
    try {
        ZXing::DecodeHints hints;
        hints.setFormats(ZXing::BarcodeFormat::QRCode);
        hints.setTryHarder(true);
        hints.setTryRotate(true);
        // Lum means one luminance byte per pixel. The stride lets callers pass rows with padding.
        const ZXing::ImageView view(pixels, width, height, ZXing::ImageFormat::Lum, stride);
        for (const ZXing::Result& result : ZXing::ReadBarcodes(view, hints)) {
            if (result.isValid()) {
                // The bytes as coded: links are ASCII, and no character set is guessed.
                const ZXing::ByteArray& bytes = result.bytes();
                texts.emplace_back(bytes.begin(), bytes.end());
            }
        }
    } catch (const std::exception&) {
        texts.clear();  // an image the reader cannot handle holds no code we can use
    }
    return texts;
}

std::optional<QrModules> EncodeQrCode(std::string_view text) {
    try {
        ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
        // BINARY puts the text's bytes into byte mode unchanged.
        writer.setEncoding(ZXing::CharacterSet::BINARY).setEccLevel(kEccLevelM).setMargin(0);
        // Width and height 0: one pixel per module, no scaling.
        const ZXing::BitMatrix matrix = writer.encode(std::string(text), 0, 0);
        // An empty or non-square matrix is reported as nullopt, like a text that does not fit.
        if (matrix.width() <= 0 || matrix.width() != matrix.height()) {
            return std::nullopt;
        }
        QrModules modules;
        // For example, a 21-module code gives size 29 and 841 entries, all light until the copy
        // below.
        modules.size = matrix.width() + 2 * kQuietZoneModules;
        modules.dark.assign(static_cast<std::size_t>(modules.size) * modules.size, false);
        for (int y = 0; y < matrix.height(); ++y) {
            for (int x = 0; x < matrix.width(); ++x) {
                // The code is shifted by the quiet zone on both axes, so module (0, 0) lands at
                // index 4 * 29 + 4 = 120.
                modules.dark[static_cast<std::size_t>(y + kQuietZoneModules) * modules.size + x +
                             kQuietZoneModules] = matrix.get(x, y);
            }
        }
        return modules;
    } catch (const std::exception&) {
        return std::nullopt;  // the writer throws for a text too long for any version
    }
}

QrImageRead ReadQrCodesFromFile(const std::filesystem::path& file) {
    QrImageRead read;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        read.error = QrImageError::Unreadable;
        return read;
    }
    // Larger than any image under the pixel cap needs to be as a file.
    constexpr std::streamsize kMaxFileBytes = 256ll * 1024 * 1024;
    std::vector<uint8_t> bytes;
    char buffer[65536];
    // Reads in 64 KiB chunks. The last read hits end of file and sets failbit, but its partial
    // gcount is still appended before the loop ends.
    while (in) {
        in.read(buffer, sizeof buffer);
        bytes.insert(bytes.end(), buffer, buffer + in.gcount());
        // Checking after each append means at most one chunk beyond the cap is ever held.
        if (static_cast<std::streamsize>(bytes.size()) > kMaxFileBytes) {
            read.error = QrImageError::TooLarge;
            return read;
        }
    }
    // bad() separates a real I/O error from the normal end-of-file stop.
    if (in.bad()) {
        read.error = QrImageError::Unreadable;
        return read;
    }
    GreyImage image;
    static constexpr uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() >= sizeof kPngSignature &&
        std::equal(std::begin(kPngSignature), std::end(kPngSignature), bytes.begin())) {
        read.error = DecodePng(bytes, image);
    } else if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
        read.error = DecodeJpeg(bytes, image);
    } else {
        read.error = QrImageError::UnknownImage;
    }
    if (read.error == QrImageError::None) {
        read.texts = ReadQrCodes(image.pixels.data(), image.width, image.height, image.width);
    }
    return read;
}

bool EncodeQrPng(const QrModules& modules, std::vector<uint8_t>& png, int pixelsPerModule) {
    png.clear();
    // For example, 29 modules at 8 pixels each gives a side of 232 and 53,824 bytes of pixels.
    if (modules.size <= 0 || pixelsPerModule <= 0 || pixelsPerModule > 64) {
        return false;
    }
    const int side = modules.size * pixelsPerModule;
    std::vector<uint8_t> pixels(static_cast<std::size_t>(side) * side);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // Integer division maps each pixel to its module; for example, x = 17 at 8 pixels per
            // module is column 2. Dark modules become black (0) and light ones white (255).
            pixels[static_cast<std::size_t>(y) * side + x] =
                modules.Dark(x / pixelsPerModule, y / pixelsPerModule) ? 0 : 255;
        }
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(side);
    image.height = static_cast<png_uint_32>(side);
    image.format = PNG_FORMAT_GRAY;
    // The first call measures, the second writes into a buffer of that size.
    png_alloc_size_t size = 0;
    // With a null buffer, libpng only stores the needed byte count in size. The zeros mean no
    // 8-bit conversion and packed rows.
    if (png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr) == 0 ||
        size == 0) {
        return false;
    }
    png.resize(size);
    // The second call may use fewer bytes than measured, so png is trimmed to the final size
    // afterwards.
    if (png_image_write_to_memory(&image, png.data(), &size, 0, pixels.data(), 0, nullptr) == 0) {
        // Clearing png keeps a partial image from reaching the caller.
        png.clear();
        return false;
    }
    png.resize(size);
    return true;
}

}  // namespace zentrova
