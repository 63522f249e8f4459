/*
 * Builds test scenes without a spot lattice and adds hardships to existing scenes. A Scene's
 * background is a function of pixel position. NoLatticeScene sets it to a slit, ring, speckle or
 * texture pattern, or places specks as spots. AddHardship wraps the previous background in a new
 * function that adds to it, so hardships stack in the order they are applied. Random fields are
 * drawn once and held by shared_ptr, so all copies of a background function share one field.
 * NameOf turns both enums into readable labels.
 */
#include "synthetic_hardships.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace synthetic {

namespace {

// A random field of correlation length `length` px, mean 0, deviation 1.
std::shared_ptr<std::vector<float>> smoothNoise(int width, int height, double length, std::mt19937& random)
{
    std::normal_distribution<float> gauss(0, 1);
    std::vector<float> field(std::size_t(width) * std::size_t(height));
    for (float& v : field)
        v = gauss(random);
    // A box blur three times over is near enough a Gaussian.
    const int r = std::max(1, int(std::lround(length)));
    std::vector<float> line;
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < height; ++y) {
            // The row is copied first, so each sum reads unblurred values while results are
            // written back into field.
            line.assign(field.begin() + std::ptrdiff_t(y) * width, field.begin() + std::ptrdiff_t(y + 1) * width);
            for (int x = 0; x < width; ++x) {
                double sum = 0;
                int n = 0;
                // Near an edge the box is cut to the pixels inside, and n counts only those.
                for (int k = std::max(0, x - r); k <= std::min(width - 1, x + r); ++k, ++n)
                    sum += line[std::size_t(k)];
                field[std::size_t(y) * std::size_t(width) + std::size_t(x)] = float(sum / n);
            }
        }
        for (int x = 0; x < width; ++x) {
            // Columns are blurred the same way, through the same buffer resized to a column's
            // length.
            line.resize(std::size_t(height));
            for (int y = 0; y < height; ++y)
                line[std::size_t(y)] = field[std::size_t(y) * std::size_t(width) + std::size_t(x)];
            for (int y = 0; y < height; ++y) {
                double sum = 0;
                int n = 0;
                for (int k = std::max(0, y - r); k <= std::min(height - 1, y + r); ++k, ++n)
                    sum += line[std::size_t(k)];
                field[std::size_t(y) * std::size_t(width) + std::size_t(x)] = float(sum / n);
            }
        }
    }
    double sum = 0, squares = 0;
    for (float v : field) {
        sum += v;
        squares += double(v) * v;
    }
    const double mean = sum / double(field.size());
    // The floor of 1e-12 keeps a constant field from causing a division by zero.
    const double deviation = std::sqrt(std::max(1e-12, squares / double(field.size()) - mean * mean));
    for (float& v : field)
        v = float((v - mean) / deviation);
    return std::make_shared<std::vector<float>>(std::move(field));
}

// Laser speckle: the intensity of a smoothed random complex field,
// exponentially distributed with mean 1.
std::shared_ptr<std::vector<float>> speckle(int width, int height, double grain, std::mt19937& random)
{
    const auto re = smoothNoise(width, height, grain, random), im = smoothNoise(width, height, grain, random);
    for (std::size_t i = 0; i < re->size(); ++i)
        (*re)[i] = 0.5f * ((*re)[i] * (*re)[i] + (*im)[i] * (*im)[i]);
    return re;
}

double sinc(double x)
{
    return std::fabs(x) < 1e-9 ? 1 : std::sin(x) / x;
}

} // namespace

std::string NameOf(NoLattice kind)
{
    switch (kind) {
    case NoLattice::SingleSlit: return "single-slit fringes";
    case NoLattice::DoubleSlit: return "double-slit fringes";
    case NoLattice::AiryRings: return "Airy rings";
    case NoLattice::Specks: return "specks on a dark screen";
    case NoLattice::Speckle: return "laser speckle";
    case NoLattice::PaperTexture: return "paper texture";
    }
    // Reached only for a value outside the named cases, which then gets an empty label.
    return {};
}

