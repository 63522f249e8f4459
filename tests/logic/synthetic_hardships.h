#pragma once
// What real photos of a screen bring, rendered: photos with no lattice in
// them (a slit's fringes, two slits', Airy rings, specks on a dark screen,
// speckle and paper texture) and the hardships added to lattice photos
// (texture, speckle, ambient light and a gradient, a bloomed zero order
// with streaks, specks and dust, hot pixels). Grey, as synthetic_spots.h
// renders; colour and JPEG are added where the pictures are made.

#include "synthetic_patterns.h"

#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace synthetic {

enum class NoLattice { SingleSlit, DoubleSlit, AiryRings, Specks, Speckle, PaperTexture };

struct NoLatticePlan {
    NoLattice kind = NoLattice::SingleSlit;
    int width = 640, height = 480;
    double fringe = 20;     // px between a slit's minima, between two slits' fringes, or an Airy ring's radius
    double tilt = 0;        // degrees
    int specks = 50;        // Specks: how many
    bool brightCentre = false; // Speckle, PaperTexture: a bright spot in the middle
};

Scene NoLatticeScene(const NoLatticePlan& plan, std::mt19937& random);

enum class Hardship { Texture, Speckle, AmbientGradient, BloomAndStreaks, Specks, HotPixels };

// Adds the hardship to a lattice photo's scene, centred on its zero order.
void AddHardship(Scene& scene, Hardship hardship, std::mt19937& random);

std::string NameOf(NoLattice kind);
std::string NameOf(Hardship hardship);

// Test listings print the kinds by name.
inline void PrintTo(NoLattice kind, std::ostream* out) { *out << NameOf(kind); }
inline void PrintTo(Hardship hardship, std::ostream* out) { *out << NameOf(hardship); }

} // namespace synthetic
