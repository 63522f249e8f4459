#pragma once
// What a picture's pixels stand for beyond their format. Pictures of 16 bits
// a sample (cameras write 10 or 12 bits of data in 16) are kept as stored
// (Format_Grayscale16, Format_RGBX64, Format_RGBA64) for the measurement,
// and shown through a display copy stretched over their own range. The
// value at which a sample counts as saturated is the file's significant
// bits where it states them, else a top found in the data (a camera's
// 12 bits scaled up to 16 reach 65520, never 65535), else the top of the
// format's range.

#include <QImage>
#include <QPoint>
#include <QString>

#include <cstdint>

namespace platform {

// 16 bits a sample: kept as stored, shown through DisplayCopy.
bool HasDeepLevels(const QImage& picture);

// Bits a sample of the picture's format: 16 for deep pictures, else 8.
int StoredBits(const QImage& picture);

// The largest value a sample can take: what the file states (4095 for
// 12-bit data), else 2^bits - 1.
int StoredMaximum(const QImage& picture);
void SetStoredMaximum(QImage& picture, int maximum);
// Keeps the top a file states for a deep picture, unless a sample lies
// above it (the statement is then wrong). Where the file states none (0)
// or a wrong one, the largest level is the top when it is that of b bits
// scaled up to 16, (2^b - 1) * 2^(16 - b) for b of 8 to 16, and at least
// kSaturatedSpot connected pixels (touching by side or corner) hold it:
// the flat top of a clipped spot. Otherwise the format's top holds.
void SetStatedMaximum(QImage& picture, int stated);
inline constexpr int kSaturatedSpot = 9;

// "saturated at 65520 (found in the data)" where the top was found so,
// else empty.
QString FoundSaturationText(const QImage& picture);

// Bits of data the file states (12 for 4095), or StoredBits.
int SignificantBits(const QImage& picture);

// The stored value of a pixel as the loupe shows it: "3970" for grey,
// "R G B" for colour, FloatValueText for float samples.
QString StoredValueText(const QImage& picture, QPoint pixel);

// An 8-bit copy of a deep or float picture for the screen, its lowest stored
// level black and its highest white (a 12-bit picture is not shown nearly
// black; float_samples.h);
// other pictures are returned as they are. A null image when there is no
// memory for the copy.
QImage DisplayCopy(const QImage& picture);

// The bytes DisplayCopy takes for a picture of this format and size (0
// where the picture is its own copy), for a load to count before it begins.
std::uint64_t DisplayCopyBytes(QImage::Format format, std::uint32_t width, std::uint32_t height);

// The pages of the file the picture is the first page of (1 for most),
// counted up to one more than kPagesCounted when it is opened: a file
// beyond has many pages (a million take seconds to walk).
int PageCount(const QImage& picture);
void SetPageCount(QImage& picture, int pages);
inline constexpr int kPagesCounted = 1000;
bool HasManyPages(const QImage& picture);
// What a caption adds for page `page` (from 0) of the picture's file:
// " (page 2 of 5)", " (page 2 of many pages)", or nothing for a file of
// one page.
QString PageCaption(int page, const QImage& picture);

} // namespace platform
