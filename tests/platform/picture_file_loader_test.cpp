// The by-extension loader on files of our own in a temporary folder: the
// user's messages for each failure, and a loaded picture's pixels.

#include "bmp_builder.h"
#include "picture/available_memory.h"
#include "picture/picture_file_loader.h"
#include "picture/pixel_memory.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryDir>

#include <cstring>
#include <fstream>
#include <functional>
#include <sys/resource.h>
#include <string>
#include <tuple>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using testing_bmp::BmpFields;
using testing_bmp::buildBmp;

// Runs `work` in a child process that an alarm ends after `seconds`, and
// returns what it said, or "(blocked)" when the alarm ended it.
std::string inChildProcess(const std::function<std::string()>& work, unsigned seconds)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return "(no pipe)";
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(seconds);
        const std::string said = work();
        [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], said.data(), said.size());
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    std::string said;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, std::size_t(n));
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child > 0 && WIFEXITED(status) ? said : "(blocked)";
}

class PictureLoaderTest : public testing::Test {
protected:
    QString write(const QString& name, const std::vector<std::uint8_t>& bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
        return path;
    }

    static std::string failure(const QString& path)
    {
        try {
            platform::LoadPicture(path);
            return "loaded";
        } catch (const platform::PictureError& error) {
            return error.what();
        }
    }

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
    for (const char* name : {"red-blue.bmp", "RED-BLUE.BMP", "Red.Blue.Bmp"}) {
        const QImage picture = platform::LoadPicture(write(name, twoByOne()));
        ASSERT_EQ(picture.size(), QSize(2, 1)) << name;
        EXPECT_EQ(picture.format(), QImage::Format_BGR888); // the file's own bytes
        EXPECT_EQ(picture.pixel(0, 0), qRgb(255, 0, 0));
        EXPECT_EQ(picture.pixel(1, 0), qRgb(0, 0, 255));
    }
}

TEST_F(PictureLoaderTest, NamesAnUnknownExtensionAsWritten)
{
    // Bytes that are no picture's: a name without a picture's extension
    // is then refused by its extension.
    const std::string text = "notes of the run\n";
    const std::vector<std::uint8_t> notes(text.begin(), text.end());
    struct Case {
        const char* name;
        const char* message;
    };
    for (const Case& c : {Case{"photo.gif", "Unknown picture file extension (.gif)"},
                          Case{"photo.GiF", "Unknown picture file extension (.GiF)"},
                          Case{"archive.bmp.gz", "Unknown picture file extension (.gz)"},
                          Case{"noextension", "Unknown picture file extension (.)"},
                          Case{"trailingdot.", "Unknown picture file extension (.)"}}) {
        EXPECT_EQ(failure(write(c.name, notes)), c.message);
    }
    // A dot in a folder's name is not the file's extension.
    ASSERT_TRUE(QDir(dir.path()).mkdir("pictures.bmp"));
    EXPECT_EQ(failure(write("pictures.bmp/plain", notes)), "Unknown picture file extension (.)");
    // The extension decides before the file is even opened.
    EXPECT_EQ(failure(dir.filePath("missing.webp")), "Unknown picture file extension (.webp)");
}

// A picture is read by what its bytes are, whatever its name says; only a
// ".bmp" name keeps the bitmap decoder, with its own messages.
TEST_F(PictureLoaderTest, ReadsAPictureByItsBytesWhateverItsName)
{
    for (const char* name : {"photo.gif", "photo.png", "photo.tif", "noextension", "Scan.JPG"}) {
        const QImage picture = platform::LoadPicture(write(name, twoByOne()));
        ASSERT_EQ(picture.size(), QSize(2, 1)) << name;
        EXPECT_EQ(picture.pixel(0, 0), qRgb(255, 0, 0)) << name;
    }
    QImage png(3, 2, QImage::Format_RGB32);
    png.fill(qRgb(10, 200, 30));
    const QString renamed = dir.filePath("camera.dat");
    ASSERT_TRUE(png.save(renamed, "PNG"));
    const QImage read = platform::LoadPicture(renamed);
    ASSERT_EQ(read.size(), QSize(3, 2));
    EXPECT_EQ(read.pixel(2, 1), qRgb(10, 200, 30));
    const QString asBitmap = dir.filePath("camera.bmp");
    ASSERT_TRUE(png.save(asBitmap, "PNG"));
    EXPECT_EQ(failure(asBitmap).rfind("Bitmap image is not valid", 0), 0u) << failure(asBitmap);
}

