#include "calibrate_command.h"

#include "calibration.h"
#include "calibration_store.h"
#include "files/kept_file.h"
#include "measurement_record.h"
#include "named_picture.h"
#include "files/native_path.h"
#include "pattern_measurement.h"
#include "pattern_spots.h"
#include "picture_intensities.h"
#include "picture/picture_file_loader.h"
#include "standard_output.h"
#include "uncertainty_text.h"

#include <QDate>

#include <cmath>
#include <cstdio>
#include <exception>
#include <thread>
#include <vector>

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
    // Each reference alone, from its spots only; the pitch and the
    // wavelength are shared by all, so their uncertainty is added once.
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
            work.threads = PatternThreadsInMemory(picture, std::max(1u, std::thread::hardware_concurrency()));
            if (work.threads == 0)
                throw std::runtime_error("Not enough memory to measure this picture");
            const logic::IntensityGrid grid = IntensitiesOf(picture, picture.rect());
            const logic::ScreenDistanceFit fit = logic::FitScreenDistance(
                logic::LatticePoints(logic::FindPatternSpots(grid, &work)), options.pitch, 0, wavelength, 0);
            if (!fit.problem.empty())
                throw std::runtime_error(fit.problem);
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
    made.made = QDate::currentDate().toString(Qt::ISODate).toStdString();
    made.method = "fitted from " + names + ", pitch " + logic::NumberText(options.pitch) + " \u00b1 " +
                  logic::NumberText(options.uPitch) + " micrometer";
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
