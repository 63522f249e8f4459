// Writes the pictures the command-line test measures into a folder: a
// grating and a mesh drawn with the exact grating equation (8-bit grey
// bitmaps), a photo without spots, a damaged bitmap, and a grating under a
// name that is not UTF-8. Prints each good photo's true spacings. With a
// count, that many small photos instead (gratings, meshes, fringes and
// specks by turns), for measuring many at once.
//   make_pattern_photos FOLDER [COUNT]

#include "synthetic_hardships.h"
#include "synthetic_patterns.h"
#include "synthetic_picture.h"

#include <QFile>
#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

bool write(const logic::IntensityGrid& grid, const QByteArray& path)
{
    return synthetic::GreyPicture(grid).save(QFile::decodeName(path), "BMP");
}

int many(const QByteArray& folder, int count)
{
    std::mt19937 random(37);
    for (int i = 0; i < count; ++i) {
        synthetic::Scene scene;
        if (i % 4 < 2) {
            synthetic::PatternPlan plan;
            plan.width = plan.height = 320;
            plan.spacing1 = 60 + i % 7;
            plan.spacing2 = i % 4 == 1 ? 70 : 0;
            plan.rotation = i % 11;
            plan.orders = 2;
            scene = synthetic::MakePatternPhoto(plan, random).scene;
        } else {
            synthetic::NoLatticePlan plan;
            plan.kind = i % 4 == 2 ? synthetic::NoLattice::SingleSlit : synthetic::NoLattice::Specks;
            plan.width = plan.height = 320;
            plan.fringe = 15 + i % 9;
            plan.specks = 5 + i % 40;
            scene = synthetic::NoLatticeScene(plan, random);
        }
        char name[32];
        std::snprintf(name, sizeof name, "many-%04d.bmp", i);
        if (!write(synthetic::Render(scene, random), folder + name)) {
            std::fprintf(stderr, "make_pattern_photos: cannot write into %s\n", folder.constData());
            return 1;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: make_pattern_photos FOLDER [COUNT]\n");
        return 2;
    }
    if (argc == 3)
        return many(QByteArray(argv[1]) + "/", std::atoi(argv[2]));
    const QByteArray folder = QByteArray(argv[1]) + "/";
    std::mt19937 random(31);

    synthetic::PatternPlan grating;
    grating.width = 1600;
    grating.height = 240;
    grating.spacing1 = 180;
    grating.rotation = -1;
    const synthetic::PatternPhoto g = synthetic::MakePatternPhoto(grating, random);
    synthetic::PatternPlan mesh;
    mesh.width = mesh.height = 1000;
    mesh.spacing1 = 200;
    mesh.spacing2 = 150;
    mesh.orders = 2;
    const synthetic::PatternPhoto m = synthetic::MakePatternPhoto(mesh, random);
    synthetic::Scene empty;
    empty.width = 400;
    empty.height = 300;

    bool ok = write(synthetic::Render(g.scene, random), folder + "grating.bmp") &&
              write(synthetic::Render(m.scene, random), folder + "mesh, 2-D.bmp") &&
              write(synthetic::Render(empty, random), folder + "empty.bmp") &&
              write(synthetic::Render(g.scene, random), folder + "odd.bmp") &&
              // Qt would turn the odd byte into another character: renamed by its bytes.
              std::rename(folder + "odd.bmp", folder + "r\xe9seau.bmp") == 0;
    // The grating's bitmap cut short: damaged.
    QFile whole(QFile::decodeName(folder + "grating.bmp"));
    ok = ok && whole.open(QIODevice::ReadOnly);
    const QByteArray bytes = whole.readAll();
    QFile damaged(QFile::decodeName(folder + "damaged.bmp"));
    ok = ok && damaged.open(QIODevice::WriteOnly) && damaged.write(bytes.left(bytes.size() / 3)) > 0;
    if (!ok) {
        std::fprintf(stderr, "make_pattern_photos: cannot write into %s\n", argv[1]);
        return 1;
    }
    std::printf("grating %.9f\nmesh %.9f %.9f\n", g.spacing1, m.spacing1, m.spacing2);
    return 0;
}
