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
#include "lens/board_calibration.h"

#include <QDate>

#include <array>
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
    const std::optional<double> value = nanometre ? numberOf(*nanometre) : std::nullopt;
    if (!value || *value < 0 || (!zeroAllowed && *value == 0))
        return std::nullopt;
    return logic::Micrometre(*value);
}

// A photo in 8-bit grey, as the board's corners are sought in.
lens::GreyPhoto greyOf(const QImage& picture)
{
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    lens::GreyPhoto photo;
    photo.width = grey.width();
    photo.height = grey.height();
    photo.pixels.resize(std::size_t(photo.width) * std::size_t(photo.height));
    for (int y = 0; y < photo.height; ++y)
        std::copy_n(grey.constScanLine(y), photo.width, photo.pixels.begin() + std::ptrdiff_t(y) * photo.width);
    return photo;
}

std::string shownNameOf(const std::string& path)
{
    const QByteArray native(path.data(), qsizetype(path.size()));
    return platform::ShownName(native).toStdString();
}

struct BoardCamera {
    logic::CalibratedCamera camera;
    int width = 0, height = 0; // of the photos it was fitted to
};

// The camera from the board photos, each photo's corners found and its
// reprojection error said; nothing (the reasons written) when refused.
std::optional<BoardCamera> cameraFromBoards(const CalibrateOptions& options, const std::string& program)
{
    const lens::BoardSize board{options.boardColumns, options.boardRows, options.squareMm};
    std::vector<lens::GreyPhoto> photos;
    std::vector<std::string> shown;
    BoardCamera fitted;
    bool failed = false;
    for (const std::string& path : options.boardPhotos) {
        const std::string name = shownNameOf(path);
        try {
            const QImage picture = LoadNamedPicture(path);
            if (shown.empty()) {
                fitted.width = picture.width();
                fitted.height = picture.height();
            } else if (picture.width() != fitted.width || picture.height() != fitted.height) {
                throw std::runtime_error("a board photo of " + std::to_string(picture.width()) + " x " +
                                         std::to_string(picture.height()) + " px, the first was " +
                                         std::to_string(fitted.width) + " x " + std::to_string(fitted.height) +
                                         ": all must come from the camera as it is set up");
            }
            photos.push_back(greyOf(picture));
            shown.push_back(name);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s: %s: %s\n", program.c_str(), name.c_str(), error.what());
            failed = true;
        }
    }
    if (failed)
        return std::nullopt;
    std::vector<std::vector<logic::ImagePoint>> found = lens::FindBoardCornersInEach(photos, board, logic::UsableCores());
    std::vector<lens::BoardView> views;
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (found[i].empty()) {
            std::fprintf(stderr,
                         "%s: %s: no board of %d x %d inner corners found (the whole board must be in the photo, sharp "
                         "and evenly lit)\n",
                         program.c_str(), shown[i].c_str(), board.columns, board.rows);
            failed = true;
        }
        views.push_back({shown[i], std::move(found[i])});
    }
    if (failed)
        return std::nullopt;
    const lens::CameraFit fit = lens::FitCamera(views, board, fitted.width, fitted.height);
    if (!fit.problem.empty()) {
        std::fprintf(stderr, "%s: the camera is not calibrated: %s\n", program.c_str(), fit.problem.c_str());
        return std::nullopt;
    }
    std::string said;
    for (std::size_t i = 0; i < shown.size(); ++i)
        said += shown[i] + ": board found, reprojection error " + logic::FixedText(fit.boardRmsPx[i], 3) + " px\n";
    const logic::CameraModel& m = fit.camera.model;
    const auto deviation = [&](int parameter) {
        return std::sqrt(fit.camera.covariance[std::size_t(parameter * (logic::CameraModel::kParameters + 1))]);
    };
    said += "camera: fx = " + logic::FixedText(m.fx, 2) + " +- " + logic::UncertaintyText(deviation(0)) +
            " px, fy = " + logic::FixedText(m.fy, 2) + " +- " + logic::UncertaintyText(deviation(1)) +
            " px, principal point " + logic::FixedText(m.cx, 1) + ", " + logic::FixedText(m.cy, 1) +
            " px, k1 = " + logic::NumberText(m.k1) + ", k2 = " + logic::NumberText(m.k2) +
            ", k3 = " + logic::NumberText(m.k3) + ", p1 = " + logic::NumberText(m.p1) +
            ", p2 = " + logic::NumberText(m.p2) + "; reprojection error " + logic::FixedText(fit.camera.rmsPx, 3) +
            " px from " + std::to_string(fit.camera.boards) + " boards\n";
    if (!WriteStandardOutput(said, program))
        return std::nullopt;
    fitted.camera = fit.camera;
    return fitted;
}

} // namespace

