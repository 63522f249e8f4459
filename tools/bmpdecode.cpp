// Loads a picture file through the program's own loader and reports it.
// Usage: bmpdecode FILE [OUT.png]
// Prints "WIDTH HEIGHT" on success (and writes OUT.png when asked); prints
// the loader's message on standard error and exits 1 on failure.

#include "picture/picture_file_loader.h"

#include <QGuiApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: bmpdecode FILE [OUT.png]\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    QImage picture;
    try {
        picture = platform::LoadPicture(path);
    } catch (const platform::PictureError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    std::printf("%d %d\n", picture.width(), picture.height());
    if (argc == 3 && !picture.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
