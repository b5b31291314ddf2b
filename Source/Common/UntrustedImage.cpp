/*
 * Turns PNG or JPEG bytes into a JUCE image. The leading bytes of the data choose the decoder.
 * Both decoders read the header first, compare the size with maxSide, and only then reserve memory
 * for pixels and decode them. A failure at any of these steps ends in a null image, after the
 * library's own state has been released. The PNG path yields premultiplied ARGB, the JPEG path
 * RGB, and no state is shared between calls.
 */
#include "Common/UntrustedImage.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include <jpeglib.h>
#include <png.h>

namespace VARO::UntrustedImage
{
namespace
{
juce::Image decodePng(const void* data, std::size_t size, int maxSide)
{
    // The simplified API keeps libpng's jumps inside libpng: a failure is a return value.
    png_image png;
    // libpng requires the struct zeroed and its version set before the first read call.
    std::memset(&png, 0, sizeof(png));
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&png, data, size) == 0)
        return {};
    if (png.width == 0 || png.height == 0 || png.width > static_cast<png_uint_32>(maxSide) ||
        png.height > static_cast<png_uint_32>(maxSide))
    {
        png_image_free(&png);
        return {};
    }

    // With this format libpng converts palette, grey and 16-bit pictures itself, so the loop below
    // can count on four bytes per pixel.
    png.format = PNG_FORMAT_RGBA;
    const auto width = static_cast<int>(png.width), height = static_cast<int>(png.height);
    juce::HeapBlock<png_byte> rgba(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    // A row stride of 0 means tightly packed rows, which is what the offset y * width * 4 below
    // relies on.
    if (png_image_finish_read(&png, nullptr, rgba.get(), 0, nullptr) == 0)
    {
        png_image_free(&png);
        return {};
    }

    juce::Image image(juce::Image::ARGB, width, height, false);
    juce::Image::BitmapData pixels(image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < height; ++y)
    {
        const auto* source = rgba.get() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4;
        for (int x = 0; x < width; ++x, source += 4)
        {
            // PixelARGB takes alpha first, and JUCE keeps ARGB pixels premultiplied: red 200 at
            // alpha 128 is stored as about 100.
            juce::PixelARGB pixel(source[3], source[0], source[1], source[2]);
            pixel.premultiply();
            *reinterpret_cast<juce::PixelARGB*>(pixels.getPixelPointer(x, y)) = pixel;
        }
    }
    return image;
}

struct JpegErrors
{
    // Must stay the first member: leaveJpeg casts the library's pointer to the manager back to the
    // whole struct.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg expects error_exit not to return, and its default ends the process. This one jumps back
// to the setjmp in decodeJpeg.
[[noreturn]] void leaveJpeg(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1);
}

void ignoreJpegMessage(j_common_ptr) {}

juce::Image decodeJpeg(const void* data, std::size_t size, int maxSide)
{
    // What a jump may leave half-made lives on the heap, reached through pointers set before setjmp
    // and never changed after it.
    struct Decoding
    {
        jpeg_decompress_struct info;
        JpegErrors errors;
        juce::Image image;
        juce::HeapBlock<JSAMPLE> row;
    };
    const auto decoding = std::make_unique<Decoding>();
    auto& info = decoding->info;
    auto& errors = decoding->errors;
    auto& image = decoding->image;
    auto& row = decoding->row;
    std::memset(&info, 0, sizeof(info));
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = leaveJpeg;
    errors.manager.output_message = ignoreJpegMessage;

    // Returns 0 when first passed and 1 after a jump from leaveJpeg. It has to precede the first
    // libjpeg call that can fail.
    if (setjmp(errors.jump) != 0)
    {
        jpeg_destroy_decompress(&info);
        return {};
    }

    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, static_cast<const unsigned char*>(data), static_cast<unsigned long>(size));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || info.image_width == 0 || info.image_height == 0 ||
        info.image_width > static_cast<JDIMENSION>(maxSide) ||
        info.image_height > static_cast<JDIMENSION>(maxSide))
    {
        jpeg_destroy_decompress(&info);
        return {};
    }
    // Takes effect only between reading the header and starting. Colour spaces libjpeg cannot
    // convert to RGB end in the error branch above.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    if (info.output_components != 3)
    {
        jpeg_destroy_decompress(&info);
        return {};
    }

    const auto width = static_cast<int>(info.output_width), height = static_cast<int>(info.output_height);
    image = juce::Image(juce::Image::RGB, width, height, false);
    row.allocate(static_cast<std::size_t>(width) * 3, false);
    {
        juce::Image::BitmapData pixels(image, juce::Image::BitmapData::writeOnly);
        while (info.output_scanline < info.output_height)
        {
            // Taken before the read, which advances output_scanline.
            const auto y = static_cast<int>(info.output_scanline);
            JSAMPROW rows[1] = {row.get()};
            if (jpeg_read_scanlines(&info, rows, 1) != 1)
                break;
            for (int x = 0; x < width; ++x)
                reinterpret_cast<juce::PixelRGB*>(pixels.getPixelPointer(x, y))
                    ->setARGB(255, row[x * 3], row[x * 3 + 1], row[x * 3 + 2]);
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return std::move(image);
}
} // namespace

juce::Image decode(const void* data, std::size_t size, int maxSide)
{
    if (data == nullptr || size < 4 || maxSide <= 0)
        return {};
    const auto* bytes = static_cast<const unsigned char*>(data);
    static constexpr unsigned char pngSignature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (size >= sizeof(pngSignature) && std::memcmp(bytes, pngSignature, sizeof(pngSignature)) == 0)
        return decodePng(data, size, maxSide);
    if (bytes[0] == 0xFF && bytes[1] == 0xD8)
        return decodeJpeg(data, size, maxSide);
    return {};
}
} // namespace VARO::UntrustedImage
