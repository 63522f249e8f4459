// The set-up model: a screen tilted about either axis, the zero order
// blocked, and a lens or pixels the model does not know, on rendered
// photos of gratings and meshes. The tilt is fitted with the lattice; a
// lens fault is flagged rather than measured confidently.

#include "logic/lattice_fit.h"
#include "logic/pattern_spots.h"
#include "synthetic_patterns.h"
#include "synthetic_spots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace synthetic;

struct SetupRow {
    std::string name;
    PatternPlan plan;
};

// Orders 150 px apart, out to the fifth or sixth, in under 2 megapixels.
PatternPlan grating(double tiltV = 0, double tiltH = 0, bool stop = false)
{
    PatternPlan p;
    p.width = 1900;
    p.height = 1000;
    p.spacing1 = 150;
    p.orders = 6;
    p.tiltVertical = tiltV;
    p.tiltHorizontal = tiltH;
    p.beamStop = stop;
    return p;
}

PatternPlan mesh(double tiltV = 0, double tiltH = 0, bool stop = false)
{
    PatternPlan p = grating(tiltV, tiltH, stop);
    p.width = p.height = 1400;
    p.spacing1 = 130;
    p.spacing2 = 150;
    p.orders = 5;
    return p;
}

// The set-ups the model knows: their spacings and tilts must come out.
std::vector<SetupRow> modelledSetups()
{
    return {
        {"1-D square to the beam", grating()},
        {"1-D tilted 2 degrees across the line", grating(2)},
        {"1-D tilted 5 degrees across the line", grating(5)},
        {"1-D tilted 10 degrees across the line", grating(10)},
        {"1-D tilted 5 degrees along the line", grating(0, 5)},
        {"1-D beam stopped", grating(0, 0, true)},
        {"1-D beam stopped, tilted 5 degrees", grating(5, 0, true)},
        {"2-D square to the beam", mesh()},
        {"2-D tilted 5 degrees about the vertical", mesh(5)},
        {"2-D tilted 5 degrees about the horizontal", mesh(0, 5)},
        {"2-D tilted 7 and 4 degrees", mesh(7, -4)},
        {"2-D tilted 10 and 10 degrees", mesh(10, 10)},
        {"2-D beam stopped", mesh(0, 0, true)},
        {"2-D beam stopped, tilted 5 and 5 degrees", mesh(5, 5, true)},
    };
}

int photosPerRow()
{
    const char* asked = std::getenv("VELTRASCOPE_SETUP_PHOTOS");
    return asked != nullptr && std::atoi(asked) > 0 ? std::atoi(asked) : 6;
}

struct Measured {
    bool found = false;
    std::vector<double> errors, pulls; // relative error and error / u of each spacing
    logic::LatticeResult lattice;
};

Measured measure(const PatternPlan& plan, std::mt19937& random)
{
    const PatternPhoto photo = MakePatternPhoto(plan, random);
    EXPECT_LE(double(plan.width) * plan.height, 2e6);
    const logic::IntensityGrid grid = Render(photo.scene, random);
    logic::LatticeSetup setup;
    setup.screenDistance = kScreen;
    const logic::LatticeSearch search = logic::FitLattice(logic::LatticePoints(logic::FindPatternSpots(grid)), setup);
    Measured m;
    const bool twoD = plan.spacing2 > 0;
    if (!search.lattice || search.lattice->dimensions != (twoD ? 2 : 1) || search.lattice->spotsUsed != photo.orders)
        return m;
    m.found = true;
    m.lattice = *search.lattice;
    std::vector<std::pair<double, double>> got{{m.lattice.spacing, m.lattice.uSpacing}};
    std::vector<double> truth{photo.spacing1};
    if (twoD) {
        got.push_back({m.lattice.spacing2, m.lattice.uSpacing2});
        truth.push_back(photo.spacing2);
        std::sort(got.begin(), got.end());
        std::sort(truth.begin(), truth.end());
    }
    for (std::size_t f = 0; f < got.size(); ++f) {
        m.errors.push_back(got[f].first / truth[f] - 1);
        m.pulls.push_back((got[f].first - truth[f]) / got[f].second);
    }
    return m;
}

double median(std::vector<double> values)
{
    for (double& v : values)
        v = std::fabs(v);
    std::sort(values.begin(), values.end());
    return values.empty() ? 1 : values[values.size() / 2];
}