// Which file, and why where the system says why.
TEST_F(PictureLoaderTest, SaysWhichFileCannotBeOpenedAndWhy)
{
    const QString missing = dir.filePath("missing.bmp");
    EXPECT_EQ(failure(missing), "Cannot open file " + missing.toStdString() + ": No such file or directory");
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.bmp"));
    const QString folder = dir.filePath("folder.bmp");
    EXPECT_EQ(failure(folder), "Cannot open file " + folder.toStdString() + ": Is a directory");
    const QString tooLong = dir.filePath(QString(300, QLatin1Char('a')) + ".bmp");
    EXPECT_EQ(failure(tooLong), "Cannot open file " + tooLong.toStdString() + ": File name too long");
    // Permission is refused to all but the superuser.
    const QString locked = write("locked.bmp", twoByOne());
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0), 0);
    if (::geteuid() != 0) {
        EXPECT_EQ(failure(locked), "Cannot open file " + locked.toStdString() + ": Permission denied");
    }
}

// The prescribed words begin the message; the file and what is wrong with
// it follow, as the other formats' messages say them.
TEST_F(PictureLoaderTest, RefusesADamagedBitmapSayingWhichFileAndWhy)
{
    std::vector<std::uint8_t> truncated = twoByOne();
    truncated.resize(truncated.size() - 3);
    BmpFields tall;
    tall.width = 4;
    tall.height = 240;
    tall.pixelData.assign(16 * 12 + 5, 0x80); // 16 rows of 12 bytes, and a bit of the 17th
    BmpFields rle;
    rle.width = 4;
    rle.height = 3;
    rle.bitCount = 8;
    rle.compression = 1;
    rle.palette = {0x000000, 0xFFFFFF};
    rle.pixelData = {4, 1, 0, 0}; // one row, then the data ends
    BmpFields masks;
    masks.bitCount = 16;
    masks.compression = 3;
    masks.masks = {0xF800, 0x0FE0, 0x001F};
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* reason;
    };
    for (const Case& c : {Case{"truncated.bmp", truncated, "the pixel data is cut short (row 1 of 1)"},
                          Case{"tall.bmp", buildBmp(tall), "the pixel data is cut short (row 17 of 240)"},
                          Case{"rle.bmp", buildBmp(rle), "the RLE data is cut short (row 2 of 3)"},
                          Case{"masks.bmp", buildBmp(masks), "its colour masks overlap"},
                          Case{"text.bmp", {'h', 'e', 'l', 'l', 'o'}, "the file is too short to hold a bitmap's headers"},
                          Case{"empty.bmp", {}, "the file is too short to hold a bitmap's headers"}}) {
        const QString path = write(c.name, c.bytes);
        EXPECT_EQ(failure(path), "Bitmap image is not valid: " + path.toStdString() + ": " + c.reason);
    }
}

TEST_F(PictureLoaderTest, SaysAPictureIsTooLargeWithItsSize)
{
    BmpFields s;
    s.width = 70000;
    s.height = 3;
    EXPECT_EQ(failure(write("wide.bmp", buildBmp(s))), "Bitmap image is too large to open (70000 x 3 pixels)");
}

