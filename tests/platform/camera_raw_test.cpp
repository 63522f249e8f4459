// Camera raw files, as DNGs the test writes with known sites: the picture
// is each 2x2 cell's sum of its sites less their black levels, recognised
// by its bytes whatever its name, and a damaged file is refused in words.

#include "lab_file_writer.h"
#include "picture/file_source.h"
#include "picture/float_samples.h"
#include "picture/picture_error.h"
#include "picture/picture_file_loader.h"
#include "picture/picture_kind.h"
#include "picture/raw_picture.h"
#include "picture/stored_levels.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kWidth = 64, kHeight = 48; // libraw reads no raw of fewer than 22 sites a side

// A smooth picture with each colour of the cell at its own level, as
// light of one colour falls on a mosaic.
std::uint16_t siteLevel(int x, int y, std::uint16_t white)
{
    const int gain[2][2] = {{9, 4}, {5, 1}};
    const int level = 150 + gain[y % 2][x % 2] * (3 * x + 7 * y);
    return std::uint16_t(std::min(level, int(white)));
}

synthetic::DngMosaic mosaic(std::uint16_t white)
{
    synthetic::DngMosaic m;
    m.width = kWidth;
    m.height = kHeight;
    m.black[0] = 128;
    m.black[1] = 130;
    m.black[2] = 131;
    m.black[3] = 129;
    m.white = white;
    m.site = [white](int x, int y) { return siteLevel(x, y, white); };
    return m;
}

// What a cell must read: its sites less their black, or the top where a
// site is at its white level.
long expectedCell(const synthetic::DngMosaic& m, int x, int y, long top)
{
    long sum = 0;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) {
            const std::uint16_t site = m.site(2 * x + c, 2 * y + r);
            if (site >= m.white)
                return top;
            sum += std::max(0, int(site) - int(m.black[r * 2 + c]));
        }
    return sum;
}

double storedAt(const QImage& picture, int x, int y)
{
    if (platform::HasFloatSamples(picture))
        return platform::FloatRow(picture, y)[x];
    return reinterpret_cast<const std::uint16_t*>(picture.constScanLine(y))[x];
}

std::string refusal(const QString& path)
{
    try {
        platform::LoadPicture(path);
    } catch (const platform::PictureError& error) {
        return error.what();
    }
    return "(read)";
}

} // namespace

TEST(CameraRaw, EachCellIsTheSumOfItsSitesLessTheirBlackWithTheWhiteLevelsAsTop)
{
    QTemporaryDir dir;
    const struct {
        const char* name;
        std::uint16_t white;
        bool floats; // a top beyond 16 bits
    } cases[] = {
        {"14-bit", 16383, false},
        {"12-bit, sites clipped at white", 3000, false},
        {"16-bit", 65535, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const synthetic::DngMosaic m = mosaic(c.white);
        const QString path = dir.filePath(QString("%1.dng").arg(c.white));
        ASSERT_TRUE(synthetic::WriteDng(path.toStdString(), m));
        const QImage picture = platform::LoadPicture(path);
        ASSERT_EQ(picture.size(), QSize(kWidth / 2, kHeight / 2));
        const long top = 4L * c.white - (128 + 130 + 131 + 129);
        EXPECT_EQ(platform::HasFloatSamples(picture), c.floats);
        if (c.floats)
            EXPECT_EQ(platform::FloatSaturation(picture).value_or(0), double(top));
        else
            EXPECT_EQ(platform::StoredMaximum(picture), top);
        int differences = 0, clipped = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const long want = expectedCell(m, x, y, top);
                clipped += want == top;
                differences += storedAt(picture, x, y) != double(want);
            }
        EXPECT_EQ(differences, 0);
        if (c.white == 3000) {
            EXPECT_GT(clipped, 0) << "the case clips no site";
        }
    }
}

TEST(CameraRaw, KeepsTheFramesExposureAndIsoSpeed)
{
    QTemporaryDir dir;
    synthetic::DngMosaic m = mosaic(16383);
    m.exposure = 1.0 / 250;
    m.iso = 400;
    const QString exposed = dir.filePath("exposed.dng");
    ASSERT_TRUE(synthetic::WriteDng(exposed.toStdString(), m));
    EXPECT_EQ(platform::RawExposureText(platform::LoadPicture(exposed)), QString("1/250 s, ISO 400"));
    m.exposure = 2.5;
    m.iso = 0;
    ASSERT_TRUE(synthetic::WriteDng(exposed.toStdString(), m));
    EXPECT_EQ(platform::RawExposureText(platform::LoadPicture(exposed)), QString("2.5 s"));
    m.exposure = 0;
    const QString plain = dir.filePath("plain.dng");
    ASSERT_TRUE(synthetic::WriteDng(plain.toStdString(), m));
    EXPECT_EQ(platform::RawExposureText(platform::LoadPicture(plain)), QString());
}

