// Writes the fringe photos the command-line fringe test measures into a
// folder: single and double slits (8-bit bitmaps, a 16-bit PNG, a JPEG at
// quality 80), a hair, a flat photo and one of spots. Prints a line for
// each: its name, the true slit width and separation (micrometre, 0 for
// none) and the line across it X1,Y1,X2,Y2.
//   make_fringe_photos FOLDER

#include "synthetic_fringes.h"
#include "synthetic_hardships.h"
#include "synthetic_patterns.h"
#include "synthetic_picture.h"

#include <QFile>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

namespace {

QImage sixteenBit(const logic::IntensityGrid& grid)
{
    QImage picture(grid.width, grid.height, QImage::Format_Grayscale16);
    for (int y = 0; y < grid.height; ++y) {
        auto* row = reinterpret_cast<quint16*>(picture.scanLine(y));
        for (int x = 0; x < grid.width; ++x)
            row[x] = quint16(std::clamp(std::lround(grid.at(x, y)), 0L, 65535L));
    }
    return picture;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fringe_photos FOLDER\n");
        return 2;
    }
    const QString folder = QFile::decodeName(argv[1]) + "/";
    std::mt19937 random(35);
    bool ok = true;
    auto photo = [&](const char* name, const char* format, synthetic::FringePlan plan, int quality = -1) {
        const synthetic::FringePhoto p = synthetic::RenderFringes(plan, random);
        const QImage picture = plan.sixteenBit ? sixteenBit(p.grid) : synthetic::GreyPicture(p.grid);
        ok = picture.save(folder + name, format, quality) && ok;
        const synthetic::Segment s = synthetic::AcrossFringes(p, 450);
        std::printf("%s %.17g %.17g %.3f,%.3f,%.3f,%.3f\n", name, plan.slitWidth, plan.separation, s.x1, s.y1, s.x2,
                    s.y2);
    };
    // At the built-in screen distance, as the command line measures by default.
    synthetic::FringePlan single;
    single.slitWidth = 60;
    photo("single.bmp", "BMP", single);
    synthetic::FringePlan twin;
    twin.slitWidth = 15;
    twin.separation = 60;
    photo("double.bmp", "BMP", twin);
    synthetic::FringePlan deep = twin;
    deep.sixteenBit = true;
    deep.separation = 90;
    deep.slitWidth = 25;
    photo("double16.png", "PNG", deep);
    synthetic::FringePlan jpeg = single;
    jpeg.slitWidth = 40;
    photo("single.jpg", "JPEG", jpeg, 80);
    synthetic::FringePlan hair = single;
    hair.hair = true;
    hair.slitWidth = 70;
    photo("hair.bmp", "BMP", hair);
    synthetic::FringePlan flat = single;
    flat.amplitude = 0;
    photo("flat.bmp", "BMP", flat);

    synthetic::PatternPlan grating;
    grating.width = 1000;
    grating.height = 160;
    grating.spacing1 = 40;
    const synthetic::PatternPhoto g = synthetic::MakePatternPhoto(grating, random);
    ok = synthetic::GreyPicture(synthetic::Render(g.scene, random)).save(folder + "spots.bmp", "BMP") && ok;
    std::printf("spots.bmp 0 0 50,80,950,80\n");
    // Specks on a dark screen, some of which lie on a lattice by chance
    // (no line: no fringes to measure).
    for (const int count : {60, 140}) {
        synthetic::NoLatticePlan specks;
        specks.kind = synthetic::NoLattice::Specks;
        specks.specks = count;
        const std::string name = "specks-" + std::to_string(count) + ".bmp";
        ok = synthetic::GreyPicture(synthetic::Render(synthetic::NoLatticeScene(specks, random), random))
                 .save(folder + QString::fromStdString(name), "BMP") &&
             ok;
    }
    return ok ? 0 : 1;
}