// Whatever stands in a listed bitmap's place that is no regular file is
// refused at once. Each load runs in a child process that an alarm ends,
// so that a regression fails instead of hanging the test.
TEST_F(PictureLoaderTest, RefusesAnythingButARegularFileWithoutWaiting)
{
    const QByteArray folder = QFile::encodeName(dir.path());
    ASSERT_EQ(::mkfifo(folder + "/fifo.bmp", 0644), 0);
    ASSERT_EQ(::symlink("fifo.bmp", folder + "/fifo-link.bmp"), 0);
    ASSERT_EQ(::symlink("/dev/zero", folder + "/zero.bmp"), 0);
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = folder + "/socket.bmp";
    ASSERT_LT(std::size_t(socketPath.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.constData(), std::size_t(socketPath.size()));
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listening, 1), 0);
    for (const char* name : {"fifo.bmp", "fifo-link.bmp", "zero.bmp", "socket.bmp"}) {
        const QString path = dir.filePath(name);
        const std::string said = inChildProcess([&] { return failure(path); }, 5);
        // A socket cannot even be opened; the system says so its own way.
        const std::string why = std::string(name) == "socket.bmp" ? "No such device or address" : "not a regular file";
        EXPECT_EQ(said, "Cannot open file " + path.toStdString() + ": " + why) << name;
    }
    ::close(listening);
}

