// Fringes told from spots in a picture's light: a slit's, two slits', a
// hair's, tilted, in noise and speckle, are fringes; spots, rings, specks,
// texture, a gradient and an empty screen are not.

#include "logic/fringe_detection.h"
#include "synthetic_fringes.h"
#include "synthetic_hardships.h"
#include "synthetic_patterns.h"
#include "synthetic_spots.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

namespace {

// One scene for the detector: a name printed on failure, the answer `GridShowsFringes` must give,
// and a renderer that draws a new grid from the random source it is handed.
struct Case {
    std::string name;
    bool fringes;
    std::function<logic::IntensityGrid(std::mt19937&)> render;
};

// Only width, separation and rotation are set; separation 0 leaves a single slit, and every other
// plan field keeps its default.
synthetic::FringePlan slit(double width, double separation = 0, double rotation = 0)
{
    synthetic::FringePlan plan;
    plan.slitWidth = width;
    plan.separation = separation;
    plan.rotation = rotation;
    return plan;
}

// The plan is captured by value, so the case keeps it after the call. Only the grid of the
// rendered photo is passed on.
Case fringes(std::string name, synthetic::FringePlan plan)
{
    return {std::move(name), true, [plan](std::mt19937& random) { return synthetic::RenderFringes(plan, random).grid; }};
}

// A case that must show no fringes; the scene and its rendering draw from the same random source.
Case other(std::string name, synthetic::NoLatticePlan plan)
{
    return {std::move(name), false,
            [plan](std::mt19937& random) { return synthetic::Render(synthetic::NoLatticeScene(plan, random), random); }};
}

std::vector<Case> cases()
{
    std::vector<Case> all{
        fringes("single_slit_40um", slit(40)),
        fringes("single_slit_60um", slit(60)),
        fringes("single_slit_100um", slit(100)),
        fringes("double_slit", slit(15, 60)),
        fringes("double_slit_tilted_30deg", slit(15, 90, 30)),
        fringes("single_slit_tilted_70deg", slit(60, 0, 70)),
    };
    synthetic::FringePlan hair = slit(70);
    hair.hair = true;
    all.push_back(fringes("hair", hair));
    synthetic::FringePlan speckled = slit(60);
    speckled.speckle = 0.2;
    all.push_back(fringes("single_slit_in_speckle", speckled));
    // Amplitude 0 renders the slit plan with no fringe light. It is pushed directly because
    // `fringes()` would mark it as showing fringes.
    synthetic::FringePlan empty = slit(60);
    empty.amplitude = 0;
    all.push_back({"empty_screen", false, [empty](std::mt19937& random) { return synthetic::RenderFringes(empty, random).grid; }});
    // Copied from `empty`, so it keeps amplitude 0 and adds only the gradient.
    synthetic::FringePlan gradient = empty;
    gradient.gradient = 0.2;
    all.push_back({"gradient_alone", false, [gradient](std::mt19937& random) { return synthetic::RenderFringes(gradient, random).grid; }});
    // Each kind is added twice: plain, then with a bright centre and 500 specks. The first case
    // already holds its own copy of `plan`, so the later changes do not reach it.
    for (const auto kind : {synthetic::NoLattice::AiryRings, synthetic::NoLattice::Specks, synthetic::NoLattice::Speckle,
                            synthetic::NoLattice::PaperTexture}) {
        synthetic::NoLatticePlan plan;
        plan.kind = kind;
        all.push_back(other(synthetic::NameOf(kind), plan));
        plan.brightCentre = true;
        plan.specks = 500;
        all.push_back(other(synthetic::NameOf(kind) + "_bright_centre", plan));
    }
    // Spots of a pattern 150 px apart on a 900 by 240 picture, which must not read as fringes.
    synthetic::PatternPlan grating;
    grating.width = 900;
    grating.height = 240;
    grating.spacing1 = 150;
    all.push_back({"grating_spots", false, [grating](std::mt19937& random) {
                       return synthetic::Render(synthetic::MakePatternPhoto(grating, random).scene, random);
                   }});
    return all;
}

} // namespace

TEST(FringeDetection, TellsFringesFromSpotsAndTexture)
{
    for (const Case& c : cases())
        for (unsigned seed = 1; seed <= 3; ++seed) {
            // Seeding per case and seed makes each of the three pictures the same on every run and
            // independent of the order of the cases.
            std::mt19937 random(seed);
            // The message names the case and the seed, so the failing picture can be rendered
            // again.
            EXPECT_EQ(logic::GridShowsFringes(c.render(random)), c.fringes) << c.name << ", seed " << seed;
        }
}
