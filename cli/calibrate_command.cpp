/*
 * Reads the calibrate subcommand's arguments and runs it. ParseCalibrate walks the arguments with
 * Arguments into CalibrateOptions and stops at the first bad or missing option with a calibrate
 * usage error. RunCalibrate checks the name and wavelength, then for each reference loads the
 * picture, finds its spots, requires the same lattice decision a measured pattern gets, and fits
 * the screen distance from the lattice points against the given pitch, printing one line per
 * reference. It combines the fits by inverse-variance weighting, adds the pitch and wavelength
 * uncertainty once, and keeps the result in the calibration store.
 */
#include "cli/calibrate_command.h"

#include "cli/arguments.h"

#include "logic/calibration.h"
#include "state/calibration_store.h"
#include "files/kept_file.h"
#include "logic/measurement_record.h"
#include "cli/named_picture.h"
#include "files/native_path.h"
#include "logic/pattern_measurement.h"
#include "logic/usable_cores.h"
#include "logic/pattern_spots.h"
#include "logic/lattice_decision.h"
#include "logic/spacing.h"
#include "cli/no_lattice_text.h"
#include "state/picture_intensities.h"
#include "picture/picture_file_loader.h"
#include "cli/standard_output.h"
#include "logic/uncertainty_text.h"

#include <QDate>

#include <charconv>
#include <cmath>
#include <optional>
#include <cstdio>
#include <exception>
#include <thread>
#include <vector>

