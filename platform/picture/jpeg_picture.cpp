#include "picture/jpeg_picture.h"

#include "picture/available_memory.h"
#include "picture/jpeg_orientation.h"
#include "picture/picture_file_loader.h"
#include "picture/pixel_memory.h"
#include "picture/read_failure.h"

#include <QByteArray>

// libjpeg's header needs the standard ones before it.
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

namespace platform {

namespace {

// What libjpeg tells of a decode. Its errors end the decode by a jump
// back into decodeGuarded; its warnings are kept, since the decoder says
// "corrupt data" only by a warning and then goes on with made-up pixels.
struct Session {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    jpeg_progress_mgr progressReport{};
    std::jmp_buf jump{};
    int warning = 0; // the first warning's code, or 0
    const LoadProgress* progress = nullptr;
    std::exception_ptr stop; // what the progress report threw
};

Session& sessionOf(j_common_ptr info)
{
    return *static_cast<Session*>(info->client_data);
}

// The decoder's own words are not the user's: a refusal says it in ours.
[[noreturn]] void exitOnError(j_common_ptr info)
{
    std::longjmp(sessionOf(info).jump, 1);
}

// Level -1 is a warning (damaged data); higher levels are traces, which
// are never printed.
void keepWarning(j_common_ptr info, int level)
{
    if (level >= 0)
        return;
    Session& session = sessionOf(info);
    const int code = info->err->msg_code;
    // Harmless: an unknown revision of the JFIF header, a damaged colour
    // profile (which the toolkit would ignore anyway).
    if (code == JWRN_JFIF_MAJOR || code == JWRN_BOGUS_ICC)
        return;
    ++info->err->num_warnings;
    if (session.warning == 0)
        session.warning = code;
}

// How far the decoder is, in rows of the picture: multi-scan (progressive)
// files are read in several passes, the rows come in the last. A stop the
// report asks for ends the decode as an error does.
void reportProgress(j_common_ptr common)
{
    Session& session = sessionOf(common);
    const auto* info = reinterpret_cast<j_decompress_ptr>(common);
    const jpeg_progress_mgr& p = *common->progress;
    const double passes = std::max(1, p.total_passes);
    const double within = p.pass_limit > 0 ? double(p.pass_counter) / double(p.pass_limit) : 0.0;
    const double done = std::clamp((p.completed_passes + within) / passes, 0.0, 1.0);
    const std::uint32_t rows = info->output_height;
    try {
        (*session.progress)(std::uint32_t(done * rows), rows);
    } catch (...) {
        session.stop = std::current_exception();
    }
    if (session.stop)
        std::longjmp(session.jump, 1);
}

// Each step runs under the error jump; no object with a destructor lives
// in the frames the jump leaves.
bool readHeaderGuarded(Session& s, const QByteArray& bytes)
{
    if (setjmp(s.jump) != 0)
        return false;
    jpeg_create_decompress(&s.info);
    jpeg_mem_src(&s.info, reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<unsigned long>(bytes.size()));
    jpeg_save_markers(&s.info, JPEG_APP0 + 1, 0xFFFF); // EXIF
    jpeg_read_header(&s.info, TRUE);
    return true;
}

bool decodeGuarded(Session& s, uchar* pixels, qsizetype stride)
{
    if (setjmp(s.jump) != 0)
        return false;
    jpeg_start_decompress(&s.info);
    while (s.info.output_scanline < s.info.output_height) {
        JSAMPROW row = pixels + qsizetype(s.info.output_scanline) * stride;
        jpeg_read_scanlines(&s.info, &row, 1);
    }
    jpeg_finish_decompress(&s.info);
    return true;
}

// The reason a warning gives, in our words.
std::string damage(const Session& s)
{
    switch (s.warning) {
    case JWRN_JPEG_EOF:
        return "the file is cut short";
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
        return "the file is damaged (its compressed pixels hold an invalid code)";
    case JWRN_HIT_MARKER:
    case JWRN_MUST_RESYNC:
        return "the file is damaged (its compressed pixels end early or are broken off)";
    case JWRN_EXTRANEOUS_DATA:
        return "the file is damaged (stray bytes lie between its parts)";
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_NOT_SEQUENTIAL:
        return "the file is damaged (its scans do not fit together)";
    case JWRN_ADOBE_XFORM:
        return "the file is damaged (its colour transform is unknown)";
    default:
        return "the file is damaged (its decoder finds corrupt data)";
    }
}

// CMYK as Adobe's programs write it (inverted), to 0xFFRRGGBB in place.
void cmykToRgb(QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            const uchar* p = row + std::size_t(x) * 4;
            const int k = p[3];
            reinterpret_cast<QRgb*>(row)[x] = qRgb(k * p[0] / 255, k * p[1] / 255, k * p[2] / 255);
        }
    }
}

