// Qt's own BMP writer, for the writers test:
//   qt_bmp_writer FORMAT IN.png OUT.bmp
// converts the picture to FORMAT (rgb32, argb32, indexed8 or mono) and
// saves it as a bitmap. Exits 0 when written, 2 otherwise.

#include <QImage>

#include <cstdio>
#include <map>
#include <string>

int main(int argc, char** argv)
{
    static const std::map<std::string, QImage::Format> formats = {{"rgb32", QImage::Format_RGB32},
                                                                  {"argb32", QImage::Format_ARGB32},
                                                                  {"indexed8", QImage::Format_Indexed8},
                                                                  {"mono", QImage::Format_Mono}};
    const auto found = argc == 4 ? formats.find(argv[1]) : formats.end();
    if (found == formats.end()) {
        std::fprintf(stderr, "usage: qt_bmp_writer rgb32|argb32|indexed8|mono IN.png OUT.bmp\n");
        return 2;
    }
    const QImage source(QString::fromLocal8Bit(argv[2]));
    if (source.isNull())
        return 2;
    return source.convertToFormat(found->second).save(QString::fromLocal8Bit(argv[3]), "BMP") ? 0 : 2;
}