// A DNG is a TIFF: by its bytes it is read as raw, not as the TIFF of its
// mosaic, whatever its name.
TEST(CameraRaw, IsReadAsRawByItsBytesWhateverItsName)
{
    QTemporaryDir dir;
    const synthetic::DngMosaic m = mosaic(16383);
    for (const char* name : {"frame.dng", "frame.DNG", "frame.tif", "frame.nef", "frame"}) {
        SCOPED_TRACE(name);
        const QString path = dir.filePath(name);
        ASSERT_TRUE(synthetic::WriteDng(path.toStdString(), m));
        const QImage picture = platform::LoadPicture(path);
        EXPECT_EQ(picture.size(), QSize(kWidth / 2, kHeight / 2));
        EXPECT_EQ(storedAt(picture, 1, 1), double(expectedCell(m, 1, 1, 0)));
    }
}

// A small preview first and the raw data in a directory beneath it, as
// NEF, ARW and PEF files are laid out: raw by the directory beneath; the
// same with a grey picture beneath is a TIFF.
void writePreviewOver(const std::string& path, std::uint16_t beneath)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    const auto directory = [&](std::uint32_t side, std::uint16_t photometric, std::uint16_t bits, std::uint16_t samples) {
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, side);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, side);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, side);
        std::vector<std::uint8_t> row(std::size_t(side) * samples * bits / 8, 40);
        for (std::uint32_t y = 0; y < side; ++y)
            ASSERT_EQ(TIFFWriteScanline(tiff, row.data(), y, 0), 1);
    };
    TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE);
    const std::uint64_t place = 0;
    TIFFSetField(tiff, TIFFTAG_SUBIFD, 1, &place);
    directory(8, PHOTOMETRIC_RGB, 8, 3);
    ASSERT_EQ(TIFFWriteDirectory(tiff), 1);
    TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, 0);
    directory(32, beneath, 16, 1);
    TIFFClose(tiff);
}

TEST(CameraRaw, IsFoundBeneathAPreview)
{
    QTemporaryDir dir;
    for (const auto& [beneath, kind] : {std::pair{std::uint16_t(PHOTOMETRIC_CFA), platform::PictureKind::CameraRaw},
                                        std::pair{std::uint16_t(PHOTOMETRIC_MINISBLACK), platform::PictureKind::Tiff}}) {
        const QString path = dir.filePath(QString("preview-over-%1.tif").arg(beneath));
        writePreviewOver(path.toStdString(), beneath);
        platform::FileSource file(QFile::encodeName(path));
        EXPECT_EQ(platform::KindByContent(file), kind) << beneath;
    }
}

// A raw file cut short or damaged: refused in words, never read with
// zeros in place of what is missing.
TEST(CameraRaw, RefusesADamagedOrCutShortFileSayingSo)
{
    QTemporaryDir dir;
    const QString whole = dir.filePath("whole.dng");
    ASSERT_TRUE(synthetic::WriteDng(whole.toStdString(), mosaic(16383)));
    QFile file(whole);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();
    // libtiff writes the mosaic first and its directory after: the data
    // is moved to lie partly beyond the file's end.
    QByteArray beyond = bytes;
    {
        TIFF* tiff = TIFFOpen(whole.toLocal8Bit().constData(), "r");
        ASSERT_NE(tiff, nullptr);
        const std::uint64_t offset = TIFFGetStrileOffset(tiff, 0);
        TIFFClose(tiff);
        // The offset's own bytes in the directory: the only 4-byte value
        // equal to it after the header.
        const std::uint32_t moved = std::uint32_t(bytes.size() - 300);
        const QByteArray from(reinterpret_cast<const char*>(&offset), 4);
        const qsizetype at = beyond.indexOf(from, 8);
        ASSERT_GT(at, 0);
        std::memcpy(beyond.data() + at, &moved, 4);
    }
    const struct {
        const char* name;
        QByteArray bytes;
        const char* said;
    } cases[] = {
        {"beyond.dng", beyond, "the file is damaged or cut short (its raw data"},
        {"header.dng", bytes.left(40), "Cannot read picture"},
        {"noise.nef", QByteArray(4096, '\x5a'), "Cannot read picture"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(c.name);
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(c.bytes);
        out.close();
        const std::string said = refusal(path);
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_NE(said.find(path.toStdString()), std::string::npos) << said;
    }
}

TEST(CameraRaw, ACancelledLoadStopsWithWhatTheProgressThrew)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("frame.dng");
    ASSERT_TRUE(synthetic::WriteDng(path.toStdString(), mosaic(16383)));
    struct Stop {};
    int told = 0;
    EXPECT_THROW(platform::LoadPicture(path, [&](std::uint32_t, std::uint32_t) {
                     ++told;
                     throw Stop();
                 }),
                 Stop);
    EXPECT_EQ(told, 1);
}
