#include "logic/lattice_decision.h"

#include "logic/fringe_detection.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace logic {

namespace {

// The lattices the search tries: each of its 14 candidate vectors as a
// line and each pair as a mesh, at some ten tolerances (the reach taken
// below is the spots' own largest miss, chosen from the data).
// The search runs on the brightest spots too, down to an eighth of them
// (where texture and specks outnumber the orders): four times over.
constexpr int kAttempts = 4;
constexpr double kLatticesTried = (14 + 14 * 13 / 2) * 10 * kAttempts;
// Below this miss a spot's centre is as good as the fit can tell.
constexpr double kSmallestReach = 0.5; // px
// Neighbouring orders closer than this many spot widths are one blur.
constexpr double kOrderSeparation = 3;
// Along each family at least this share of the orders between its
// outermost used ones holds a spot.
constexpr double kOrdersFilled = 0.25;
// Of the brightest spots (the zero order aside) at least half lie on it.
constexpr int kBrightest = 5;
// A spot this many times longer than wide is a piece of a fringe (a
// laser's orders are round); most spots such pieces make fringes.
constexpr double kStretched = 2.5;

double widthOf(const SpotCentre& c)
{
    return std::sqrt(std::max(0.0, c.sigmaMajor * c.sigmaMinor));
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    const auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

double logBinomial(int n, int k)
{
    return std::lgamma(n + 1.0) - std::lgamma(k + 1.0) - std::lgamma(n - k + 1.0);
}

// The share of the orders between the outermost used ones that hold a spot.
double filled(const std::vector<int>& orders, const std::vector<bool>& used)
{
    std::set<int> seen;
    for (std::size_t i = 0; i < orders.size() && i < used.size(); ++i)
        if (used[i])
            seen.insert(orders[i]);
    if (seen.empty())
        return 0;
    const double span = double(*seen.rbegin()) - double(*seen.begin()) + 1;
    return double(seen.size()) / span;
}

std::string best(int onLattice, int spots)
{
    return " (best: " + std::to_string(onLattice) + " of " + std::to_string(spots) + " spots)";
}

} // namespace

double ExpectedFalseLattices(int spots, int onLattice, double chance, double tests)
{
    if (onLattice <= 0)
        return tests;
    if (onLattice > spots)
        return 0;
    const double p = std::clamp(chance, 0.0, 1.0);
    if (p >= 1)
        return tests;
    if (p <= 0)
        return 0;
    // The binomial tail P(X >= onLattice), summed in logarithms.
    const double logP = std::log(p), logQ = std::log1p(-p);
    double largest = -INFINITY;
    std::vector<double> terms;
    for (int j = onLattice; j <= spots; ++j) {
        terms.push_back(logBinomial(spots, j) + j * logP + (spots - j) * logQ);
        largest = std::max(largest, terms.back());
    }
    double sum = 0;
    for (double t : terms)
        sum += std::exp(t - largest);
    return tests * std::min(1.0, std::exp(largest) * sum);
}

LatticeSearch DecidedLattice(const std::vector<PatternSpot>& spots, const LatticeSetup& setup)
{
    // The spots by their light, the zero order first where one is named.
    std::vector<std::size_t> order(spots.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if ((int(a) == setup.zeroOrder) != (int(b) == setup.zeroOrder))
            return int(a) == setup.zeroOrder;
        return spots[a].flux > spots[b].flux;
    });
    LatticeSearch first;
    std::size_t tried = 0;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const std::size_t taken = std::max<std::size_t>(3, spots.size() >> attempt);
        if (attempt > 0 && taken >= tried)
            break;
        tried = std::min(taken, spots.size());
        std::vector<PatternSpot> subset;
        for (std::size_t k = 0; k < tried; ++k)
            subset.push_back(spots[order[k]]);
        LatticeSetup within = setup;
        within.zeroOrder = setup.zeroOrder >= 0 && setup.zeroOrder < int(spots.size()) ? 0 : -1;
        LatticeSearch search = FitLattice(LatticePoints(subset), within);
        if (search.lattice) {
            const LatticeDecision decision = DecideLattice(subset, *search.lattice);
            if (!decision.accepted)
                search = {std::nullopt, decision.reason};
        }
        if (attempt == 0)
            first = search;
        if (!search.lattice)
            continue;
        // The lattice's indices are the subset's: back to every spot's.
        LatticeResult& l = *search.lattice;
        LatticeResult all = l;
        const std::size_t n = spots.size();
        all.orderM.assign(n, 0);
        all.orderN.assign(n, 0);
        all.used.assign(n, false);
        all.missX.assign(n, 0);
        all.missY.assign(n, 0);
        for (std::size_t k = 0; k < tried; ++k) {
            all.orderM[order[k]] = l.orderM[k];
            all.orderN[order[k]] = l.orderN[k];
            all.used[order[k]] = l.used[k];
            all.missX[order[k]] = l.missX[k];
            all.missY[order[k]] = l.missY[k];
        }
        all.zeroOrder = l.zeroOrder >= 0 ? int(order[std::size_t(l.zeroOrder)]) : -1;
        all.spotsLeftOut = int(n) - l.spotsUsed;
        search.lattice = all;
        return search;
    }
    // Why the whole set of spots makes none says most.
    return first;
}

LatticeSearch DecidePattern(const IntensityGrid& grid, const std::vector<PatternSpot>& spots, const LatticeSetup& setup)
{
    LatticeSearch search = DecidedLattice(spots, setup);
    if (!search.lattice && (LooksLikeFringes(spots) || GridShowsFringes(grid)))
        search.reason = kFringesReason;
    return search;
}

