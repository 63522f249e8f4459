// Writes what calibrating a camera takes, photographed through one camera
// (1.5 % barrel at the frame's corner, pixels 1 % taller): ten photos of a
// 9 x 6 checkerboard of 20 mm squares across the frame (board01.png ...),
// a reference mesh (reference.png) and a sample mesh (sample.png), all
// 1600 x 1200 grey PNG, and a photo without a board (blank.png). Prints
// the reference's pitch and the sample's true spacings (micrometre).
//   make_board_photos FOLDER

#include "synthetic_boards.h"
#include "synthetic_patterns.h"
#include "synthetic_picture.h"

#include <QFile>
#include <QImage>

#include <cstdio>
#include <random>

namespace {

bool save(const synthetic::BoardPhoto& photo, const QString& path)
{
    QImage image(photo.width, photo.height, QImage::Format_Grayscale8);
    for (int y = 0; y < photo.height; ++y)
        std::copy_n(photo.pixels.begin() + std::ptrdiff_t(y) * photo.width, photo.width, image.scanLine(y));
    return image.save(path, "PNG");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_board_photos FOLDER\n");
        return 2;
    }
    const QString folder = QFile::decodeName(argv[1]);
    std::mt19937 random(17);
    synthetic::BoardPlan plan;
    plan.width = 1600;
    plan.height = 1200;
    plan.camera = synthetic::CameraOfFrame(plan.width, plan.height, -0.015, 1.01);
    int number = 0;
    for (const synthetic::BoardPose& pose : synthetic::PosesAcrossTheFrame(10, random))
        if (!save(synthetic::RenderBoard(plan, pose, random), folder + QString::asprintf("/board%02d.png", ++number)))
            return 1;
    synthetic::BoardPhoto blank;
    blank.width = plan.width;
    blank.height = plan.height;
    blank.pixels.assign(std::size_t(plan.width) * std::size_t(plan.height), 128);
    if (!save(blank, folder + "/blank.png"))
        return 1;
    auto mesh = [&](double s1, double s2, int orders) {
        synthetic::PatternPlan p;
        p.width = plan.width;
        p.height = plan.height;
        p.spacing1 = s1;
        p.spacing2 = s2;
        p.orders = orders;
        p.camera = plan.camera;
        return synthetic::MakePatternPhoto(p, random);
    };
    const synthetic::PatternPhoto reference = mesh(150, 140, 4), sample = mesh(120, 128, 5);
    if (!synthetic::GreyPicture(synthetic::Render(reference.scene, random)).save(folder + "/reference.png", "PNG") ||
        !synthetic::GreyPicture(synthetic::Render(sample.scene, random)).save(folder + "/sample.png", "PNG"))
        return 1;
    std::printf("reference %.17g\nsample %.17g %.17g\n", std::max(reference.spacing1, reference.spacing2),
                sample.spacing1, sample.spacing2);
    return 0;
}
