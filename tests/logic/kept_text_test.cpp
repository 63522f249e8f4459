// Texts in the kept files read back exactly: the escaping itself over
// texts of every kind, then the same texts as a calibration's name, date
// and method (no line of the calibrations file comes from a text) and as
// a journal row's names and texts; a newer version's keys survive.

#include "logic/calibration.h"
#include "logic/kept_text.h"
#include "logic/result_row.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <string>
#include <vector>

namespace {

// Texts that break a line-based file unless escaped, or that an editor or
// trimming would change.
std::vector<std::string> awkwardTexts()
{
    std::vector<std::string> texts = {
        "plain",
        "ref.bmp\n[evil]\nwavelength_um = 1\nscreen_distance_px = 1",
        "a\rb\tc\\d\\x41\\n",
        std::string("nul\0inside", 10),
        "\x1b[31mred\x7f",
        "r\xe9seau \xff\xfe",
        "\xEF\xBB\xBF" "lab with a byte order mark",
        "mid\xEF\xBB\xBF" "dle",
        " leading and trailing ",
        "\xC0\xAF overlong, \xED\xA0\x80 surrogate, \xF4\x90\x80\x80 beyond, \xE2\x82 cut",
        "\xC3\xBC \xE2\x82\xAC \xF0\x9F\x98\x80 \xC2\xB1 0.01 micrometer",
        "=",
        "# not a comment",
    };
    std::string everyByte;
    for (int byte = 0; byte < 256; ++byte)
        everyByte += char(byte);
    texts.push_back(everyByte);
    return texts;
}

// No control character and no byte order mark, and escapes of its own.
bool readableLine(const std::string& kept)
{
    for (const char c : kept)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    return kept.find("\xEF\xBB\xBF") == std::string::npos && logic::TextFromKept(kept).has_value();
}

// Well-formed UTF-8, as the C library's converter reads it.
bool validUtf8(std::string text)
{
    const iconv_t converter = iconv_open("UTF-8", "UTF-8");
    std::string out(text.size() * 4 + 4, '\0');
    char* in = text.data();
    char* to = out.data();
    std::size_t inLeft = text.size(), outLeft = out.size();
    const bool valid = iconv(converter, &in, &inLeft, &to, &outLeft) != std::size_t(-1) && inLeft == 0;
    iconv_close(converter);
    return valid;
}

TEST(KeptText, EveryTextReadsBackExactlyAsOneReadableLine)
{
    for (const std::string& text : awkwardTexts()) {
        const std::string kept = logic::KeptText(text);
        EXPECT_EQ(logic::TextFromKept(kept), text) << kept;
        EXPECT_TRUE(readableLine(kept)) << kept;
        EXPECT_TRUE(validUtf8(kept)) << kept;
        EXPECT_NE(kept.front(), ' ');
        EXPECT_NE(kept.back(), ' ');
    }
    EXPECT_EQ(logic::KeptText("r\xe9seau\n"), "r\\xE9seau\\n");
    EXPECT_EQ(logic::KeptText("\xC3\xBC"), "\xC3\xBC");
    EXPECT_EQ(logic::KeptText("\xEF\xBB\xBFx"), "\\xEF\\xBB\\xBFx");
    for (const char* unknown : {"\\q", "end\\", "\\x4", "\\xG0"})
        EXPECT_FALSE(logic::TextFromKept(unknown).has_value()) << unknown;
}

TEST(KeptText, CalibrationTextsReadBackAndInjectNothing)
{
    logic::CalibrationBook book;
    int n = 0;
    for (const std::string& text : awkwardTexts()) {
        logic::Calibration c;
        c.wavelength = 0.6328;
        c.screenDistance = 2000 + n;
        c.made = text;
        c.method = "fitted from " + text;
        // A name holds no line end or bracket (refused before), but any other byte.
        c.name = "set-up " + std::to_string(n++) + " ";
        for (const char byte : text)
            if (byte != '\n' && byte != '\r' && byte != '[' && byte != ']')
                c.name += byte;
        ASSERT_FALSE(logic::CalibrationProblem(c).has_value()) << c.name;
        book.calibrations.push_back(c);
    }
    book.chosen = book.calibrations.back().name;
    const std::string file = logic::FormatCalibrations(book);
    const logic::CalibrationBook read = logic::ParseCalibrations(file);
    ASSERT_EQ(read.calibrations.size(), book.calibrations.size());
    for (std::size_t i = 0; i < book.calibrations.size(); ++i)
        EXPECT_EQ(read.calibrations[i], book.calibrations[i]) << i;
    EXPECT_EQ(read.chosen, book.chosen);
    EXPECT_EQ(logic::FindCalibration(read, "evil"), nullptr);
    // Read as an editor saves it: a byte order mark before the first line.
    EXPECT_EQ(logic::ParseCalibrations("\xEF\xBB\xBF" + file).calibrations, read.calibrations);
}

TEST(KeptText, ANewerVersionsKeysSurvive)
{
    const std::string newer = "chosen = lab\n"
                              "display_unit = nm\n"
                              "[lab]\n"
                              "wavelength_um = 0.5321\n"
                              "screen_distance_px = 3012.25\n"
                              "temperature_C = 21.5 \\u00b0\n"
                              "method = typed\n"
                              "[other]\n"
                              "wavelength_um = 0.6328\n"
                              "screen_distance_px = 2000\n"
                              "lens = f/2.8 = fast\n";
    logic::CalibrationBook book = logic::ParseCalibrations(newer);
    ASSERT_EQ(book.calibrations.size(), 2u);
    EXPECT_EQ(book.chosen, "lab");
    // Another calibration added, "lab" edited, "other" left: every key stays with its own.
    logic::Calibration added = book.calibrations[1];
    added.name = "added";
    added.unknownLines.clear();
    logic::PutCalibration(book, added, "");
    logic::Calibration edited = book.calibrations[0];
    edited.unknownLines.clear();
    edited.screenDistance = 3100;
    logic::PutCalibration(book, edited, "lab");
    const logic::CalibrationBook read = logic::ParseCalibrations(logic::FormatCalibrations(book));
    EXPECT_EQ(read.unknownLines, std::vector<std::string>{"display_unit = nm"});
    ASSERT_NE(logic::FindCalibration(read, "lab"), nullptr);
    EXPECT_EQ(logic::FindCalibration(read, "lab")->unknownLines, std::vector<std::string>{"temperature_C = 21.5 \\u00b0"});
    EXPECT_EQ(logic::FindCalibration(read, "lab")->screenDistance, 3100);
    EXPECT_EQ(logic::FindCalibration(read, "other")->unknownLines, std::vector<std::string>{"lens = f/2.8 = fast"});
    EXPECT_TRUE(logic::FindCalibration(read, "added")->unknownLines.empty());
}

// The journal escapes its own separators (\\ \t \n \r) and keeps every
// other byte as it is: each text reads back exactly.
TEST(KeptText, JournalTextsReadBack)
{
    for (const std::string& text : awkwardTexts()) {
        logic::ResultRow row = logic::PointsRow(1, 2, 3, 4, 5.5, text, logic::DefaultCalibration());
        row.id = 7;
        row.folder = text;
        row.file = text;
        row.calibration = text;
        const std::string line = logic::JournalLine(row);
        EXPECT_EQ(line.find('\n'), std::string::npos);
        EXPECT_EQ(logic::ParseJournalLine(line), row);
    }
}

} // namespace