struct SessionCloser {
    Session& s;
    ~SessionCloser() { jpeg_destroy_decompress(&s.info); }
};

} // namespace

QImage ReadJpegPicture(FileSource& file, const LoadProgress& progress)
{
    if (!FitsInMemory(file.size(), AvailableMemory()))
        ThrowUnreadable(file, "there is not enough memory to read it");
    QByteArray bytes(qsizetype(file.size()), Qt::Uninitialized);
    file.copyTo(0, std::size_t(file.size()), reinterpret_cast<std::uint8_t*>(bytes.data()));

    Session s;
    s.info.err = jpeg_std_error(&s.errors);
    s.errors.error_exit = exitOnError;
    s.errors.emit_message = keepWarning;
    s.info.client_data = &s;
    SessionCloser closer{s};
    if (!readHeaderGuarded(s, bytes) || s.info.image_width == 0 || s.info.image_height == 0)
        ThrowUnreadable(file, "it is not a JPEG file, or its header is damaged");
    const std::uint32_t width = s.info.image_width;
    const std::uint32_t height = s.info.image_height;
    // Each 8 x 8 block of the first component takes at least a bit (the
    // code of its DC coefficient); a size the file cannot hold is a damaged
    // header, refused before its pixels are allocated.
    const jpeg_component_info& first = s.info.comp_info[0];
    if (std::uint64_t(first.width_in_blocks) * first.height_in_blocks > std::uint64_t(file.size()) * 8)
        ThrowUnreadable(file, "the file is damaged (it claims " + std::to_string(width) + " x " + std::to_string(height)
                                  + " pixels, more than its " + std::to_string(file.size()) + " bytes can hold)");

    QImage::Format format = QImage::Format_RGB32;
    switch (s.info.jpeg_color_space) {
    case JCS_GRAYSCALE:
        s.info.out_color_space = JCS_GRAYSCALE;
        format = QImage::Format_Grayscale8;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        s.info.out_color_space = JCS_CMYK;
        break;
    default:
        s.info.out_color_space = JCS_EXT_BGRA; // 0xFFRRGGBB in memory
        break;
    }
    int orientation = 1;
    for (jpeg_saved_marker_ptr m = s.info.marker_list; m != nullptr; m = m->next)
        if (m->marker == JPEG_APP0 + 1 && orientation == 1)
            orientation = ExifOrientation(m->data, m->data_length);
    const bool turned = orientation != 1;
    // The picture, turned into a second one where the file says so, and a
    // multi-scan file's coefficients (2 bytes each) while it is read.
    const std::uint64_t pictureBytes = PictureImageBytes(width, height, format);
    const std::uint64_t coefficients = jpeg_has_multiple_scans(&s.info)
                                         ? std::uint64_t(width + 15) * (height + 15) * std::uint64_t(s.info.num_components) * 2
                                         : 0;
    const std::uint64_t needed = std::uint64_t(file.size()) + pictureBytes * (turned ? 2 : 1) + coefficients;
    const std::optional<std::uint64_t> room = AvailableMemory();
    if (width > kMaxPictureSide || height > kMaxPictureSide || !FitsInMemory(needed, room))
        ThrowTooLarge(file, width, height);
    // libjpeg's own buffers bounded by the same room.
    if (room)
        s.info.mem->max_memory_to_use = long(std::min<std::uint64_t>(*room, std::uint64_t(LONG_MAX)));

    QImage image = NewPictureImage(int(width), int(height), format);
    if (image.isNull())
        ThrowTooLarge(file, width, height);
    if (progress) {
        s.progress = &progress;
        s.progressReport.progress_monitor = reportProgress;
        s.info.progress = &s.progressReport;
    }
    const bool decoded = decodeGuarded(s, image.bits(), image.bytesPerLine());
    if (s.stop)
        std::rethrow_exception(s.stop);
    if (!decoded)
        ThrowUnreadable(file, "the file is damaged (its data cannot be decoded)");
    if (s.errors.num_warnings > 0)
        ThrowUnreadable(file, damage(s));
    if (s.info.out_color_space == JCS_CMYK)
        cmykToRgb(image);
    if (turned) {
        image = Oriented(image, orientation);
        if (image.isNull())
            ThrowTooLarge(file, width, height);
    }
    return image;
}

} // namespace platform
