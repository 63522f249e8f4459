// Writes the benchmarks' synthetic mesh photo (some 200 spots, saturated
// zero order, noise) as an 8-bit grey bitmap, for runs of the whole
// program on a file.
//   write_mesh_photo WIDTH HEIGHT FILE [SEED]

#include "mesh_photo.h"
#include "synthetic_picture.h"

#include <QImage>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: write_mesh_photo WIDTH HEIGHT FILE [SEED]\n");
        return 2;
    }
    const int width = std::atoi(argv[1]), height = std::atoi(argv[2]);
    if (width < 100 || height < 100) {
        std::fprintf(stderr, "write_mesh_photo: a photo needs at least 100 x 100 pixels\n");
        return 2;
    }
    const unsigned seed = argc == 5 ? unsigned(std::strtoul(argv[4], nullptr, 10)) : 3u;
    const QImage picture = synthetic::GreyPicture(meshPhoto(width, height, std::min(width, height) / 15.0, seed));
    if (!picture.save(QString::fromLocal8Bit(argv[3]), "BMP")) {
        std::fprintf(stderr, "write_mesh_photo: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