namespace {

CommandLine calibrateError(std::string complaint)
{
    return UsageError(std::move(complaint), UsageOf::Calibrate);
}

// The whole text must be one finite number: "1.5mm" stops early and "inf" or "nan" are not finite,
// so each gives nullopt; from_chars also rejects leading spaces and '+'.
std::optional<double> numberOf(const std::string& text)
{
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// A length given in nanometre, in micrometre (632.8 nm is the nearest
// double to 0.6328).
std::optional<double> micrometreOf(const std::optional<std::string>& nanometre, bool zeroAllowed)
{
    // A missing value, unparseable text or a negative number gives nullopt, as does zero unless
    // zeroAllowed, so a wavelength must be positive while its uncertainty may be zero.
    const std::optional<double> value = nanometre ? numberOf(*nanometre) : std::nullopt;
    if (!value || *value < 0 || (!zeroAllowed && *value == 0))
        return std::nullopt;
    return logic::Micrometre(*value);
}

} // namespace

// Exits with 1 on any failure, and with the usage status when the wavelength is out of range.
int RunCalibrate(const CalibrateOptions& options, const std::string& program)
{
    const double wavelength = options.wavelength, uWavelength = options.uWavelength; // micrometre
    logic::Calibration made;
    made.name = options.name;
    made.wavelength = wavelength;
    made.uWavelength = uWavelength;
    // No distance is fitted yet; 1 lets the name and wavelength be checked before any picture is
    // read, and the fitted value overwrites it before the calibration is kept.
    made.screenDistance = 1;
    if (const std::optional<std::string> problem = logic::CalibrationProblem(made)) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), problem->c_str());
        return 1;
    }
    // An out-of-range wavelength is treated as bad input and exits with the usage status, not 1.
    if (const std::optional<std::string> outside = logic::WavelengthRangeProblem(logic::Nanometre(wavelength))) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), outside->c_str());
        return kUsageExitCode;
    }
    // Each reference alone, from its spots only; the pitch and the
    // wavelength are shared by all, so their uncertainty is added once.
    double weights = 0, weighted = 0;
    // used counts fitted references, failed marks any that threw, and names collects their file
    // names for the method text.
    int used = 0;
    bool failed = false;
    std::string names;
    for (const std::string& path : options.references) {
        const QByteArray native(path.data(), qsizetype(path.size()));
        const std::string shown = platform::ShownName(native).toStdString();
        try {
            const QImage picture = LoadNamedPicture(path);
            logic::PatternWork work;
            // A thread count of zero means the picture is too large for memory; throwing sends it
            // to the handler below like any other failed reference.
            work.threads = PatternThreadsInMemory(picture, logic::UsableCores());
            if (work.threads == 0)
                throw std::runtime_error("Not enough memory to measure this picture");
            const logic::IntensityGrid grid = IntensitiesOf(picture, picture.rect());
            const std::vector<logic::PatternSpot> spots = logic::FindPatternSpots(grid, &work);
            // A reference is held to the decision a measured pattern is.
            const logic::LatticeSearch decided =
                logic::DecidePattern(grid, spots, logic::LatticeSetup{wavelength, logic::kDefaultScreenDistance, -1, {}});
            // Without a lattice the reference is rejected with the same reason text a measured
            // pattern would report.
            if (!decided.lattice)
                throw std::runtime_error(NoLatticeText(decided.reason));
            const logic::ScreenDistanceFit fit =
                logic::FitScreenDistance(logic::LatticePoints(spots), options.pitch, 0, wavelength, 0);
            if (!fit.problem.empty())
                throw std::runtime_error(fit.problem);
            // A failed write ends the run at once: nothing is kept and the remaining references
            // are not tried.
            if (!WriteStandardOutput(shown + ": L = " +
                                         logic::FixedText(fit.screenDistance, logic::UncertaintyDecimals(fit.uncertainty)) +
                                         " +- " + logic::UncertaintyText(fit.uncertainty) + " px from " +
                                         std::to_string(fit.spotsUsed) + " spots, residual " +
                                         logic::FixedText(fit.residualRms, 3) + " px\n",
                                     program)) {
                std::fprintf(stderr, "%s: no calibration kept\n", program.c_str());
                return 1;
            }
            // Inverse-variance weight; the floor keeps a zero uncertainty from dividing by zero,
            // giving that fit an overwhelming weight instead. Example: L = 1000 ± 2 and 1010 ± 4
            // weigh 0.25 and 0.0625, so L = 313.125 / 0.3125 = 1002.
            const double w = 1 / std::max(fit.uncertainty * fit.uncertainty, 1e-300);
            weights += w;
            weighted += w * fit.screenDistance;
            ++used;
            // Only the part after the last '/' is listed; with no '/', npos + 1 wraps to 0 and the
            // whole name is kept.
            names += (names.empty() ? "" : ", ") + shown.substr(shown.find_last_of('/') + 1);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s: %s: %s\n", program.c_str(), shown.c_str(), error.what());
            failed = true;
        }
    }
    // One failed reference keeps nothing, even when the others fitted.
    if (used == 0 || failed) {
        std::fprintf(stderr, "%s: no calibration kept\n", program.c_str());
        return 1;
    }
    const double screen = weighted / weights;
    if (const std::optional<std::string> outside = logic::ScreenDistanceRangeProblem(screen)) {
        std::fprintf(stderr, "%s: %s: check the pitch and the wavelength; no calibration kept\n", program.c_str(), outside->c_str());
        return 1;
    }
    // Spread of the weighted mean, sqrt(1 / 0.3125) ≈ 1.79 px in the example above.
    const double fromSpots = std::sqrt(1 / weights);
    // Squared relative uncertainties of pitch and wavelength, scaled by L² and added in
    // quadrature. Example: pitch 10 ± 0.1 gives 1e-4; with L = 1002 that is 100.4, so uL =
    // sqrt(3.2 + 100.4) ≈ 10.2 px.
    const double relative = std::pow(options.uPitch / options.pitch, 2) + std::pow(uWavelength / wavelength, 2);
    made.screenDistance = screen;
    made.uScreenDistance = std::sqrt(fromSpots * fromSpots + screen * screen * relative);
    // ISO date, yyyy-MM-dd.
    made.made = QDate::currentDate().toString(Qt::ISODate).toStdString();
    made.method = "fitted from " + names + ", pitch " + logic::NumberText(options.pitch) + " \u00b1 " +
                  logic::NumberText(options.uPitch) + " micrometer";
    try {
        // The store is loaded before Put so the new calibration joins the kept ones; an error from
        // either ends the run with 1.
        Calibrations().Load();
        Calibrations().Put(made, "");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), error.what());
        return 1;
    }
    // Kept already: a failed write says so, and the calibration stays.
    const bool written = WriteStandardOutput(
        options.name + ": L = " + logic::FixedText(screen, logic::UncertaintyDecimals(made.uScreenDistance)) + " +- " +
            logic::UncertaintyText(made.uScreenDistance) + " px at " + logic::NumberText(logic::Nanometre(wavelength)) +
            " nm, kept in " + Calibrations().Path().toStdString() + "\n",
        program);
    return written ? 0 : 1;
}