std::string NameOf(Hardship hardship)
{
    switch (hardship) {
    case Hardship::Texture: return "paper texture";
    case Hardship::Speckle: return "speckle";
    case Hardship::AmbientGradient: return "ambient light and a gradient";
    case Hardship::BloomAndStreaks: return "bloomed zero order, streaks";
    case Hardship::Specks: return "specks and dust";
    case Hardship::HotPixels: return "hot pixels";
    }
    return {};
}

Scene NoLatticeScene(const NoLatticePlan& plan, std::mt19937& random)
{
    Scene scene;
    scene.width = plan.width;
    scene.height = plan.height;
    scene.noiseLevel = 2;
    std::uniform_real_distribution<double> jitter(-0.5, 0.5);
    // The pattern's centre is the scene's middle, moved by up to half a pixel each way.
    const double cx = plan.width / 2.0 + jitter(random), cy = plan.height / 2.0 + jitter(random);
    const double c = std::cos(plan.tilt * M_PI / 180), s = std::sin(plan.tilt * M_PI / 180);
    const double top = 6 * kTop; // the central fringe saturates as on a real photo
    switch (plan.kind) {
    case NoLattice::SingleSlit:
    case NoLattice::DoubleSlit: {
        const bool two = plan.kind == NoLattice::DoubleSlit;
        // Two slits: fringes `fringe` apart under a single slit's envelope
        // five fringes wide; the beam some 30 px high across them.
        const double envelope = two ? 5 * plan.fringe : plan.fringe;
        scene.background = [=](int x, int y) {
            // along runs across the fringes at angle tilt, and across runs along them. The beam's
            // height is a Gaussian of deviation 30 px in across.
            const double along = (x - cx) * c + (y - cy) * s, across = -(x - cx) * s + (y - cy) * c;
            const double u = M_PI * along / envelope;
            double light = sinc(u) * sinc(u);
            if (two) {
                const double f = std::cos(M_PI * along / plan.fringe);
                light *= f * f;
            }
            return 15 + top * light * std::exp(-across * across / (2 * 30.0 * 30.0));
        };
        break;
    }
    case NoLattice::AiryRings:
        scene.background = [=](int x, int y) {
            const double r = std::hypot(x - cx, y - cy) * 3.8317 / plan.fringe;
            // 2 J1(r) / r tends to 1 as r goes to 0, so 1 is set there directly to avoid 0/0.
            const double a = r < 1e-9 ? 1 : 2 * std::cyl_bessel_j(1.0, r) / r;
            return 15 + 40 * top * a * a;
        };
        break;
    case NoLattice::Specks: {
        // Specks lie at least 4 px inside every edge, on a flat dark background of level 8.
        scene.background = [](int, int) { return 8.0; };
        std::uniform_real_distribution<double> across(4, plan.width - 5), down(4, plan.height - 5);
        std::uniform_real_distribution<double> size(0.7, 3), height(20, 250);
        for (int i = 0; i < plan.specks; ++i) {
            Spot speck;
            speck.x = across(random);
            speck.y = down(random);
            speck.sigmaX = speck.sigmaY = size(random);
            speck.amplitude = height(random);
            scene.spots.push_back(speck);
        }
        break;
    }
    case NoLattice::Speckle:
    case NoLattice::PaperTexture: {
        const bool laser = plan.kind == NoLattice::Speckle;
        // Laser speckle has grains of 2.5 px, and paper texture has a correlation length of 1.5
        // px. The lambda indexes the field row by row, so x and y must lie inside the scene.
        const auto field = laser ? speckle(plan.width, plan.height, 2.5, random) : smoothNoise(plan.width, plan.height, 1.5, random);
        const int w = plan.width;
        scene.background = [=](int x, int y) {
            const double v = (*field)[std::size_t(y) * std::size_t(w) + std::size_t(x)];
            return laser ? 10 + 60 * v : 90 + 12 * v;
        };
        // An optional bright spot of 10 kTop with sigma 6 at the pattern's centre.
        if (plan.brightCentre) {
            Spot centre;
            centre.x = cx;
            centre.y = cy;
            centre.sigmaX = centre.sigmaY = 6;
            centre.amplitude = 10 * kTop;
            scene.spots.push_back(centre);
        }
        break;
    }
    }
    return scene;
}

