#include "logic/fringe_measurement.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace logic {

namespace {

// Fringes are taken to extend along their direction where the light
// across the line correlates this well with the line's own.
constexpr double kSameLight = 0.5;

ProfileLine shifted(const ProfileLine& line, double offset)
{
    const double length = std::hypot(line.x2 - line.x1, line.y2 - line.y1);
    const double nx = -(line.y2 - line.y1) / length, ny = (line.x2 - line.x1) / length;
    ProfileLine out = line;
    out.x1 += nx * offset;
    out.y1 += ny * offset;
    out.x2 += nx * offset;
    out.y2 += ny * offset;
    return out;
}

// The levels less their straight-line trend, by the sample's index along
// the line; saturated samples left out.
std::map<long, double> detrended(const Profile& profile)
{
    std::map<long, double> out;
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const ProfileSample& s : profile.samples)
        if (!s.saturated) {
            n += 1;
            sx += s.position;
            sy += s.level;
            sxx += s.position * s.position;
            sxy += s.position * s.level;
        }
    if (n < 3)
        return out;
    const double slope = (n * sxy - sx * sy) / std::max(1e-300, n * sxx - sx * sx);
    const double intercept = (sy - slope * sx) / n;
    for (const ProfileSample& s : profile.samples)
        if (!s.saturated)
            out[std::lround(s.position / profile.step)] = s.level - intercept - slope * s.position;
    return out;
}

double correlation(const std::map<long, double>& a, const std::map<long, double>& b)
{
    double ab = 0, aa = 0, bb = 0;
    int n = 0;
    for (const auto& [k, va] : a) {
        const auto it = b.find(k);
        if (it == b.end())
            continue;
        ab += va * it->second;
        aa += va * va;
        bb += it->second * it->second;
        ++n;
    }
    if (n < 16 || !(aa > 0) || !(bb > 0))
        return 0;
    return ab / std::sqrt(aa * bb);
}

// Whether the light `offset` px across the line (both ways) is the line's.
bool sameLightAt(const IntensityGrid& grid, const ProfileLine& line, const std::map<long, double>& centre, double offset)
{
    for (double o : {-offset, offset}) {
        const Profile other = SampleProfile(grid, shifted(line, o));
        if (correlation(centre, detrended(other)) < kSameLight)
            return false;
    }
    return true;
}

} // namespace

FringeMeasurement MeasureFringes(const IntensityGrid& grid, ProfileLine line, const Calibration& calibration,
                                 std::optional<FringeModel> model)
{
    FringeMeasurement out;
    if (!(std::hypot(line.x2 - line.x1, line.y2 - line.y1) >= 8)) {
        out.profile = SampleProfile(grid, line);
        out.reason = "The line is too short for a profile (at least 8 px)";
        return out;
    }
    if (!(line.band > 0)) {
        // The band the fringes allow: a fifth of how far the light stays
        // the same across the line, found by doubling the offset.
        ProfileLine thin = line;
        thin.band = 1;
        const std::map<long, double> centre = detrended(SampleProfile(grid, thin));
        double reach = 0;
        for (double o = 1; o <= 512 && sameLightAt(grid, thin, centre, o); o *= 2)
            reach = o;
        line.band = std::max(1.0, std::floor(2 * reach / 5));
    }
    out.profile = SampleProfile(grid, line);
    if (out.profile.samples.size() < 16) {
        out.reason = "The line is too short for a profile, or leaves the picture";
        return out;
    }
    FringeFit fit = FitFringes(out.profile, calibration, model);
    if (!fit.settled || !(std::abs(fit.amplitude) > 5 * fit.uAmplitude)) {
        out.reason = "No fringes along the line: its light fits no fringe model";
        return out;
    }
    const double length = out.profile.samples.back().position - out.profile.samples.front().position;
    if (!(fit.period >= 2.5) || !(length >= 2 * fit.period)) {
        out.reason = fit.period < 2.5 ? "No fringes along the line: the light it fits varies faster than the pixels show"
                                      : "No fringes along the line: it holds fewer than two of the fringes it fits";
        return out;
    }
    // Fringes are long: the same light five bands across, two fringe
    // periods and 20 px along them (a spot's light is gone by then).
    const double step = std::max({line.band, 0.4 * fit.period, 5.0});
    const std::map<long, double> centre = detrended(out.profile);
    for (double o : {step, 2 * step})
        if (!sameLightAt(grid, line, centre, o)) {
            out.reason = "No fringes along the line: its light does not extend across it as fringes do (spots? p "
                         "measures spots)";
            return out;
        }
    out.fit = std::move(fit);
    return out;
}

} // namespace logic