// Repeated options keep the last value; every argument that is not an option becomes a reference,
// duplicates included.
CommandLine ParseCalibrate(const std::vector<std::string>& given)
{
    CommandLine line;
    line.action = CommandAction::Calibrate;
    CalibrateOptions& options = line.calibrate;
    bool pitchGiven = false;
    Arguments arguments(given);
    // Takes the option's value, attached or the next argument, and accepts only a non-negative
    // number, zero only when zeroAllowed; a following "-5" is taken as the value and rejected as
    // negative.
    const auto amount = [&arguments](bool zeroAllowed) -> std::optional<double> {
        const std::optional<std::string> text = arguments.Value();
        const std::optional<double> number = text ? numberOf(*text) : std::nullopt;
        if (!number || *number < 0 || (!zeroAllowed && *number == 0))
            return std::nullopt;
        return number;
    };
    while (arguments.Next()) {
        const std::string& argument = arguments.Name();
        // After "--", and for a lone "-", arguments count as references even when they start with
        // a dash.
        if (!arguments.IsOption()) {
            if (argument.empty())
                return calibrateError("a reference picture's path is empty");
            options.references.push_back(argument);
        } else if (argument == "--help" || argument == "-h") {
            line.action = CommandAction::ShowHelp;
            return line;
        } else if (argument == "--name") {
            const std::optional<std::string> text = arguments.Value();
            if (!text || text->empty())
                return calibrateError("--name needs the calibration's name");
            options.name = *text;
        } else if (argument == "--pitch") {
            const std::optional<double> v = amount(false);
            if (!v)
                return calibrateError("--pitch takes the reference's pitch in micrometre, a positive number");
            options.pitch = *v;
            pitchGiven = true;
        } else if (argument == "--pitch-u") {
            const std::optional<double> v = amount(true);
            if (!v)
                return calibrateError("--pitch-u takes an uncertainty in micrometre, zero or more");
            options.uPitch = *v;
        } else if (argument == "--wavelength") {
            const std::optional<double> v = micrometreOf(arguments.Value(), false);
            if (!v)
                return calibrateError("--wavelength takes the wavelength in nanometre, a positive number");
            options.wavelength = *v;
        } else if (argument == "--wavelength-u") {
            const std::optional<double> v = micrometreOf(arguments.Value(), true);
            if (!v)
                return calibrateError("--wavelength-u takes an uncertainty in nanometre, zero or more");
            options.uWavelength = *v;
        } else {
            // Raw shows the argument as typed, "=value" included.
            return calibrateError("unknown option '" + arguments.Raw() + "'");
        }
    }
    // Required options are checked only after the whole walk, in this order, so the first missing
    // one is reported.
    if (options.name.empty())
        return calibrateError("calibrate needs --name");
    if (!pitchGiven)
        return calibrateError("calibrate needs --pitch");
    if (options.references.empty())
        return calibrateError("calibrate needs a reference picture");
    return line;
}

std::string CalibrateUsageLine(const std::string& program)
{
    return "usage: " + program +
           " calibrate --name NAME --pitch UM [--pitch-u UM] [--wavelength NM] [--wavelength-u NM] REFERENCE...";
}
