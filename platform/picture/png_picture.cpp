#include "picture/png_picture.h"

#include "picture/available_memory.h"
#include "picture/pixel_memory.h"
#include "picture/read_failure.h"
#include "picture/stored_levels.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// libpng reports errors by a long jump; the functions that set the jump
// point hold only plain values, so no destructor is skipped.
struct PngState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::FILE* file = nullptr;
    char message[256] = {};
};

void onError(png_structp png, png_const_charp text)
{
    auto* state = static_cast<PngState*>(png_get_error_ptr(png));
    if (state->message[0] == '\0')
        std::snprintf(state->message, sizeof state->message, "%s", text);
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp)
{
}

struct Header {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colourType = 0;
    int passes = 1;
    int significant = 0; // the sBIT chunk's largest channel, or 0
    QImage::Format format = QImage::Format_Invalid;
};

// Reads the header and sets the transformations; false on an error.
bool readHeader(PngState& state, Header& header)
{
    if (setjmp(png_jmpbuf(state.png)))
        return false;
    png_init_io(state.png, state.file);
    png_read_info(state.png, state.info);
    int interlace = 0;
    png_get_IHDR(state.png, state.info, &header.width, &header.height, &header.bitDepth, &header.colourType,
                 &interlace, nullptr, nullptr);
    png_color_8p bits = nullptr;
    if (png_get_sBIT(state.png, state.info, &bits) != 0 && bits != nullptr)
        header.significant = std::max({bits->gray, bits->red, bits->green, bits->blue});

    const bool deep = header.bitDepth == 16;
    switch (header.colourType) {
    case PNG_COLOR_TYPE_PALETTE:
        png_set_packing(state.png);
        header.format = QImage::Format_Indexed8;
        break;
    case PNG_COLOR_TYPE_GRAY:
        if (header.bitDepth < 8)
            png_set_expand_gray_1_2_4_to_8(state.png);
        header.format = deep ? QImage::Format_Grayscale16 : QImage::Format_Grayscale8;
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        png_set_gray_to_rgb(state.png);
        if (!deep)
            png_set_bgr(state.png); // blue, green, red, alpha bytes: Qt's ARGB32
        header.format = deep ? QImage::Format_RGBA64 : QImage::Format_ARGB32;
        break;
    case PNG_COLOR_TYPE_RGB:
        if (deep)
            png_set_add_alpha(state.png, 0xFFFF, PNG_FILLER_AFTER);
        header.format = deep ? QImage::Format_RGBX64 : QImage::Format_RGB888;
        break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        if (!deep)
            png_set_bgr(state.png);
        header.format = deep ? QImage::Format_RGBA64 : QImage::Format_ARGB32;
        break;
    default:
        return false;
    }
    if (deep)
        png_set_swap(state.png); // PNG is big-endian; Qt keeps host order
    header.passes = png_set_interlace_handling(state.png);
    png_read_update_info(state.png, state.info);
    return true;
}

// The palette with its transparency, as Qt's colour table.
QList<QRgb> paletteOf(PngState& state)
{
    png_colorp colours = nullptr;
    int count = 0;
    png_get_PLTE(state.png, state.info, &colours, &count);
    png_bytep alphas = nullptr;
    int alphaCount = 0;
    png_get_tRNS(state.png, state.info, &alphas, &alphaCount, nullptr);
    QList<QRgb> table;
    for (int i = 0; i < count; ++i)
        table << qRgba(colours[i].red, colours[i].green, colours[i].blue, i < alphaCount ? alphas[i] : 255);
    // Indices beyond the palette are black rather than undefined.
    while (table.size() < 256)
        table << qRgb(0, 0, 0);
    return table;
}

// Reads one row of one pass into place; false on an error.
bool readRow(PngState& state, png_bytep row)
{
    if (setjmp(png_jmpbuf(state.png)))
        return false;
    png_read_row(state.png, row, nullptr);
    return true;
}

class Reader {
public:
    Reader(FileSource& file, const LoadProgress& progress) : file_(file), progress_(progress) {}
    ~Reader()
    {
        png_destroy_read_struct(&state_.png, &state_.info, nullptr);
        if (state_.file != nullptr)
            std::fclose(state_.file);
    }

    QImage read()
    {
        const int fd = ::dup(file_.Descriptor());
        state_.file = fd < 0 ? nullptr : ::fdopen(fd, "rb");
        if (state_.file == nullptr) {
            if (fd >= 0)
                ::close(fd);
            fail("it could not be read");
        }
        std::fseek(state_.file, 0, SEEK_SET);
        state_.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state_, onError, onWarning);
        state_.info = state_.png ? png_create_info_struct(state_.png) : nullptr;
        if (state_.info == nullptr)
            fail("there is not enough memory to read it");
        // libpng allocates a known ancillary chunk's stated length before
        // reading it (a damaged text chunk claimed 1.7 GB). Only the
        // palette's transparency and the significant bits matter here; the
        // rest are skipped unread, as unknown chunks are.
        static constexpr png_byte kSkipped[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0eXIf\0tIME\0pHYs\0hIST\0"
                                               "bKGD\0cHRM\0gAMA\0sRGB\0oFFs\0pCAL\0sCAL";
        png_set_keep_unknown_chunks(state_.png, PNG_HANDLE_CHUNK_NEVER, kSkipped, int(sizeof kSkipped / 5));
        png_set_chunk_malloc_max(state_.png, 16 << 20);
        png_set_user_limits(state_.png, kMaxPictureSide, kMaxPictureSide);
        Header header;
        if (!readHeader(state_, header))
            damaged();
        if (header.width > kMaxPictureSide || header.height > kMaxPictureSide)
            tooLarge(header.width, header.height);
        const std::uint64_t bytes = PictureImageBytes(header.width, header.height, header.format);
        // The picture and the copy the picture window paints a 16-bit one from.
        if (!FitsInMemory(bytes + DisplayCopyBytes(header.format, header.width, header.height), AvailableMemory()))
            tooLarge(header.width, header.height);
        QImage image = NewPictureImage(int(header.width), int(header.height), header.format);
        if (image.isNull())
            tooLarge(header.width, header.height);
        if (header.format == QImage::Format_Indexed8)
            image.setColorTable(paletteOf(state_));

        const std::uint32_t total = std::uint32_t(header.passes) * header.height;
        std::uint32_t done = 0;
        for (int pass = 0; pass < header.passes; ++pass)
            for (std::uint32_t y = 0; y < header.height; ++y) {
                if (!readRow(state_, image.scanLine(int(y))))
                    damaged();
                if (progress_ && (++done % 64 == 0 || done == total))
                    progress_(std::uint32_t(std::uint64_t(done) * header.height / total), header.height);
            }
        SetStatedMaximum(image, header.significant > 0 && header.significant < 16 ? (1 << header.significant) - 1 : 0);
        return image;
    }

private:
    [[noreturn]] void fail(const std::string& what) const { ThrowUnreadable(file_, what); }
    [[noreturn]] void tooLarge(std::uint32_t width, std::uint32_t height) const { ThrowTooLarge(file_, width, height); }
    [[noreturn]] void damaged() const { ThrowDamaged(file_, state_.message); }

    FileSource& file_;
    const LoadProgress& progress_;
    PngState state_;
};

} // namespace

QImage ReadPngPicture(FileSource& file, const LoadProgress& progress)
{
    Reader reader(file, progress);
    return reader.read();
}

} // namespace platform