void AddHardship(Scene& scene, Hardship hardship, std::mt19937& random)
{
    // The zero order is the brightest spot.
    const auto zero = std::max_element(scene.spots.begin(), scene.spots.end(),
                                       [](const Spot& a, const Spot& b) { return a.amplitude < b.amplitude; });
    // With no spots, hardships centre on the middle of the scene. Among equal amplitudes,
    // max_element returns the first.
    const double cx = zero == scene.spots.end() ? scene.width / 2.0 : zero->x;
    const double cy = zero == scene.spots.end() ? scene.height / 2.0 : zero->y;
    // A copy of the current background. Each new lambda calls this copy; capturing
    // scene.background by reference would make the lambda call itself.
    const auto before = scene.background;
    const int w = scene.width, h = scene.height;
    switch (hardship) {
    case Hardship::Texture: {
        const auto field = smoothNoise(w, h, 1.5, random);
        scene.background = [=](int x, int y) { return before(x, y) + 40 + 5 * (*field)[std::size_t(y) * std::size_t(w) + std::size_t(x)]; };
        break;
    }
    case Hardship::Speckle: {
        const auto field = speckle(w, h, 2.5, random);
        scene.background = [=](int x, int y) { return before(x, y) + 12 * (*field)[std::size_t(y) * std::size_t(w) + std::size_t(x)]; };
        break;
    }
    case Hardship::AmbientGradient:
        // Adds 50, plus a ramp from 0 to 40 across x, minus up to 25 down y.
        scene.background = [=](int x, int y) { return before(x, y) + 50 + 40.0 * x / w - 25.0 * y / h; };
        break;
    case Hardship::BloomAndStreaks: {
        if (zero != scene.spots.end()) {
            // The zero order is enlarged before push_back, because push_back may reallocate spots
            // and invalidate zero. cx and cy were already read above.
            zero->amplitude *= 4;
            zero->sigmaX *= 2;
            zero->sigmaY *= 2;
        }
        scene.spots.push_back(HaloAround(cx, cy));
        // The sensor's smear along the rows and columns through it.
        scene.background = [=](int x, int y) {
            const double dx = x - cx, dy = y - cy;
            // Each streak follows a row or column through the centre: a Gaussian of deviation 1 px
            // across it, fading exponentially over 150 px along it, starting at 50 levels.
            const double streak = 50 * (std::exp(-dy * dy / 2) * std::exp(-std::fabs(dx) / 150) +
                                        std::exp(-dx * dx / 2) * std::exp(-std::fabs(dy) / 150));
            return before(x, y) + streak;
        };
        break;
    }
    case Hardship::Specks: {
        // 25 small, dim specks with sigma from 0.7 to 1.6 and heights from 20 to 80 levels.
        std::uniform_real_distribution<double> across(4, w - 5), down(4, h - 5), size(0.7, 1.6), height(20, 80);
        for (int i = 0; i < 25; ++i) {
            Spot speck;
            speck.x = across(random);
            speck.y = down(random);
            speck.sigmaX = speck.sigmaY = size(random);
            speck.amplitude = height(random);
            scene.spots.push_back(speck);
        }
        break;
    }
    case Hardship::HotPixels: {
        std::uniform_int_distribution<int> across(0, w - 1), down(0, h - 1);
        auto hot = std::make_shared<std::vector<std::size_t>>();
        // One hot pixel per 5000 pixels, by integer division: a 400 x 300 scene gets 24. Positions
        // may repeat.
        for (int i = 0; i < w * h / 5000; ++i)
            hot->push_back(std::size_t(down(random)) * std::size_t(w) + std::size_t(across(random)));
        // Sorted so the background can look up each pixel by binary search; repeated positions do
        // no harm.
        std::sort(hot->begin(), hot->end());
        scene.background = [=](int x, int y) {
            const std::size_t at = std::size_t(y) * std::size_t(w) + std::size_t(x);
            // A hot pixel adds 400 levels to whatever lies beneath it.
            return before(x, y) + (std::binary_search(hot->begin(), hot->end(), at) ? 400.0 : 0.0);
        };
        break;
    }
    }
}

} // namespace synthetic