TEST(Setup, TiltAndBeamStopTable)
{
    const int photos = photosPerRow();
    int covered = 0, values = 0, tilts = 0, tiltsWithin = 0;
    std::vector<double> allErrors;
    std::printf("%-44s %6s %10s %8s %14s %6s\n", "case", "found", "median", "pull", "tilt (fitted)", "flags");
    for (const SetupRow& row : modelledSetups()) {
        std::mt19937 random(std::hash<std::string>{}(row.name) & 0xffffff);
        std::vector<double> errors;
        double pulls = 0, tiltShown = 0;
        int found = 0, flagged = 0;
        for (int t = 0; t < photos; ++t) {
            const Measured m = measure(row.plan, random);
            if (!m.found)
                continue;
            ++found;
            const logic::LatticeResult& l = m.lattice;
            EXPECT_EQ(l.zeroOrderSeen, !row.plan.beamStop) << row.name;
            flagged += l.flag.empty() ? 0 : 1;
            for (std::size_t f = 0; f < m.errors.size(); ++f) {
                errors.push_back(m.errors[f]);
                pulls += m.pulls[f] * m.pulls[f];
                covered += std::fabs(m.pulls[f]) <= 1 ? 1 : 0;
                ++values;
            }
            // A mesh shows both angles; a line of orders across the
            // screen's vertical axis the one about that axis.
            const bool twoD = row.plan.spacing2 > 0;
            EXPECT_TRUE(l.tiltFitted[0]) << row.name;
            EXPECT_EQ(l.tiltFitted[1], twoD) << row.name;
            const double truth[2] = {row.plan.tiltVertical, row.plan.tiltHorizontal};
            for (int axis = 0; axis < 2; ++axis)
                if (l.tiltFitted[std::size_t(axis)]) {
                    ++tilts;
                    tiltsWithin += std::fabs(l.tiltDeg[std::size_t(axis)] - truth[axis]) <= 3 * l.uTiltDeg[std::size_t(axis)];
                    tiltShown = l.tiltDeg[std::size_t(axis)];
                }
        }
        std::printf("%-44s %3d/%-2d %7.1f ppm %8.2f %14.4f %6d\n", row.name.c_str(), found, photos,
                    median(errors) * 1e6, errors.empty() ? 0.0 : std::sqrt(pulls / errors.size()), tiltShown, flagged);
        EXPECT_EQ(found, photos) << row.name;
        // A row's median over a few photos scatters; the table's is bound below.
        EXPECT_LE(median(errors), 30e-6) << row.name;
        allErrors.insert(allErrors.end(), errors.begin(), errors.end());
        // A model that holds is flagged only by chance (one time in a thousand).
        EXPECT_LE(flagged, 1) << row.name;
    }
    const double coverage = double(covered) / values;
    std::printf("median error %.1f ppm; +-1 sigma covers the true spacing in %.1f %% of %d values; the tilt within 3 u "
                "in %d of %d\n",
                median(allErrors) * 1e6, 100 * coverage, values, tiltsWithin, tilts);
    EXPECT_LE(median(allErrors), 10e-6);
    EXPECT_NEAR(coverage, 0.68, std::max(0.05, 3 * std::sqrt(0.68 * 0.32 / values)));
    EXPECT_GE(tiltsWithin, 0.99 * tilts - 1);
}

TEST(Setup, ABlockedZeroOrderCostsLittle)
{
    // The same photos with the zero order seen and blocked.
    const int photos = photosPerRow();
    for (const bool twoD : {false, true}) {
        std::vector<double> seen, blocked;
        for (const bool stop : {false, true}) {
            std::mt19937 random(twoD ? 31 : 37);
            for (int t = 0; t < photos * 2; ++t) {
                const Measured m = measure(twoD ? mesh(3, 2, stop) : grating(3, 0, stop), random);
                ASSERT_TRUE(m.found) << twoD << stop;
                EXPECT_EQ(m.lattice.zeroOrderSeen, !stop);
                for (const double e : m.errors)
                    (stop ? blocked : seen).push_back(e);
            }
        }
        std::printf("%s: median error %.1f ppm with the zero order seen, %.1f ppm blocked\n", twoD ? "2-D" : "1-D",
                    median(seen) * 1e6, median(blocked) * 1e6);
        EXPECT_LE(median(blocked), 1.5 * median(seen) + 1e-6) << twoD;
    }
}

// A lens the model does not know (no camera calibration), barrel or
// pincushion up to 2 % at the frame's corner, on tilted screens: either
// the result holds to its uncertainty or it is flagged. (Pixels taller
// than wide, or a camera at an angle, stretch the lattice into another
// lattice: no photo shows them by itself.)
TEST(Setup, ALensFaultIsFlaggedNotHidden)
{
    const int photos = 8 * photosPerRow();
    std::mt19937 random(5);
    std::uniform_real_distribution<double> distortion(-0.02, 0.02), tilt(0, 10), chance(0, 1);
    int wrong = 0, wrongFlagged = 0, unflagged = 0, unflaggedCovered = 0, flagged = 0, found = 0;
    std::vector<double> errors;
    for (int t = 0; t < photos; ++t) {
        const bool twoD = chance(random) < 0.5;
        const double v = tilt(random), h = twoD ? tilt(random) : 0;
        PatternPlan plan = twoD ? mesh(v, h) : grating(v, h);
        plan.distortion = distortion(random);
        const Measured m = measure(plan, random);
        if (!m.found)
            continue;
        ++found;
        const bool flag = !m.lattice.flag.empty();
        flagged += flag;
        EXPECT_EQ(flag, m.lattice.flag.find("do not fit the set-up model") != std::string::npos);
        for (std::size_t f = 0; f < m.errors.size(); ++f) {
            errors.push_back(m.errors[f]);
            if (std::fabs(m.pulls[f]) > 3) {
                ++wrong;
                wrongFlagged += flag;
            }
            if (!flag) {
                ++unflagged;
                unflaggedCovered += std::fabs(m.pulls[f]) <= 2;
            }
        }
    }
    std::printf("%d of %d photos measured, %d flagged, median error %.1f ppm; %d of %d values beyond 3 sigma flagged; "
                "+-2 sigma covers %d of %d unflagged\n",
                found, photos, flagged, median(errors) * 1e6, wrongFlagged, wrong, unflaggedCovered, unflagged);
    EXPECT_GE(found, 0.9 * photos);
    EXPECT_GE(wrongFlagged, 0.95 * wrong);
    EXPECT_GE(unflaggedCovered, 0.93 * unflagged);
}

} // namespace
