// The by-extension loader on files of our own in a temporary folder: the
// user's messages for each failure, and a loaded picture's pixels.

#include "bmp_builder.h"
#include "picture_loader.h"
#include "pixel_memory.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace {

using testing_bmp::BmpFields;
using testing_bmp::buildBmp;

class PictureLoaderTest : public testing::Test {
protected:
    // Creates or truncates `name` inside the temporary folder, writes all of `bytes` and returns
    // the full path. A failed open is recorded as a test failure without stopping the test, so the
    // caller still gets the path.
    QString write(const QString& name, const std::vector<std::uint8_t>& bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
        return path;
    }

    // Turns both outcomes of LoadPicture into one string so that each case is a single comparison:
    // "loaded" on success, otherwise the PictureError's message. Exceptions of any other type pass
    // through to the test.
    static std::string failure(const QString& path)
    {
        try {
            platform::LoadPicture(path);
            return "loaded";
        } catch (const platform::PictureError& error) {
            return error.what();
        }
    }

    // Builds a 2 x 1 bitmap with three bytes a pixel in blue, green, red order, as the pixel
    // checks below expect. 00 00 FF reads as red and FF 00 00 as blue. The two trailing zeros pad
    // the 6-byte row to 8 bytes.
    static std::vector<std::uint8_t> twoByOne()
    {
        BmpFields s;
        s.width = 2;
        s.height = 1;
        s.pixelData = {0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0, 0};
        return buildBmp(s);
    }

    QTemporaryDir dir;
};

TEST_F(PictureLoaderTest, LoadsABitmapWhateverTheExtensionsLetterCase)
{
    // The three names differ only in the case of the extension and in an extra dot in the stem, so
    // only the part after the last dot decides.
    for (const char* name : {"red-blue.bmp", "RED-BLUE.BMP", "Red.Blue.Bmp"}) {
        const QImage picture = platform::LoadPicture(write(name, twoByOne()));
        ASSERT_EQ(picture.size(), QSize(2, 1)) << name;
        EXPECT_EQ(picture.format(), QImage::Format_RGB32);
        EXPECT_EQ(picture.pixel(0, 0), qRgb(255, 0, 0));
        EXPECT_EQ(picture.pixel(1, 0), qRgb(0, 0, 255));
    }
}

TEST_F(PictureLoaderTest, NamesAnUnknownExtensionAsWritten)
{
    const std::vector<std::uint8_t> bitmap = twoByOne();
    struct Case {
        const char* name;
        const char* message;
    };
    // The message repeats the extension exactly as written, in its own letter case, and takes only
    // the part after the last dot ("archive.bmp.gz" gives ".gz"). A name without a dot and a name
    // ending in a dot both give "(.)".
    for (const Case& c : {Case{"photo.png", "Unknown picture file extension (.png)"},
                          Case{"photo.PnG", "Unknown picture file extension (.PnG)"},
                          Case{"archive.bmp.gz", "Unknown picture file extension (.gz)"},
                          Case{"noextension", "Unknown picture file extension (.)"},
                          Case{"trailingdot.", "Unknown picture file extension (.)"}}) {
        EXPECT_EQ(failure(write(c.name, bitmap)), c.message);
    }
    // A dot in a folder's name is not the file's extension.
    ASSERT_TRUE(QDir(dir.path()).mkdir("pictures.bmp"));
    // The file "plain" sits inside a folder named "pictures.bmp", so the folder's dot must not be
    // taken as the file's extension.
    EXPECT_EQ(failure(write("pictures.bmp/plain", bitmap)), "Unknown picture file extension (.)");
    // The extension decides before the file is even opened.
    EXPECT_EQ(failure(dir.filePath("missing.tif")), "Unknown picture file extension (.tif)");
}

TEST_F(PictureLoaderTest, SaysWhichFileCannotBeOpened)
{
    const QString missing = dir.filePath("missing.bmp");
    EXPECT_EQ(failure(missing), "Cannot open file " + missing.toStdString());
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.bmp"));
    const QString folder = dir.filePath("folder.bmp");
    EXPECT_EQ(failure(folder), "Cannot open file " + folder.toStdString());
}

TEST_F(PictureLoaderTest, RefusesADamagedBitmap)
{
    std::vector<std::uint8_t> truncated = twoByOne();
    // Dropping the last 3 bytes cuts into the pixel row, leaving a file too short for its picture.
    truncated.resize(truncated.size() - 3);
    EXPECT_EQ(failure(write("truncated.bmp", truncated)), "Bitmap image is not valid");
    EXPECT_EQ(failure(write("text.bmp", {'h', 'e', 'l', 'l', 'o'})), "Bitmap image is not valid");
    EXPECT_EQ(failure(write("empty.bmp", {})), "Bitmap image is not valid");
}

TEST_F(PictureLoaderTest, SaysAPictureIsTooLargeWithItsSize)
{
    BmpFields s;
    // The message states the size as width x height, here 70000 x 3.
    s.width = 70000;
    s.height = 3;
    EXPECT_EQ(failure(write("wide.bmp", buildBmp(s))), "Bitmap image is too large to open (70000 x 3 pixels)");
}

TEST(PixelMemory, RefusesMoreThanTheMachineCouldHold)
{
    // 2^50 bytes, a pebibyte, comes back as nullptr rather than throwing, and so does a request
    // for zero bytes.
    EXPECT_EQ(platform::allocatePixelMemory(std::uint64_t{1} << 50), nullptr);
    EXPECT_EQ(platform::allocatePixelMemory(0), nullptr);
    // 3 MiB + 12 = 3,145,740 bytes, which is 786,435 uint32 values. The two writes touch the first
    // and the last of them, and the block is freed with the same byte count.
    const std::uint64_t bytes = 3 * 1024 * 1024 + 12;
    std::uint32_t* pixels = platform::allocatePixelMemory(bytes);
    ASSERT_NE(pixels, nullptr);
    pixels[0] = 1;
    pixels[bytes / 4 - 1] = 2;
    platform::freePixelMemory(pixels, bytes);
}

} // namespace
