// The loader on BMP Suite: every good file matches one of its reference
// renderings; every bad file gives an error or a sound picture.
// The suite lives in the shared folder beside the checkout.

#include "picture/picture_file_loader.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdlib>
#include <map>
#include <string>

namespace {

// The folder is fixed when the test is built, from the macro VELTRASCOPE_BMPSUITE_DIR; nothing at
// run time changes it.
QString suiteDirectory()
{
    return QStringLiteral(VELTRASCOPE_BMPSUITE_DIR);
}

// Skips rather than fails when the folder is absent, so a checkout without the shared folder still
// passes; each test calls it first, before opening any suite file.
#define REQUIRE_SUITE()                                                                                     \
    if (!QDir(suiteDirectory()).exists())                                                                   \
    GTEST_SKIP() << "BMP Suite not found at " << suiteDirectory().toStdString()                             \
                 << " (it is in the shared folder beside the checkout, not in the repository)"

// The largest difference of one channel between two pictures' RGB values.
int largestDifference(const QImage& a, const QImage& b)
{
    // Compares red, green and blue only, so alpha never counts, and it reads b at a's coordinates,
    // so callers must check first that the sizes are equal.
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q))});
        }
    }
    return largest;
}

TEST(BmpSuite, GoodFilesMatchTheirReferences)
{
    REQUIRE_SUITE();
    QFile index(suiteDirectory() + "/good-references.json");
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    // Maps each good file name to an array of reference names; text that is not a JSON object
    // gives an empty object here.
    const QJsonObject references = QJsonDocument::fromJson(index.readAll()).object();
    const QStringList files = QDir(suiteDirectory() + "/good").entryList({"*.bmp"}, QDir::Files);
    // One index entry per file, so a file added to the folder without references fails here before
    // any decoding.
    ASSERT_EQ(files.size(), references.size());

    int matched = 0;
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        QImage picture;
        try {
            // A throw is recorded as a failure and the loop moves on, so one refused file does not
            // hide the results for the rest.
            picture = platform::LoadPicture(suiteDirectory() + "/good/" + name);
        } catch (const std::exception& error) {
            ADD_FAILURE() << "refused: " << error.what();
            continue;
        }
        std::string differences;
        bool match = false;
        // Any one reference within tolerance is enough; a name missing from the index gives an
        // empty array, so match stays false.
        for (const QJsonValue& reference : references.value(name).toArray()) {
            const QImage expected(suiteDirectory() + "/reference/" + reference.toString());
            // A reference that cannot be read ends the whole test, not just this file.
            ASSERT_FALSE(expected.isNull()) << reference.toString().toStdString();
            if (expected.size() != picture.size()) {
                differences += " size differs from " + reference.toString().toStdString();
                continue;
            }
            const int difference = largestDifference(picture, expected);
            // A channel off by 1 still matches; off by 2, say red 10 against 12, adds " 2 off
            // <reference>" to the report.
            if (difference <= 1)
                match = true;
            else
                differences += " " + std::to_string(difference) + " off " + reference.toString().toStdString();
        }
        EXPECT_TRUE(match) << differences;
        matched += match ? 1 : 0;
    }
    // Counts every file that matched, so the total shows how many files passed alongside the
    // per-file failures.
    EXPECT_EQ(matched, files.size());
}

// What each bad file must give: refused as invalid, refused as too large,
// or a picture (a harmless fault).
TEST(BmpSuite, BadFilesAreRefusedOrSound)
{
    REQUIRE_SUITE();
    // The prescribed words, then the file and what is wrong with it.
    const auto invalid = [](const char* name, const char* reason) {
        // For example, "Bitmap image is not valid: <suite>/bad/badwidth.bmp: its size (-127 x 64
        // pixels) is not valid"; outcomes are compared as whole strings, so any change of wording
        // in the loader fails here.
        return "Bitmap image is not valid: " + (suiteDirectory() + "/bad/" + name).toStdString() + ": " + reason;
    };
    // "picture" stands for a load that returned without throwing; the too-large message carries no
    // path.
    const std::map<std::string, std::string> expected = {
        {"badbitcount.bmp", invalid("badbitcount.bmp", "30000 bits a pixel are not valid")},
        {"badbitssize.bmp", "picture"},
        {"baddens1.bmp", "picture"},
        {"baddens2.bmp", "picture"},
        {"badfilesize.bmp", "picture"},
        {"badheadersize.bmp", invalid("badheadersize.bmp", "its info header has an unknown size (66 bytes)")},
        {"badpalettesize.bmp", "picture"},
        {"badplanes.bmp", "picture"},
        {"badrle.bmp", invalid("badrle.bmp", "the RLE data runs past the end of row 1 of 64")},
        {"badrle4.bmp", invalid("badrle4.bmp", "the RLE data runs past the end of row 1 of 64")},
        {"badrle4bis.bmp", invalid("badrle4bis.bmp", "an RLE move leaves the picture (row 22 of 64)")},
        {"badrle4ter.bmp", invalid("badrle4ter.bmp", "an RLE move leaves the picture (row 22 of 64)")},
        {"badrlebis.bmp", invalid("badrlebis.bmp", "an RLE move leaves the picture (row 22 of 64)")},
        {"badrleter.bmp", invalid("badrleter.bmp", "an RLE move leaves the picture (row 22 of 64)")},
        {"badwidth.bmp", invalid("badwidth.bmp", "its size (-127 x 64 pixels) is not valid")},
        {"pal8badindex.bmp", "picture"},
        {"reallybig.bmp", "Bitmap image is too large to open (3000000 x 2000000 pixels)"},
        {"rgb16-880.bmp", invalid("rgb16-880.bmp", "a colour mask is empty or reaches beyond the pixel")},
        {"rletopdown.bmp", invalid("rletopdown.bmp", "RLE8 data needs 8 bits a pixel and the bottom row first")},
        {"shortfile.bmp", invalid("shortfile.bmp", "the pixel data is cut short (row 14 of 64)")},
    };
    const QStringList files = QDir(suiteDirectory() + "/bad").entryList({"*.bmp"}, QDir::Files);
    // Equal counts alone do not prove the names agree: at() below throws std::out_of_range for a
    // file missing from the table, and the test then fails.
    ASSERT_EQ(std::size_t(files.size()), expected.size());
    for (const QString& name : files) {
        std::string outcome;
        try {
            const QImage picture = platform::LoadPicture(suiteDirectory() + "/bad/" + name);
            outcome = "picture";
            // Every pixel defined: the decoder writes opaque pixels only.
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x)
                    ASSERT_EQ(qAlpha(picture.pixel(x, y)), 255) << name.toStdString();
        } catch (const std::exception& error) {
            // Only the exception's text is kept, so two refusals with the same words count as the
            // same outcome.
            outcome = error.what();
        }
        // A file that loads when a refusal is expected shows here as "picture" against the
        // expected message.
        EXPECT_EQ(outcome, expected.at(name.toStdString())) << name.toStdString();
    }
}

} // namespace