bool LooksLikeFringes(const std::vector<PatternSpot>& spots)
{
    const auto stretched = std::count_if(spots.begin(), spots.end(), [](const PatternSpot& s) {
        return s.centre.sigmaMajor >= kStretched * s.centre.sigmaMinor;
    });
    return spots.size() >= 3 && 2 * std::size_t(stretched) > spots.size();
}

LatticeDecision DecideLattice(const std::vector<PatternSpot>& spots, const LatticeResult& lattice)
{
    LatticeDecision d;
    d.spots = int(spots.size());
    d.onLattice = lattice.spotsUsed;
    const std::size_t count = std::min(spots.size(), lattice.used.size());

    // The spots' area: their bounding box, widened by their widths.
    std::vector<double> widths;
    double left = INFINITY, right = -INFINITY, top = INFINITY, bottom = -INFINITY;
    for (const PatternSpot& s : spots) {
        widths.push_back(widthOf(s.centre));
        left = std::min(left, s.centre.x);
        right = std::max(right, s.centre.x);
        top = std::min(top, s.centre.y);
        bottom = std::max(bottom, s.centre.y);
    }
    const double width = median(widths);
    double reach = kSmallestReach;
    for (std::size_t i = 0; i < count; ++i)
        if (lattice.used[i])
            reach = std::max(reach, std::hypot(lattice.missX[i], lattice.missY[i]));
    const double margin = std::max(reach, kOrderSeparation * width);
    left -= margin;
    right += margin;
    top -= margin;
    bottom += margin;
    const double area = (right - left) * (bottom - top);

    // A point scattered at random over the area lies within reach of an
    // order with the share of the area the orders' discs cover.
    const double x0 = lattice.originX, y0 = lattice.originY;
    double orders = 0;
    if (lattice.dimensions == 2) {
        const double cell = std::fabs(lattice.a1x * lattice.a2y - lattice.a1y * lattice.a2x);
        orders = cell > 0 ? area / cell : INFINITY;
    } else {
        const double step = std::hypot(lattice.a1x, lattice.a1y);
        const int most = int(std::min(1e6, std::hypot(right - left, bottom - top) / std::max(step, 1e-9) + 1));
        for (int m = -most; m <= most; ++m) {
            const double x = x0 + m * lattice.a1x, y = y0 + m * lattice.a1y;
            if (x >= left && x <= right && y >= top && y <= bottom)
                ++orders;
        }
    }
    const double chance = area > 0 ? orders * M_PI * reach * reach / area : 1;
    // The zero order and the spots that give the lattice vectors lie on
    // any lattice found through them: only the others count.
    const int given = lattice.dimensions + 1;
    d.falseAlarms = ExpectedFalseLattices(d.spots - given, d.onLattice - given, chance, kLatticesTried);
    if (!(d.falseAlarms <= kFalseLatticeRate)) {
        d.reason = "the spots lie on no lattice beyond chance" + best(d.onLattice, d.spots);
        return d;
    }

    if (lattice.dimensions == 2) {
        // A mesh's spots off its fullest row through the zero order must
        // make the second direction by themselves: a speck or two beside a
        // grating's orders make none.
        int fullest = 0;
        for (const auto& [dm, dn] : {std::pair{1, 0}, {0, 1}, {1, 1}, {1, -1}}) {
            int inRow = 0;
            for (std::size_t i = 0; i < count; ++i)
                inRow += lattice.used[i] && lattice.orderM[i] * dn == lattice.orderN[i] * dm ? 1 : 0;
            fullest = std::max(fullest, inRow);
        }
        const int off = d.onLattice - fullest;
        if (!(ExpectedFalseLattices(d.spots - fullest - 1, off - 1, chance, kLatticesTried) <= kFalseLatticeRate)) {
            d.reason = "the spots lie on no lattice beyond chance" + best(d.onLattice, d.spots);
            return d;
        }
    }

    const double shortest = lattice.dimensions == 2 ? std::min(std::hypot(lattice.a1x, lattice.a1y), std::hypot(lattice.a2x, lattice.a2y))
                                                    : std::hypot(lattice.a1x, lattice.a1y);
    if (shortest < kOrderSeparation * width) {
        d.reason = "its orders would lie closer than three spot widths" + best(d.onLattice, d.spots);
        return d;
    }

    if (filled(lattice.orderM, lattice.used) < kOrdersFilled ||
        (lattice.dimensions == 2 && filled(lattice.orderN, lattice.used) < kOrdersFilled)) {
        d.reason = "its orders run far beyond the spots" + best(d.onLattice, d.spots);
        return d;
    }

    std::vector<std::size_t> byLight;
    for (std::size_t i = 0; i < count; ++i)
        if (int(i) != lattice.zeroOrder)
            byLight.push_back(i);
    std::sort(byLight.begin(), byLight.end(), [&](std::size_t a, std::size_t b) { return spots[a].flux > spots[b].flux; });
    byLight.resize(std::min<std::size_t>(byLight.size(), kBrightest));
    const auto brightOn = std::count_if(byLight.begin(), byLight.end(), [&](std::size_t i) { return bool(lattice.used[i]); });
    if (2 * std::size_t(brightOn) < byLight.size()) {
        d.reason = "the brightest spots lie off it" + best(d.onLattice, d.spots);
        return d;
    }
    d.accepted = true;
    return d;
}

} // namespace logic