int RunCalibrate(const CalibrateOptions& options, const std::string& program)
{
    const double wavelength = options.wavelength, uWavelength = options.uWavelength; // micrometre
    logic::Calibration made;
    made.name = options.name;
    made.wavelength = wavelength;
    made.uWavelength = uWavelength;
    made.screenDistance = 1;
    if (const std::optional<std::string> problem = logic::CalibrationProblem(made)) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), problem->c_str());
        return 1;
    }
    if (const std::optional<std::string> outside = logic::WavelengthRangeProblem(logic::Nanometre(wavelength))) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), outside->c_str());
        return kUsageExitCode;
    }
    // The camera first: the references' spots are taken back through it.
    std::optional<BoardCamera> camera;
    if (!options.boardPhotos.empty()) {
        camera = cameraFromBoards(options, program);
        if (!camera) {
            std::fprintf(stderr, "%s: no calibration kept\n", program.c_str());
            return 1;
        }
        made.camera = camera->camera;
    }
    // Each reference alone, from its spots only; the pitch and the
    // wavelength are shared by all, so their uncertainty is added once.
    // The tilt each showed is averaged by its weight.
    std::array<double, 2> tiltWeights{}, tiltWeighted{};
    double weights = 0, weighted = 0;
    int used = 0;
    bool failed = false;
    std::string names;
    for (const std::string& path : options.references) {
        const QByteArray native(path.data(), qsizetype(path.size()));
        const std::string shown = platform::ShownName(native).toStdString();
        try {
            const QImage picture = LoadNamedPicture(path);
            logic::PatternWork work;
            work.threads = PatternThreadsInMemory(picture, logic::UsableCores());
            if (work.threads == 0)
                throw std::runtime_error("Not enough memory to measure this picture");
            if (camera && (picture.width() != camera->width || picture.height() != camera->height))
                throw std::runtime_error("a reference of " + std::to_string(picture.width()) + " x " +
                                         std::to_string(picture.height()) + " px, the board photos were " +
                                         std::to_string(camera->width) + " x " + std::to_string(camera->height) +
                                         ": the camera's model holds only for its own frame");
            const logic::IntensityGrid grid = IntensitiesOf(picture, picture.rect());
            const std::vector<logic::PatternSpot> spots = logic::FindPatternSpots(grid, &work);
            // A reference is held to the decision a measured pattern is,
            // through the camera where there is one.
            logic::LatticeSetup deciding{wavelength, logic::kDefaultScreenDistance, -1, {}};
            if (camera)
                deciding.camera = camera->camera.model;
            const logic::LatticeSearch decided = logic::DecidePattern(grid, spots, deciding);
            if (!decided.lattice)
                throw std::runtime_error(NoLatticeText(decided.reason));
            std::vector<logic::LatticePoint> points = logic::LatticePoints(spots);
            if (camera)
                points = logic::ScreenPointsOf(points, camera->camera.model);
            const logic::ScreenDistanceFit fit = logic::FitScreenDistance(points, options.pitch, 0, wavelength, 0);
            if (!fit.problem.empty())
                throw std::runtime_error(fit.problem);
            for (std::size_t axis = 0; axis < 2; ++axis)
                if (fit.tiltFitted[axis] && fit.uTiltDeg[axis] > 0) {
                    const double w = 1 / (fit.uTiltDeg[axis] * fit.uTiltDeg[axis]);
                    tiltWeights[axis] += w;
                    tiltWeighted[axis] += w * fit.tiltDeg[axis];
                }
            if (!WriteStandardOutput(shown + ": L = " +
                                         logic::FixedText(fit.screenDistance, logic::UncertaintyDecimals(fit.uncertainty)) +
                                         " +- " + logic::UncertaintyText(fit.uncertainty) + " px from " +
                                         std::to_string(fit.spotsUsed) + " spots, residual " +
                                         logic::FixedText(fit.residualRms, 3) + " px\n",
                                     program)) {
                std::fprintf(stderr, "%s: no calibration kept\n", program.c_str());
                return 1;
            }
            const double w = 1 / std::max(fit.uncertainty * fit.uncertainty, 1e-300);
            weights += w;
            weighted += w * fit.screenDistance;
            ++used;
            names += (names.empty() ? "" : ", ") + shown.substr(shown.find_last_of('/') + 1);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s: %s: %s\n", program.c_str(), shown.c_str(), error.what());
            failed = true;
        }
    }
    if (used == 0 || failed) {
        std::fprintf(stderr, "%s: no calibration kept\n", program.c_str());
        return 1;
    }
    const double screen = weighted / weights;
    if (const std::optional<std::string> outside = logic::ScreenDistanceRangeProblem(screen)) {
        std::fprintf(stderr, "%s: %s: check the pitch and the wavelength; no calibration kept\n", program.c_str(), outside->c_str());
        return 1;
    }
    const double fromSpots = std::sqrt(1 / weights);
    const double relative = std::pow(options.uPitch / options.pitch, 2) + std::pow(uWavelength / wavelength, 2);
    made.screenDistance = screen;
    made.uScreenDistance = std::sqrt(fromSpots * fromSpots + screen * screen * relative);
    for (std::size_t axis = 0; axis < 2; ++axis)
        if (tiltWeights[axis] > 0) {
            made.tiltKnown[axis] = true;
            made.tiltDeg[axis] = tiltWeighted[axis] / tiltWeights[axis];
            made.uTiltDeg[axis] = std::sqrt(1 / tiltWeights[axis]);
        }
    made.made = QDate::currentDate().toString(Qt::ISODate).toStdString();
    made.method = "fitted from " + names + ", pitch " + logic::NumberText(options.pitch) + " \u00b1 " +
                  logic::NumberText(options.uPitch) + " micrometer";
    if (made.camera)
        made.method += ", the camera from " + std::to_string(made.camera->boards) + " board photos";
    try {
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

CommandLine ParseCalibrate(const std::vector<std::string>& given)
{
    CommandLine line;
    line.action = CommandAction::Calibrate;
    CalibrateOptions& options = line.calibrate;
    bool pitchGiven = false;
    Arguments arguments(given);
    const auto amount = [&arguments](bool zeroAllowed) -> std::optional<double> {
        const std::optional<std::string> text = arguments.Value();
        const std::optional<double> number = text ? numberOf(*text) : std::nullopt;
        if (!number || *number < 0 || (!zeroAllowed && *number == 0))
            return std::nullopt;
        return number;
    };
    while (arguments.Next()) {
        const std::string& argument = arguments.Name();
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
        } else if (argument == "--board") {
            const std::optional<std::string> text = arguments.Value();
            int columns = 0, rows = 0;
            char x = 0, rest = 0;
            if (!text || std::sscanf(text->c_str(), "%d%c%d%c", &columns, &x, &rows, &rest) != 3 || (x != 'x' && x != 'X') ||
                columns < 2 || rows < 2 || columns > 1000 || rows > 1000)
                return calibrateError("--board takes the board's inner corners as COLSxROWS, such as 9x6");
            options.boardColumns = columns;
            options.boardRows = rows;
        } else if (argument == "--square") {
            const std::optional<double> v = amount(false);
            if (!v)
                return calibrateError("--square takes the board's square size in millimetre, a positive number");
            options.squareMm = *v;
        } else if (argument == "--board-photo") {
            const std::optional<std::string> text = arguments.Value();
            if (!text || text->empty())
                return calibrateError("--board-photo needs the path of a photo of the board");
            options.boardPhotos.push_back(*text);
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
            return calibrateError("unknown option '" + arguments.Raw() + "'");
        }
    }
    if (options.name.empty())
        return calibrateError("calibrate needs --name");
    const bool board = options.boardColumns > 0 || options.squareMm > 0 || !options.boardPhotos.empty();
    if (board && options.boardColumns == 0)
        return calibrateError("board photos need --board COLSxROWS, the board's inner corners");
    if (board && options.squareMm == 0)
        return calibrateError("board photos need --square MM, the size of the board's squares");
    if (board && int(options.boardPhotos.size()) < lens::kLeastPoses)
        return calibrateError("the camera needs at least " + std::to_string(lens::kLeastPoses) +
                              " --board-photo, the board in different poses");
    if (options.references.empty() && board)
        return calibrateError("board photos need a reference picture and --pitch too, to fit the screen distance L "
                              "through the camera");
    if (options.references.empty())
        return calibrateError("calibrate needs a reference picture");
    if (!options.references.empty() && !pitchGiven)
        return calibrateError("calibrate needs --pitch");
    return line;
}

std::string CalibrateUsageLine(const std::string& program)
{
    return "usage: " + program +
           " calibrate --name NAME [--pitch UM [--pitch-u UM] [--wavelength NM] [--wavelength-u NM] REFERENCE...]"
           " [--board COLSxROWS --square MM --board-photo FILE...]";
}
