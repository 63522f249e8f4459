// Phone-like photos of a red laser on a screen: the light in the red
// channel, green and blue mostly noise and ambient light, saved as JPEG at
// qualities from 60 to 95 and read back. The red channel is measured and
// named; lattices are found, photos without one give none.

#include "logic/pattern_measurement.h"
#include "state/picture_intensities.h"
#include "synthetic_hardships.h"
#include "synthetic_patterns.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

namespace {

using namespace synthetic;

// The light in red over an ambient level; green and blue a little of it
// under far more noise, as a phone's sensor gives a red laser.
QImage redLaserPhoto(const logic::IntensityGrid& light, std::mt19937& random)
{
    // This noise, with a standard deviation of 9 levels, goes into green and blue only; red
    // carries the light cleanly.
    std::normal_distribution<double> noise(0, 9);
    QImage photo(light.width, light.height, QImage::Format_RGB32);
    // Rounds and clamps to 0..255, for example 270.4 gives 255 and -3.2 gives 0.
    auto level = [](double v) { return int(std::clamp(std::lround(v), 0L, 255L)); };
    for (int y = 0; y < light.height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(photo.scanLine(y));
        for (int x = 0; x < light.width; ++x) {
            const double l = light.at(x, y);
            // For light 200: red is 220, green about 66 and blue about 59, each of the last two
            // give or take the noise, so red is the channel that follows the pattern.
            row[x] = qRgb(level(l + 20), level(60 + 0.03 * l + noise(random)), level(55 + 0.02 * l + noise(random)));
        }
    }
    return photo;
}

// Encodes to JPEG in memory at `quality` and decodes it again, so the measurement sees the
// compression loss. The decoded picture is converted back to RGB32 whatever format the decoder
// chose.
QImage throughJpeg(const QImage& photo, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(photo.save(&buffer, "JPEG", quality));
    QImage back;
    EXPECT_TRUE(back.loadFromData(bytes, "JPEG"));
    return back.convertToFormat(QImage::Format_RGB32);
}

// Measures the whole picture with only the screen distance set, and hands back the name of the
// channel that the intensity grid was read from through `channel`.
logic::PatternMeasurement measure(const QImage& photo, std::string& channel)
{
    const logic::IntensityGrid grid = IntensitiesOf(photo, photo.rect());
    channel = grid.channel;
    logic::LatticeSetup setup;
    setup.screenDistance = kScreen;
    return logic::MeasurePattern(grid, setup);
}

// `name` also selects the mesh-specific checks and `lattice` says whether a lattice must be found.
// `scene` builds the scene from the shared generator and, for lattice rows, fills the PatternPhoto
// with the true spacings and orders.
struct Row {
    std::string name;
    bool lattice;
    std::function<Scene(std::mt19937&, PatternPhoto&)> scene;
};

TEST(RealPhotos, ARedLaserInColourAndJpeg)
{
    PatternPlan grating;
    grating.width = 800;
    grating.height = 240;
    grating.spacing1 = 90;
    grating.orders = 4;
    PatternPlan mesh;
    mesh.width = mesh.height = 640;
    mesh.spacing1 = 110;
    mesh.spacing2 = 130;
    mesh.orders = 3;
    // The lattice rows capture their plans by value and assign the whole PatternPhoto to `p`
    // before returning its scene. The no-lattice rows leave `p` untouched.
    const std::vector<Row> rows{
        {"grating", true, [=](std::mt19937& r, PatternPhoto& p) { return (p = MakePatternPhoto(grating, r)).scene; }},
        {"mesh", true, [=](std::mt19937& r, PatternPhoto& p) { return (p = MakePatternPhoto(mesh, r)).scene; }},
        {"single-slit fringes", false,
         [](std::mt19937& r, PatternPhoto&) {
             NoLatticePlan plan;
             plan.fringe = 25;
             return NoLatticeScene(plan, r);
         }},
        {"specks", false,
         [](std::mt19937& r, PatternPhoto&) {
             NoLatticePlan plan;
             plan.kind = NoLattice::Specks;
             plan.specks = 60;
             return NoLatticeScene(plan, r);
         }},
    };
    for (const Row& row : rows)
        for (int quality : {60, 75, 95}) {
            const std::string name = row.name + " at quality " + std::to_string(quality);
            // The seed is the hash of the case's name cut to 16 bits, so each case has its own
            // fixed stream. std::hash is implementation-defined, so the seeds can differ between
            // standard libraries.
            std::mt19937 random(std::hash<std::string>{}(name) & 0xffff);
            PatternPhoto truth;
            const Scene scene = row.scene(random, truth);
            std::string channel;
            // One generator feeds the scene, the rendering and the photo's noise in that order, so
            // reordering these calls changes every number drawn after them.
            const logic::PatternMeasurement m = measure(throughJpeg(redLaserPhoto(Render(scene, random), random), quality), channel);
            EXPECT_EQ(channel, "red") << name;
            if (!row.lattice) {
                // The streamed message is evaluated only when the expectation fails, that is, only
                // when a lattice was found, so the dereference has a value there.
                EXPECT_FALSE(m.search.lattice.has_value()) << name << ": " << m.search.lattice->spotsUsed << " spots";
                continue;
            }
            ASSERT_TRUE(m.search.lattice.has_value()) << name << ": " << m.search.reason;
            const logic::LatticeResult& l = *m.search.lattice;
            EXPECT_EQ(l.dimensions, row.name == "mesh" ? 2 : 1) << name;
            EXPECT_EQ(l.spotsUsed, truth.orders) << name;
            // For the mesh the larger of the two spacings is compared on both sides, so the check
            // does not depend on which axis the result lists first.
            const double got = row.name == "mesh" ? std::max(l.spacing, l.spacing2) : l.spacing;
            const double want = row.name == "mesh" ? std::max(truth.spacing1, truth.spacing2) : truth.spacing1;
            // A relative error under 300 parts per million, for example within about 0.039 pixels
            // for a spacing of 130.
            EXPECT_LT(std::fabs(got / want - 1), 300e-6) << name << ": " << got << " against " << want;
        }
}

// The same red laser kept at 16 bits a sample (a camera's raw frame or a
// 16-bit TIFF): its red channel is measured and named as at 8 bits, its
// saturation read in red alone; grey light stays the luminance.
TEST(RealPhotos, ARedLaserInSixteenBitColour)
{
    std::mt19937 random(16);
    PatternPlan plan;
    plan.width = 800;
    plan.height = 240;
    plan.spacing1 = 90;
    plan.orders = 4;
    const PatternPhoto truth = MakePatternPhoto(plan, random);
    const logic::IntensityGrid light = Render(truth.scene, random);
    // 257 maps 8-bit levels onto 16 bits (255 x 257 = 65535), so the noise and offsets match the
    // 8-bit photo above.
    std::normal_distribution<double> noise(0, 9 * 257);
    auto deep = [](double v) { return std::uint16_t(std::clamp(std::lround(v), 0L, 65535L)); };
    for (const bool red : {true, false}) {
        // RGBA64 holds four 16-bit samples a pixel in red, green, blue, alpha order, hence the
        // index x * 4.
        QImage photo(light.width, light.height, QImage::Format_RGBA64);
        for (int y = 0; y < light.height; ++y) {
            auto* row = reinterpret_cast<std::uint16_t*>(photo.scanLine(y));
            for (int x = 0; x < light.width; ++x) {
                const double l = 257 * light.at(x, y);
                std::uint16_t* p = row + std::size_t(x) * 4;
                p[0] = deep(l + 20 * 257);
                // Without red, green and blue copy the red sample, giving grey light, for which an
                // empty channel name is expected.
                p[1] = red ? deep(60 * 257 + 0.03 * l + noise(random)) : p[0];
                p[2] = red ? deep(55 * 257 + 0.02 * l + noise(random)) : p[0];
                p[3] = 65535;
            }
        }
        std::string channel;
        const logic::PatternMeasurement m = measure(photo, channel);
        EXPECT_EQ(channel, red ? "red" : "") << red;
        ASSERT_TRUE(m.search.lattice.has_value()) << red << ": " << m.search.reason;
        EXPECT_EQ(m.search.lattice->spotsUsed, truth.orders) << red;
        EXPECT_LT(std::fabs(m.search.lattice->spacing / truth.spacing1 - 1), 300e-6) << red;
    }
}

// Grey light in all three channels alike stays the luminance.
TEST(RealPhotos, WhiteLightIsMeasuredAsItsLuminance)
{
    std::mt19937 random(3);
    PatternPlan plan;
    plan.width = 600;
    plan.height = 200;
    plan.spacing1 = 100;
    plan.orders = 2;
    const logic::IntensityGrid light = Render(MakePatternPhoto(plan, random).scene, random);
    QImage photo(light.width, light.height, QImage::Format_RGB32);
    std::normal_distribution<double> tint(0, 2);
    for (int y = 0; y < light.height; ++y)
        for (int x = 0; x < light.width; ++x) {
            const int v = int(std::clamp(std::lround(light.at(x, y)), 0L, 255L));
            // Green alone is shifted by noise with a standard deviation of 2; red and blue stay
            // equal, and the tint is too slight to name a channel.
            photo.setPixel(x, y, qRgb(v, std::clamp(v + int(tint(random)), 0, 255), v));
        }
    EXPECT_EQ(IntensitiesOf(photo, photo.rect()).channel, "");
}

} // namespace