// The memory a load may take, from facts written by the test.
TEST(AvailableMemory, IsTheLeastOfFreeMemoryAndEveryLimit)
{
    QTemporaryDir dir;
    const auto put = [&](const QString& name, const QByteArray& text) {
        QDir().mkpath(QFileInfo(dir.filePath(name)).path());
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    const auto facts = [&](const QString& cgroupLine) {
        put("self_cgroup", cgroupLine.toUtf8());
        return platform::MemoryFacts{dir.filePath("meminfo").toStdString(), dir.filePath("self_cgroup").toStdString(),
                                     dir.filePath("cg").toStdString(), dir.filePath("statm").toStdString(), false};
    };
    constexpr std::uint64_t kB = 1024;
    put("meminfo", "MemTotal:       24000000 kB\nMemFree:         1000 kB\nMemAvailable:    8000000 kB\n");
    // No cgroup limit: the kernel's free memory.
    EXPECT_EQ(platform::AvailableMemory(facts("0::/")), 8000000 * kB);
    // A v2 limit, in the process's own group or one above it.
    put("cg/box/memory.max", "3000000000\n");
    put("cg/box/memory.current", "1000000000\n");
    put("cg/box/inner/memory.max", "max\n");
    EXPECT_EQ(platform::AvailableMemory(facts("0::/box/inner\n")), std::uint64_t{2000000000});
    // Over the limit already: nothing.
    put("cg/box/memory.current", "3500000000\n");
    EXPECT_EQ(platform::AvailableMemory(facts("0::/box\n")), std::uint64_t{0});
    // The inactive file cache counted in the usage is room: the kernel
    // gives it back when memory is asked for.
    put("cg/box/memory.current", "2500000000\n");
    put("cg/box/memory.stat", "anon 400000000\nfile 2100000000\nactive_file 100000000\ninactive_file 2000000000\n");
    EXPECT_EQ(platform::AvailableMemory(facts("0::/box\n")), std::uint64_t{2500000000});
    // v1's memory controller, among other controllers, and its cache.
    put("cg/memory/job/memory.limit_in_bytes", "600000000\n");
    put("cg/memory/job/memory.usage_in_bytes", "300000000\n");
    put("cg/memory/job/memory.stat", "cache 250000000\ninactive_file 1\ntotal_inactive_file 200000000\n");
    EXPECT_EQ(platform::AvailableMemory(facts("5:cpu:/x\n4:memory:/job\n")), std::uint64_t{500000000});
    // A hybrid layout: the v2 hierarchy under "unified".
    put("cg/unified/lab/cgroup.procs", "1\n");
    put("cg/unified/lab/memory.max", "900000000\n");
    put("cg/unified/lab/memory.current", "100000000\n");
    EXPECT_EQ(platform::AvailableMemory(facts("1:name=systemd:/lab\n0::/lab\n")), std::uint64_t{800000000});
    // Nothing readable at all.
    put("meminfo", "");
    EXPECT_FALSE(platform::AvailableMemory(facts("")).has_value());
}

// A few hundred bytes of RLE claiming a picture larger than the process may
// take are refused before anything is allocated; a picture that fits loads,
// however small its file. Run in a child process whose address space the
// test limits.
TEST_F(PictureLoaderTest, RefusesAPictureThatWouldNotFitInTheMemoryLeft)
{
    const auto rleClaiming = [](std::int32_t width, std::int32_t height) {
        BmpFields s;
        s.width = width;
        s.height = height;
        s.bitCount = 8;
        s.compression = 1;
        s.palette = {0x000000, 0xFFFFFF};
        s.pixelData = {0, 1}; // the end of the picture at once: every pixel black
        return buildBmp(s);
    };
    const QString huge = write("huge.bmp", rleClaiming(40000, 40000)); // 1.6 GB decoded
    const QString fits = write("fits.bmp", rleClaiming(4000, 3000));   // 12 MB decoded
    const std::string said = inChildProcess(
        [&] {
            // Room for 1 GiB more than the process holds now.
            std::ifstream statm("/proc/self/statm");
            std::uint64_t pages = 0;
            statm >> pages;
            const rlimit limit{pages * std::uint64_t(::sysconf(_SC_PAGESIZE)) + (std::uint64_t{1} << 30), RLIM_INFINITY};
            if (::setrlimit(RLIMIT_AS, &limit) != 0)
                return std::string("no limit");
            // The refusal comes from the memory left, not from a failed mapping.
            const bool counted = platform::AvailableMemory().value_or(0) <= (std::uint64_t{1} << 30);
            return failure(huge) + "|" + failure(fits) + (counted ? "|counted" : "|not counted");
        },
        30);
    EXPECT_EQ(said, "Bitmap image is too large to open (40000 x 40000 pixels)|loaded|counted");
}

// Loads `path` in a child process whose address space leaves `room` bytes
// more than it holds: what the load said, "loaded", or the raw error that
// escaped it.
std::string loadWithRoomFor(const QString& path, std::uint64_t room)
{
    return inChildProcess(
        [&] {
            std::ifstream statm("/proc/self/statm");
            std::uint64_t pages = 0;
            statm >> pages;
            const rlimit limit{pages * std::uint64_t(::sysconf(_SC_PAGESIZE)) + room, RLIM_INFINITY};
            if (::setrlimit(RLIMIT_AS, &limit) != 0)
                return std::string("no limit");
            try {
                platform::LoadPicture(path);
                return std::string("loaded");
            } catch (const platform::PictureError& error) {
                return std::string(error.what());
            } catch (const std::exception& error) {
                return std::string("raw error: ") + error.what();
            }
        },
        30);
}

// Under an address-space limit that leaves room for the pixels but not for
// a second thread's stack, a large picture still loads, on one thread.
TEST_F(PictureLoaderTest, LoadsOnOneThreadWhereASecondCannotBeMade)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs an unlimited address space";
#endif
    BmpFields s;
    s.width = 3001;
    s.height = 4000; // 24-bit, 36 MB decoded: two threads were it allowed
    s.pixelData.assign((std::size_t(s.width) * 3 + 3) / 4 * 4 * std::size_t(s.height), 0x40);
    const QString path = write("large.bmp", buildBmp(s));
    // The pixels and 4 MiB more: a thread's stack takes 8 MiB.
    const std::string said = loadWithRoomFor(path, std::uint64_t(9004) * 4000 + (std::uint64_t{4} << 20));
    EXPECT_EQ(said, "loaded");
}

