// How stored (native) names are shown: valid UTF-8 as it reads, every byte
// that is not part of a valid sequence as \xNN.

#include "files/native_path.h"

#include <gtest/gtest.h>

namespace {

TEST(NativePath, ShowsValidUtf8AsItReadsAndOtherBytesEscaped)
{
    struct Case {
        QByteArray native;
        QString shown;
    };
    for (const Case& c : {
             Case{"photo 001.bmp", QStringLiteral("photo 001.bmp")},
             Case{"\xC3\xA9t\xC3\xA9.bmp", QStringLiteral("\u00E9t\u00E9.bmp")},
             Case{"\xE6\x97\xA5\xE6\x9C\xAC.bmp", QStringLiteral("\u65E5\u672C.bmp")},
             Case{"a\xFF" "b.bmp", QStringLiteral("a\\xFFb.bmp")},
             Case{"\xFF", QStringLiteral("\\xFF")},
             Case{"end\xC3", QStringLiteral("end\\xC3")},                 // cut short
             Case{"\xC0\xAF.bmp", QStringLiteral("\\xC0\\xAF.bmp")},      // overlong
             Case{"\xE6\x97\xA5\xFE\xE6\x9C\xAC", QStringLiteral("\u65E5\\xFE\u672C")},
         }) {
        EXPECT_EQ(platform::ShownName(c.native), c.shown) << c.native.toHex().constData();
    }
}

} // namespace
