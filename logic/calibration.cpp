/*
 * Keeps a book of named set-ups, each a wavelength and a screen distance with their uncertainties,
 * with an optional screen tilt and an optional camera model, and turns them into lattice inputs
 * and uncertainty budgets. ParseCalibrations reads the book's key = value text under [name]
 * sections, checks every entry with CalibrationProblem, and falls back to the default name when
 * the chosen one is absent. FormatCalibrations writes the book back, keeping lines it did not
 * understand. PutCalibration and RemoveCalibration edit the book while keeping chosen on an entry
 * or the default. FitScreenDistance works the other way, finding the screen distance at which a
 * reference's spots give a known pitch.
 */
#include "logic/calibration.h"

#include "logic/kept_text.h"
#include "logic/measurement_record.h"
#include "logic/pair_spacing.h"
#include "logic/spacing.h"

#include <algorithm>
#include <iterator>
#include <charconv>
#include <cmath>
#include <sstream>
#include <stdexcept>

namespace logic {

// The one set-up that needs no file; CalibrationProblem keeps its name out of the book.
Calibration DefaultCalibration()
{
    Calibration c;
    c.name = kDefaultCalibrationName;
    c.wavelength = kDefaultWavelength;
    c.screenDistance = kDefaultScreenDistance;
    c.method = "built in: 100 length units at 11 units per 284 px";
    return c;
}

// Checks in a fixed order and returns only the first failure, so correcting one may show the next.
std::optional<std::string> CalibrationProblem(const Calibration& c)
{
    // positive refuses zero, NaN and infinity; uncertainty lets zero through.
    auto positive = [](double v) { return std::isfinite(v) && v > 0; };
    auto uncertainty = [](double v) { return std::isfinite(v) && v >= 0; };
    // A name made only of spaces or tabs counts as empty.
    if (c.name.empty() || c.name.find_first_not_of(" \t") == std::string::npos)
        return "The name is empty";
    // Refused because the book writes the name between brackets on a line of its own.
    if (c.name.find_first_of("\r\n[]") != std::string::npos)
        return "The name may not hold a line break or brackets";
    if (c.name == kDefaultCalibrationName)
        return "The name \"default\" belongs to the built-in calibration";
    if (!positive(c.wavelength))
        return "The wavelength must be a positive number";
    if (!uncertainty(c.uWavelength))
        return "The wavelength's uncertainty must be zero or more";
    if (!positive(c.screenDistance))
        return "The screen distance must be a positive number";
    if (!uncertainty(c.uScreenDistance))
        return "The screen distance's uncertainty must be zero or more";
    // A camera created for its other keys but never given a camera line holds no focal lengths and
    // fails here.
    if (c.camera) {
        const CameraModel& m = c.camera->model;
        if (!positive(m.fx) || !positive(m.fy))
            return "The camera's focal lengths must be positive numbers";
        for (const double v : m.Parameters())
            if (!std::isfinite(v))
                return "The camera's model holds a value that is not a number";
        for (const double v : c.camera->covariance)
            if (!std::isfinite(v))
                return "The camera's covariance holds a value that is not a number";
        if (!uncertainty(c.camera->rmsPx))
            return "The camera's reprojection error must be zero or more";
    }
    // Axis 0 is the tilt about the vertical and axis 1 about the horizontal (see SetupUnder). NaN,
    // infinity and 90 degrees or more are refused even for an axis marked unknown, which holds 0
    // after parsing.
    for (std::size_t axis = 0; axis < 2; ++axis)
        if (!std::isfinite(c.tiltDeg[axis]) || std::fabs(c.tiltDeg[axis]) >= 90 || !uncertainty(c.uTiltDeg[axis]))
            return "The screen's tilt must be an angle under 90 degrees with an uncertainty of zero or more";
    return std::nullopt;
}

namespace {

// A range's end as a person writes it: 10000000, not 1e+07.
std::string wholeText(double value)
{
    // Truncates toward zero; the callers pass range limits, or values already rounded and below
    // 1e15, which fit a long long.
    return std::to_string(static_cast<long long>(value));
}

} // namespace

std::optional<std::string> WavelengthRangeProblem(double nanometre)
{
    // NaN fails both comparisons and so is out of range.
    const auto inRange = [](double v) { return v >= kLeastWavelengthNm && v <= kGreatestWavelengthNm; };
    if (inRange(nanometre))
        return std::nullopt;
    std::string problem = NumberText(nanometre) + " nm is not a laser's wavelength";
    // Given in micrometre, metre or picometre: the same decimal with its
    // exponent moved, so that the hint reads as typed.
    const double ofMicrometre = Nanometre(nanometre);
    // Each candidate moves the decimal point by thousands: typed 0.6328 gives 632.8 (from
    // micrometre), 6.328e-7 gives 632.8 (from metre), and 632800 gives 632.8 (from picometre). A
    // hint is offered only if that value lies in the range, and the first one found wins.
    for (const double meant : {ofMicrometre, Nanometre(Nanometre(ofMicrometre)), Micrometre(nanometre)})
        if (inRange(meant))
            return problem + "; did you mean " + NumberText(meant) + " nm?";
    // No scaling fits, so the message gives the allowed range instead.
    return problem + " (" + wholeText(kLeastWavelengthNm) + " to " + wholeText(kGreatestWavelengthNm) + " nm)";
}

std::optional<std::string> ScreenDistanceRangeProblem(double pixels)
{
    if (pixels >= kLeastScreenDistance && pixels <= kGreatestScreenDistance)
        return std::nullopt;
    // A fitted L far out is read in whole pixels: 929044, not 929044.3718276.
    const std::string shown = pixels >= 1000 && pixels < 1e15 ? wholeText(std::round(pixels)) : NumberText(pixels);
    return "A screen distance L of " + shown + " px is not a set-up's (" + wholeText(kLeastScreenDistance) +
           " to " + wholeText(kGreatestScreenDistance) + " px)";
}

std::optional<std::string> CalibrationRangeProblem(const Calibration& c)
{
    // The wavelength is stored in micrometre and checked in nanometre; its problem comes first, so
    // only one problem is reported.
    if (std::optional<std::string> problem = WavelengthRangeProblem(Nanometre(c.wavelength)))
        return problem;
    return ScreenDistanceRangeProblem(c.screenDistance);
}

CalibratedSpacing SpacingUnder(const Calibration& c, int x1, int y1, int x2, int y2)
{
    const PairSpacing pair = SpacingOfPair(c, WholePixel(x1, y1), WholePixel(x2, y2), false);
    return {pair.spacing, pair.uncertainty};
}

// Adds the set-up's relative uncertainties in quadrature. With 1 % on lambda, 2 % on L, spacing 10
// and uFromSpots 0.3: relative = 0.0001 + 0.0004 = 0.0005, and the result is sqrt(0.09 + 100 ×
// 0.0005) = sqrt(0.14) ≈ 0.374.
double WithSetupUncertainty(double spacing, double uFromSpots, const Calibration& c)
{
    const double relative = std::pow(c.uWavelength / c.wavelength, 2) + std::pow(c.uScreenDistance / c.screenDistance, 2);
    return std::sqrt(uFromSpots * uFromSpots + spacing * spacing * relative);
}

// The parts are taken as independent and added in quadrature: parts of 3 and 4 give 5.
double UncertaintyBudget::Total() const
{
    return std::sqrt(spots * spots + wavelength * wavelength + screenDistance * screenDistance + tilt * tilt +
                     camera * camera);
}

// The spots, tilt and camera parts come from the lattice fit itself. Only the set-up's two parts
// are worked out here, each giving 0 rather than dividing by a zero wavelength or screen distance.
UncertaintyBudget BudgetOf(const LatticeResult& lattice, const Calibration& c)
{
    UncertaintyBudget budget;
    budget.spots = lattice.uSpacingSpots;
    budget.tilt = lattice.uSpacingTilt;
    // The spacing scales with lambda and with L.
    budget.wavelength = c.wavelength > 0 ? lattice.spacing * c.uWavelength / c.wavelength : 0;
    budget.screenDistance = c.screenDistance > 0 ? lattice.spacing * c.uScreenDistance / c.screenDistance : 0;
    budget.camera = lattice.uSpacingCamera;
    return budget;
}

std::string LimitedBy(const UncertaintyBudget& b)
{
    const std::pair<double, const char*> parts[] = {{b.spots, "the spots' positions"},
                                                    {b.wavelength, "the wavelength \u03bb"},
                                                    {b.screenDistance, "the screen distance L"},
                                                    {b.tilt, "the screen's tilt"},
                                                    {b.camera, "the camera model"}};
    // max_element returns the first of equal maxima, so when every part is zero, the spots are
    // named.
    const auto* largest = std::max_element(std::begin(parts), std::end(parts),
                                           [](const auto& x, const auto& y) { return x.first < y.first; });
    return largest->second;
}

// Axis 0 goes to aboutVertical and axis 1 to aboutHorizontal, in radians; an unknown axis is left
// as LatticeSetup has it. A camera brings its covariance with it.
LatticeSetup SetupUnder(const Calibration& c)
{
    LatticeSetup setup;
    setup.wavelength = c.wavelength;
    setup.screenDistance = c.screenDistance;
    for (std::size_t axis = 0; axis < 2; ++axis)
        if (c.tiltKnown[axis])
            (axis == 0 ? setup.heldTilt.aboutVertical : setup.heldTilt.aboutHorizontal) = c.tiltDeg[axis] * M_PI / 180;
    if (c.camera) {
        setup.camera = c.camera->model;
        setup.cameraCovariance = c.camera->covariance;
    }
    return setup;
}

// Takes the lattice by value and returns the changed copy; the second spacing is widened only for
// a two-dimensional lattice.
LatticeResult UnderCalibration(LatticeResult lattice, const Calibration& c)
{
    lattice.uSpacing = WithSetupUncertainty(lattice.spacing, lattice.uSpacing, c);
    if (lattice.dimensions == 2)
        lattice.uSpacing2 = WithSetupUncertainty(lattice.spacing2, lattice.uSpacing2, c);
    return lattice;
}

// Returns either a screen distance or a problem. A failing fit during the refinement returns at
// once, carrying the reason spacingAt wrote and no distance.
ScreenDistanceFit FitScreenDistance(const std::vector<LatticePoint>& spots, double pitch, double uPitch,
                                    double wavelength, double uWavelength)
{
    ScreenDistanceFit fit;
    if (!(pitch > 0) || !std::isfinite(pitch)) {
        fit.problem = "The pitch must be a positive number";
        return fit;
    }
    if (!(wavelength > 0) || !std::isfinite(wavelength)) {
        fit.problem = "The wavelength must be a positive number";
        return fit;
    }
    // The spacing grows with L (nearly in proportion): find the L that
    // gives the pitch by the secant method from the small-angle guess.
    auto spacingAt = [&](double screen) -> std::optional<LatticeResult> {
        const LatticeSearch search = FitLattice(spots, {wavelength, screen, -1, {}});
        if (!search.lattice)
            fit.problem = "No lattice: " + search.reason;
        return search.lattice;
    };
    // A first guess from the spots nearest the zero order, which lie on a
    // lattice at any screen distance near enough (far out, the orders
    // spread as tan and a wrong L bends them off it): small angle,
    // s = lambda L / d, so L = s d / lambda.
    std::vector<LatticePoint> inner = spots;
    if (!inner.empty()) {
        // The brightest spot is taken as the zero order, the first of equal fluxes winning; an
        // empty list is left as it is.
        const auto zero = std::max_element(inner.begin(), inner.end(),
                                           [](const LatticePoint& a, const LatticePoint& b) { return a.flux < b.flux; });
        const LatticePoint centre = *zero;
        std::sort(inner.begin(), inner.end(), [&](const LatticePoint& a, const LatticePoint& b) {
            return std::hypot(a.x - centre.x, a.y - centre.y) < std::hypot(b.x - centre.x, b.y - centre.y);
        });
    }
    double screen = 0;
    std::optional<LatticeResult> at;
    // Of the guesses, the one whose lattice holds the most spots.
    for (const std::size_t count : {std::size_t(3), std::size_t(5), std::size_t(9), inner.size()}) {
        const std::vector<LatticePoint> nearest(inner.begin(), inner.begin() + std::ptrdiff_t(std::min(count, inner.size())));
        const LatticeSearch first = FitLattice(nearest, {wavelength, kDefaultScreenDistance, -1, {}});
        if (!first.lattice)
            continue;
        // a1's length in pixels, fitted at the default distance, is turned into L: pitch 2, |a1|
        // 100 px and lambda 0.5 give 400.
        const double guess = pitch * std::hypot(first.lattice->a1x, first.lattice->a1y) / wavelength;
        const std::optional<LatticeResult> there = spacingAt(guess);
        // A later guess replaces the kept one only with strictly more spots, so a tie keeps the
        // earlier guess.
        if (there && (!at || there->spotsUsed > at->spotsUsed)) {
            screen = guess;
            at = there;
        }
    }
    if (!at) {
        // A reason is already here if some guess was fitted and failed; if every first fit failed,
        // none was written.
        if (fit.problem.empty())
            fit.problem = "No lattice: spots not on a lattice";
        return fit;
    }
    // Earlier guesses may have left a reason that no longer holds once a lattice is found.
    fit.problem.clear();
    // The spacing is nearly in proportion to L: L <- L p / s(L) settles in
    // a few steps. The lattice must keep every spot it held at the start.
    const int spotsAtStart = at->spotsUsed;
    // Each step moves L by a factor between 0.8 and 1.25. With pitch 10 and spacing 5, L grows
    // only by 1.25, so a large miss takes several steps. The loop ends when the ratio is within
    // 1e-14 of one or after 100 steps, keeping the last L either way.
    for (int step = 0; step < 100; ++step) {
        const double ratio = pitch / at->spacing;
        if (std::fabs(ratio - 1) <= 1e-14)
            break;
        const double next = screen * std::clamp(ratio, 0.8, 1.25);
        const std::optional<LatticeResult> nextAt = spacingAt(next);
        if (!nextAt)
            return fit;
        // Losing spots means the new L bent outer orders off the lattice; the fit stops rather
        // than settle on a smaller set.
        if (nextAt->spotsUsed < spotsAtStart) {
            fit.problem = "The reference's spots do not stay on one lattice";
            return fit;
        }
        screen = next;
        at = nextAt;
    }
    fit.screenDistance = screen;
    fit.residualRms = at->residualRms;
    fit.spotsUsed = at->spotsUsed;
    fit.tiltFitted = at->tiltFitted;
    fit.tiltDeg = at->tiltDeg;
    fit.uTiltDeg = at->uTiltDeg;
    // L scales with the spacing found, with the pitch and inversely with
    // lambda: their relative uncertainties add.
    const double relative =
        std::pow(at->uSpacing / at->spacing, 2) + std::pow(uPitch / pitch, 2) + std::pow(uWavelength / wavelength, 2);
    fit.uncertainty = screen * std::sqrt(relative);
    return fit;
}

namespace {

std::string trimmed(const std::string& s)
{
    // Spaces, tabs and carriage returns are trimmed, so a file with CRLF line ends reads the same.
    const std::size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

double numberOf(const std::string& text, int line)
{
    double value = 0;
    // The whole text must be one number, and from_chars takes no leading plus or space. nan and
    // inf are read as numbers here, and CalibrationProblem checks them later.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        throw std::runtime_error("line " + std::to_string(line) + ": '" + text + "' is not a number");
    return value;
}

// A line of numbers, as many as `count`.
std::vector<double> numbersOf(const std::string& text, std::size_t count, int line)
{
    std::vector<double> values;
    std::istringstream words(text);
    std::string word;
    while (words >> word)
        values.push_back(numberOf(word, line));
    if (values.size() != count)
        throw std::runtime_error("line " + std::to_string(line) + ": " + std::to_string(count) + " numbers expected, " +
                                 std::to_string(values.size()) + " found");
    return values;
}

// Joined with single spaces, as numbersOf reads them back.
std::string numbersText(const double* values, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += (i == 0 ? "" : " ") + NumberText(values[i]);
    return text;
}

// The tilt's two angles: a number, or "none" for an angle not known.
std::array<std::optional<double>, 2> anglesOf(const std::string& text, int line)
{
    std::istringstream words(text);
    std::array<std::optional<double>, 2> angles;
    std::string word;
    for (std::size_t axis = 0; axis < 2; ++axis) {
        if (!(words >> word))
            throw std::runtime_error("line " + std::to_string(line) + ": two angles expected");
        if (word != "none")
            angles[axis] = numberOf(word, line);
    }
    if (words >> word)
        throw std::runtime_error("line " + std::to_string(line) + ": two angles expected");
    return angles;
}

// Creates the camera on the first camera key of a section, so those keys may come in any order.
CalibratedCamera& cameraOf(Calibration& c)
{
    // No focal length until the camera's line gives it.
    if (!c.camera)
        c.camera = CalibratedCamera{CameraModel{0, 0}};
    return *c.camera;
}

// Keys that belong inside a section: before any [name] they are an error, while other keys there
// are kept as unknown lines.
bool isCalibrationKey(const std::string& key)
{
    for (const char* known : {"wavelength_um", "wavelength_u_um", "screen_distance_px", "screen_distance_u_px", "made", "method",
                              "camera", "camera_covariance", "camera_rms_px", "camera_boards", "tilt_deg", "tilt_u_deg"})
        if (key == known)
            return true;
    return false;
}

} // namespace

// Reads line by line and counts lines for the messages. A # line is a comment, a [name] opens a
// section that later keys fill, and keys before any section belong to the whole book. Each error
// throws std::runtime_error naming its line, so a bad file gives no book at all.
CalibrationBook ParseCalibrations(const std::string& text)
{
    CalibrationBook book;
    // A byte order mark an editor put before the first line.
    std::istringstream lines(text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text);
    std::string raw;
    Calibration* current = nullptr;
    int number = 0;
    // Kept text is decoded by TextFromKept; an escape it does not know is an error on the current
    // line.
    auto textOf = [&number](const std::string& kept) {
        std::optional<std::string> read = TextFromKept(kept);
        if (!read)
            throw std::runtime_error("line " + std::to_string(number) + ": '" + kept + "' holds an unknown escape");
        return *read;
    };
    while (std::getline(lines, raw)) {
        ++number;
        const std::string line = trimmed(raw);
        if (line.empty() || line[0] == '#')
            continue;
        if (line.front() == '[') {
            // "[]" is refused by the size check too, since an empty name is no name.
            if (line.back() != ']' || line.size() < 3)
                throw std::runtime_error("line " + std::to_string(number) + ": a name in brackets is not closed");
            Calibration c;
            c.name = textOf(line.substr(1, line.size() - 2));
            // A second section with the same decoded name is refused.
            if (FindCalibration(book, c.name) != nullptr)
                throw std::runtime_error("line " + std::to_string(number) + ": '" + KeptText(c.name) + "' is there twice");
            book.calibrations.push_back(c);
            // A pointer into the vector: a later push_back may move the entries, but current is
            // then reset to the newest, the only one written through it.
            current = &book.calibrations.back();
            continue;
        }
        // Splits on the first '=', so a value may hold an '=' of its own.
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos)
            throw std::runtime_error("line " + std::to_string(number) + ": no '=' in '" + line + "'");
        const std::string key = trimmed(line.substr(0, equals)), value = trimmed(line.substr(equals + 1));
        if (key.empty())
            throw std::runtime_error("line " + std::to_string(number) + ": no key before '=' in '" + line + "'");
        // Before any section only chosen is read; other book-wide keys that are not section keys
        // are kept to be written back.
        if (current == nullptr) {
            if (key == "chosen")
                book.chosen = textOf(value);
            else if (isCalibrationKey(key))
                throw std::runtime_error("line " + std::to_string(number) + ": '" + key + "' before any calibration");
            else
                book.unknownLines.push_back(line);
        } else if (key == "wavelength_um") {
            current->wavelength = numberOf(value, number);
        } else if (key == "wavelength_u_um") {
            current->uWavelength = numberOf(value, number);
        } else if (key == "screen_distance_px") {
            current->screenDistance = numberOf(value, number);
        } else if (key == "screen_distance_u_px") {
            current->uScreenDistance = numberOf(value, number);
        } else if (key == "made") {
            current->made = textOf(value);
        } else if (key == "method") {
            current->method = textOf(value);
        } else if (key == "camera") {
            // camera takes exactly kParameters numbers, in the order Parameters gives them.
            std::array<double, CameraModel::kParameters> p{};
            const std::vector<double> read = numbersOf(value, p.size(), number);
            std::copy(read.begin(), read.end(), p.begin());
            cameraOf(*current).model = CameraModel::FromParameters(p);
        } else if (key == "camera_covariance") {
            CalibratedCamera& camera = cameraOf(*current);
            const std::vector<double> read = numbersOf(value, camera.covariance.size(), number);
            std::copy(read.begin(), read.end(), camera.covariance.begin());
        } else if (key == "camera_rms_px") {
            cameraOf(*current).rmsPx = numberOf(value, number);
        } else if (key == "camera_boards") {
            cameraOf(*current).boards = int(numberOf(value, number));
        } else if (key == "tilt_deg" || key == "tilt_u_deg") {
            // tilt_deg also decides which axes are known, and its none reads as 0 with the axis
            // unknown. tilt_u_deg's none gives an uncertainty of 0 and leaves the known flags as
            // they are.
            const std::array<std::optional<double>, 2> angles = anglesOf(value, number);
            for (std::size_t axis = 0; axis < 2; ++axis) {
                if (key == "tilt_deg")
                    current->tiltKnown[axis] = angles[axis].has_value();
                (key == "tilt_deg" ? current->tiltDeg : current->uTiltDeg)[axis] = angles[axis].value_or(0);
            }
        } else {
            // Unknown keys inside a section stay with that section, for FormatCalibrations to
            // write back.
            current->unknownLines.push_back(line);
        }
    }
    // Checked only after the whole file, since the keys of a section may come in any order.
    for (const Calibration& c : book.calibrations)
        if (const std::optional<std::string> problem = CalibrationProblem(c))
            throw std::runtime_error("'" + c.name + "': " + *problem);
    // A chosen name with no section, an empty one included, falls back to the default.
    if (book.chosen != kDefaultCalibrationName && FindCalibration(book, book.chosen) == nullptr)
        book.chosen = kDefaultCalibrationName;
    return book;
}

// Writes the book in the form ParseCalibrations reads: header comments, chosen and the unknown
// book-wide lines, then each section. Tilt lines appear only when an axis is known, and camera
// lines only with a camera.
std::string FormatCalibrations(const CalibrationBook& book)
{
    std::string text = "# Veltrascope calibrations: wavelength and screen distance of a set-up,\n"
                       "# each with its standard uncertainty. Written by the program.\n";
    text += "chosen = " + KeptText(book.chosen) + "\n";
    for (const std::string& line : book.unknownLines)
        text += line + "\n";
    for (const Calibration& c : book.calibrations) {
        text += "\n[" + KeptText(c.name) + "]\n";
        text += "wavelength_um = " + NumberText(c.wavelength) + "\n";
        text += "wavelength_u_um = " + NumberText(c.uWavelength) + "\n";
        text += "screen_distance_px = " + NumberText(c.screenDistance) + "\n";
        text += "screen_distance_u_px = " + NumberText(c.uScreenDistance) + "\n";
        text += "made = " + KeptText(c.made) + "\n";
        text += "method = " + KeptText(c.method) + "\n";
        if (c.tiltKnown[0] || c.tiltKnown[1]) {
            auto angles = [&](const std::array<double, 2>& values) {
                // An unknown axis is written as none in both lines, its uncertainty included.
                return (c.tiltKnown[0] ? NumberText(values[0]) : "none") + " " +
                       (c.tiltKnown[1] ? NumberText(values[1]) : "none");
            };
            text += "tilt_deg = " + angles(c.tiltDeg) + "\n";
            text += "tilt_u_deg = " + angles(c.uTiltDeg) + "\n";
        }
        if (c.camera) {
            const std::array<double, CameraModel::kParameters> p = c.camera->model.Parameters();
            text += "# the camera: fx fy cx cy (px), k1 k2 k3 p1 p2, and their covariance\n";
            text += "camera = " + numbersText(p.data(), p.size()) + "\n";
            text += "camera_covariance = " + numbersText(c.camera->covariance.data(), c.camera->covariance.size()) + "\n";
            text += "camera_rms_px = " + NumberText(c.camera->rmsPx) + "\n";
            text += "camera_boards = " + std::to_string(c.camera->boards) + "\n";
        }
        for (const std::string& line : c.unknownLines)
            text += line + "\n";
    }
    return text;
}

// First match by exact name; the pointer is into the vector and holds only until the vector
// changes.
const Calibration* FindCalibration(const CalibrationBook& book, const std::string& name)
{
    const auto it = std::find_if(book.calibrations.begin(), book.calibrations.end(),
                                 [&](const Calibration& c) { return c.name == name; });
    return it == book.calibrations.end() ? nullptr : &*it;
}

// Puts calibration in place of replacing (empty for none) and of any entry already under its own
// name. A renamed chosen entry stays chosen under its new name.
void PutCalibration(CalibrationBook& book, const Calibration& calibration, const std::string& replacing)
{
    const bool wasChosen = !replacing.empty() && book.chosen == replacing;
    Calibration put = calibration;
    // Read before the removals, while the pointer still points into the book; the replaced entry's
    // unknown lines pass on only when the new one has none.
    if (const Calibration* replaced = FindCalibration(book, replacing); replaced != nullptr && put.unknownLines.empty())
        put.unknownLines = replaced->unknownLines;
    // The order matters: replacing goes first, then any entry with the new name, and each removal
    // sends chosen to the default when it hits. The two flags, read before, restore the choice.
    RemoveCalibration(book, replacing);
    const bool sameChosen = book.chosen == calibration.name;
    RemoveCalibration(book, calibration.name);
    // The entry put goes to the end of the book.
    book.calibrations.push_back(std::move(put));
    if (wasChosen || sameChosen)
        book.chosen = calibration.name;
}

void RemoveCalibration(CalibrationBook& book, const std::string& name)
{
    // Removes every entry of that name; removing the chosen one sends the choice back to the
    // default.
    std::erase_if(book.calibrations, [&](const Calibration& c) { return c.name == name; });
    if (book.chosen == name)
        book.chosen = kDefaultCalibrationName;
}

} // namespace logic