TEST(PixelMemory, NoRoomLeftFitsNothing)
{
    EXPECT_FALSE(platform::FitsInMemory(1, std::uint64_t{0}));
    EXPECT_FALSE(platform::FitsInMemory(std::uint64_t{64} << 30, std::uint64_t{0}));
    EXPECT_FALSE(platform::FitsInMemory(5000, std::uint64_t{4096}));
    EXPECT_TRUE(platform::FitsInMemory(4096, std::uint64_t{4096}));
    // Unknown room: half the machine's memory is the bound.
    EXPECT_TRUE(platform::FitsInMemory(1 << 20, std::nullopt));
    EXPECT_FALSE(platform::FitsInMemory(std::uint64_t{1} << 50, std::nullopt));
}

TEST(PixelMemory, RefusesMoreThanTheMachineCouldHold)
{
    EXPECT_EQ(platform::allocatePixelMemory(std::uint64_t{1} << 50), nullptr);
    EXPECT_EQ(platform::allocatePixelMemory(0), nullptr);
    const std::uint64_t bytes = 3 * 1024 * 1024 + 12;
    std::uint32_t* pixels = platform::allocatePixelMemory(bytes);
    ASSERT_NE(pixels, nullptr);
    pixels[0] = 1;
    pixels[bytes / 4 - 1] = 2;
    platform::freePixelMemory(pixels, bytes);
}

} // namespace

namespace {

// A version 5 bitmap with a colour space and, after the pixels, profile bytes.
std::vector<std::uint8_t> withColourSpace(const BmpFields& s, std::uint32_t csType, const QByteArray& profile)
{
    return testing_bmp::withColourSpace(s, csType, profile.toStdString());
}

constexpr std::uint32_t kEmbedded = 0x4D424544; // 'MBED'
constexpr std::uint32_t kLinked = 0x4C494E4B;   // 'LINK'
constexpr std::uint32_t kSrgb = 0x73524742;     // 'sRGB'

} // namespace

// An embedded profile converts the colours to sRGB, at every depth; a
// broken one, a linked one (never opened) and a named colour space leave
// them as stored.
TEST_F(PictureLoaderTest, AppliesAnEmbeddedColourProfileOnly)
{
    const QColorSpace adobe(QColorSpace::AdobeRgb);
    const QByteArray adobeProfile = adobe.iccProfile();
    ASSERT_FALSE(adobeProfile.isEmpty());
    const QRgb stored = qRgb(200, 100, 50);
    const QRgb converted = adobe.transformationToColorSpace(QColorSpace::SRgb).map(stored);
    ASSERT_NE(converted, stored);

    BmpFields rgb;
    rgb.width = 1;
    rgb.height = 1;
    rgb.pixelData = {50, 100, 200, 0};
    BmpFields indexed = rgb;
    indexed.bitCount = 8;
    indexed.palette = {0x000000, 0xC86432};
    indexed.colorsUsed = 2;
    indexed.pixelData = {1, 0, 0, 0};

    const QString profileFile = dir.filePath("adobe.icc");
    QFile saved(profileFile);
    ASSERT_TRUE(saved.open(QIODevice::WriteOnly));
    saved.write(adobeProfile);
    saved.close();

    struct Case {
        const char* what;
        std::uint32_t csType;
        QByteArray profile;
        QRgb expected;
    };
    const QByteArray broken = QByteArray("acsp", 4).repeated(40);
    // A 24-bit picture with an embedded profile is widened to 32 bits, which
    // Qt converts in place; without one it keeps its own bytes.
    for (const auto& [name, fields, format] : {std::tuple{"24-bit", rgb, QImage::Format_BGR888},
                                               std::tuple{"8-bit", indexed, QImage::Format_Indexed8}}) {
        for (const Case& c : {Case{"embedded", kEmbedded, adobeProfile, converted},
                              Case{"broken", kEmbedded, broken, stored},
                              Case{"linked", kLinked, QFile::encodeName(profileFile) + '\0', stored},
                              Case{"sRGB", kSrgb, adobeProfile, stored}}) {
            SCOPED_TRACE(std::string(name) + ", " + c.what);
            const QImage picture = platform::LoadPicture(write("profile.bmp", withColourSpace(fields, c.csType, c.profile)));
            ASSERT_EQ(picture.size(), QSize(1, 1));
            const bool widened = format == QImage::Format_BGR888 && c.csType == kEmbedded;
            EXPECT_EQ(picture.format(), widened ? QImage::Format_RGB32 : format);
            EXPECT_EQ(picture.pixel(0, 0), c.expected);
        }
    }
}

