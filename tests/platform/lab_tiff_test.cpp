// LogLuv and LogL TIFF (high-dynamic-range luminance, as radiance tools
// write it): read through libtiff's conversion to float, the luminance Y
// kept as float samples equal to what libtiff itself decodes.

#include "picture/float_samples.h"
#include "picture/picture_file_loader.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kWidth = 19, kHeight = 7;

// Luminance rises geometrically along x and linearly down y, so one picture spans about five
// decades: (0,0) gives 0.01, while (18,0) gives 0.01 × 1.9^18 ≈ 1041.
float luminance(int x, int y)
{
    return 0.01f * float(std::pow(1.9, x)) + 0.5f * float(y);
}

// Written from float samples: Y alone (LogL) or XYZ (LogLuv, Y the second).
void writeLog(const std::string& path, bool colour)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kHeight);
    // SGILog compression needs the LOGL or LOGLUV photometric set with it; the float data format
    // lets the codec take 32-bit float samples and do the encoding itself.
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_SGILOG);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, colour ? PHOTOMETRIC_LOGLUV : PHOTOMETRIC_LOGL);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, colour ? 3 : 1);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_FLOAT);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 32);
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 1);
    const int samples = colour ? 3 : 1;
    // One scanline's worth of samples, reused for every row, since each strip holds a single row.
    std::vector<float> row(std::size_t(kWidth * samples));
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < samples; ++c)
                row[std::size_t(x * samples + c)] = luminance(x, y) * (colour && c != 1 ? 0.9f : 1.0f);
        // TIFFWriteScanline returns 1 on success; the row number must match each written row, in
        // order.
        ASSERT_EQ(TIFFWriteScanline(tiff, row.data(), std::uint32_t(y), 0), 1);
    }
    TIFFClose(tiff);
}

// libtiff's own decoding of the luminance.
std::vector<float> libtiffLuminance(const std::string& path, bool colour)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    EXPECT_NE(tiff, nullptr);
    // The float data format is set again on reading, so the decoder returns float samples just as
    // they were written.
    TIFFSetField(tiff, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_FLOAT);
    const int samples = colour ? 3 : 1;
    std::vector<float> row(std::size_t(kWidth * samples)), y(std::size_t(kWidth * kHeight));
    for (int r = 0; r < kHeight; ++r) {
        EXPECT_EQ(TIFFReadScanline(tiff, row.data(), std::uint32_t(r), 0), 1);
        for (int x = 0; x < kWidth; ++x)
            y[std::size_t(r * kWidth + x)] = row[std::size_t(x * samples + (colour ? 1 : 0))];
    }
    TIFFClose(tiff);
    return y;
}

} // namespace

TEST(LabTiff, LogLuvAndLogLGiveTheirLuminanceAsLibtiffDecodesIt)
{
    QTemporaryDir dir;
    for (const bool colour : {false, true}) {
        const std::string path = dir.filePath(colour ? "logluv.tif" : "logl.tif").toStdString();
        writeLog(path, colour);
        const QImage picture = platform::LoadPicture(QString::fromStdString(path));
        ASSERT_TRUE(platform::HasFloatSamples(picture)) << path;
        ASSERT_EQ(picture.size(), QSize(kWidth, kHeight));
        const std::vector<float> expected = libtiffLuminance(path, colour);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const float value = platform::FloatRow(picture, y)[x];
                // Exact equality with libtiff's own decoding, so the loader adds no rounding of
                // its own.
                EXPECT_EQ(value, expected[std::size_t(y * kWidth + x)]) << path << " " << x << "," << y;
                // At (18,0), about 1041 must match within about 10.4.
                EXPECT_NEAR(value, luminance(x, y), luminance(x, y) * 0.01) << path; // LogL keeps 1 %
            }
    }
}
