// The helper of the writers test:
//   bmp_tool decode IN.bmp OUT.png         our loader's picture, alpha kept
//   bmp_tool qt-write FORMAT IN.png OUT.bmp Qt's own BMP writer, the picture
//                                          first converted to FORMAT (rgb32,
//                                          argb32, indexed8, mono)
// Exit codes: 0 done, 3 our loader refused the file (its message on
// stdout), 2 usage or a failure of the helper itself.

#include "picture_loader.h"

#include <QImage>

#include <cstdio>
#include <map>
#include <string>

namespace {

int decode(const char* in, const char* out)
{
    try {
        QImage picture = platform::LoadPicture(QString::fromLocal8Bit(in));
        picture = picture.convertToFormat(QImage::Format_ARGB32);
        return picture.save(QString::fromLocal8Bit(out), "PNG") ? 0 : 2;
    } catch (const platform::PictureError& error) {
        std::printf("%s\n", error.what());
        return 3;
    }
}

int qtWrite(const std::string& format, const char* in, const char* out)
{
    static const std::map<std::string, QImage::Format> formats = {{"rgb32", QImage::Format_RGB32},
                                                                  {"argb32", QImage::Format_ARGB32},
                                                                  {"indexed8", QImage::Format_Indexed8},
                                                                  {"mono", QImage::Format_Mono}};
    const auto found = formats.find(format);
    const QImage source(QString::fromLocal8Bit(in));
    if (found == formats.end() || source.isNull())
        return 2;
    return source.convertToFormat(found->second).save(QString::fromLocal8Bit(out), "BMP") ? 0 : 2;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string verb = argc > 1 ? argv[1] : "";
    if (verb == "decode" && argc == 4)
        return decode(argv[2], argv[3]);
    if (verb == "qt-write" && argc == 5)
        return qtWrite(argv[2], argv[3], argv[4]);
    std::fprintf(stderr, "usage: bmp_tool decode IN.bmp OUT.png | qt-write FORMAT IN.png OUT.bmp\n");
    return 2;
}