namespace {

// An embedded profile's bytes count in the room a load needs: where the
// pixels fit but the profile does not, the picture is refused as too large
// instead of failing (or, in a container, getting the program killed)
// while the profile is read. Run in a child process whose address space
// the test limits.
TEST_F(PictureLoaderTest, CountsAnEmbeddedProfileInTheRoomItNeeds)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs an unlimited address space";
#endif
    BmpFields s;
    s.width = 2;
    s.height = 2;
    s.pixelData.assign(16, 0x40);
    const QByteArray profile(12 << 20, '\0'); // no profile Qt can read, but its bytes are read
    const QString path = write("profiled.bmp", withColourSpace(s, kEmbedded, profile));
    const std::string said = loadWithRoomFor(path, std::uint64_t{6} << 20);
    EXPECT_EQ(said, "Bitmap image is too large to open (2 x 2 pixels)");
    // With the room, it loads (the profile unreadable, the colours as stored).
    EXPECT_EQ(failure(path), "loaded");
}

} // namespace

namespace {

// A JPEG whose EXIF data states `orientation`: an APP1 segment after the
// start of the image.
std::vector<std::uint8_t> jpegTurned(const QImage& picture, int orientation)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(picture.save(&buffer, "JPEG", 95));
    // "Exif\0\0", a little-endian TIFF header, one directory of one entry.
    QByteArray exif("Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0", 24);
    exif += char(orientation);
    exif += QByteArray(7, '\0');
    const int length = int(exif.size()) + 2;
    const QByteArray segment = QByteArray("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xFF) + exif;
    jpeg.insert(2, segment);
    return std::vector<std::uint8_t>(jpeg.begin(), jpeg.end());
}

} // namespace

// Each EXIF orientation turns and mirrors the picture as Qt's own reader
// does it: four blocks of colour land where they should.
TEST_F(PictureLoaderTest, TurnsAJpegAsItsExifOrientationSays)
{
    QImage picture(64, 32, QImage::Format_RGB32);
    const QRgb colours[4] = {qRgb(250, 20, 20), qRgb(20, 250, 20), qRgb(20, 20, 250), qRgb(240, 240, 30)};
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, colours[(y / 16) * 2 + x / 32]);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const QString path = write(QString("turned-%1.jpg").arg(orientation), jpegTurned(picture, orientation));
        const QImage ours = platform::LoadPicture(path);
        QImageReader reader(path);
        reader.setAutoTransform(true);
        const QImage qt = reader.read();
        ASSERT_EQ(ours.size(), qt.size());
        EXPECT_EQ(ours.size(), orientation >= 5 ? QSize(32, 64) : QSize(64, 32));
        for (const QPoint at : {QPoint(ours.width() / 4, ours.height() / 4), QPoint(ours.width() * 3 / 4, ours.height() / 4),
                                QPoint(ours.width() / 4, ours.height() * 3 / 4),
                                QPoint(ours.width() * 3 / 4, ours.height() * 3 / 4)}) {
            const QRgb a = ours.pixel(at), b = qt.pixel(at);
            EXPECT_LE(std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)), 12)
                << at.x() << "," << at.y();
        }
    }
}
