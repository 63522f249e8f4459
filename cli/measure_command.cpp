/*
 * Runs the measure subcommand. It parses the options, loads a kept calibration when one is named,
 * then measures the pictures on worker threads and writes one record per picture in the order
 * given. measurePicture handles one path: loading, the points, a fringe profile along a line and
 * the whole pattern, with any failure turned into the record's error text. Output collects
 * finished records by index and releases the ready run from the front under its mutex. It also
 * sends errors and warnings to standard error and keeps a progress line there while that is a
 * terminal. Once standard output cannot be written, no further picture is started.
 */
#include "cli/measure_command.h"

#include "cli/arguments.h"
#include "cli/profile_options.h"

#include "state/calibration_store.h"
#include "logic/integer_text.h"
#include "logic/measurement_error.h"
#include "logic/measurement_record.h"
#include "cli/named_picture.h"
#include "files/native_path.h"
#include "logic/pattern_measurement.h"
#include "logic/usable_cores.h"
#include "logic/fringe_measurement.h"
#include "picture/picture_error.h"
#include "state/picture_intensities.h"
#include "picture/picture_file_loader.h"
#include "logic/spacing.h"
#include "cli/standard_output.h"
#include "logic/worker_threads.h"
#include "state/record_provenance.h"
#include "cli/no_lattice_text.h"

#include <QByteArray>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// "X1,Y1,X2,Y2", each converted as the measurement window's fields are.
std::optional<std::array<std::int32_t, 4>> pointsOf(const std::string& text)
{
    std::array<std::int32_t, 4> points{};
    std::size_t start = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::size_t comma = text.find(',', start);
        // The first three numbers must end at a comma and the fourth must not, so "1,2,3" and
        // "1,2,3,4,5" both fail here.
        if ((i < 3) != (comma != std::string::npos))
            return std::nullopt;
        try {
            // The last field runs to the end of the text; a MeasurementError from ParseInteger for
            // any field makes the whole text invalid.
            points[i] = logic::ParseInteger(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        } catch (const logic::MeasurementError&) {
            return std::nullopt;
        }
        // After the fourth number comma is npos and start wraps to zero, but the loop ends before
        // start is read again.
        start = comma + 1;
    }
    return points;
}


// A name as the records show it: as the file list does (a byte that is not
// UTF-8 as \xNN), with each backslash doubled, so that no two names read
// the same.
std::string shownText(const std::string& bytes)
{
    // Doubling backslashes first keeps a real backslash apart from the \xNN that stands for a
    // non-UTF-8 byte: a name spelling the four characters \x41 shows as \\x41.
    return platform::ShownName(QByteArray(bytes.data(), qsizetype(bytes.size())).replace('\\', "\\\\")).toStdString();
}

// The distance uses 64-bit differences, so extreme int32 coordinates cannot overflow before hypot;
// (0,0) and (3,4) give 5. ComputeSpacing takes both x values before both y values, and the text
// joins FormatSpacing's integer part and fraction with a point.
logic::PointsMeasurement measurePoints(const std::array<std::int32_t, 4>& p)
{
    logic::PointsMeasurement points;
    points.x1 = p[0];
    points.y1 = p[1];
    points.x2 = p[2];
    points.y2 = p[3];
    points.distance = std::hypot(double(std::int64_t{p[0]} - p[2]), double(std::int64_t{p[1]} - p[3]));
    points.spacing = logic::ComputeSpacing(p[0], p[2], p[1], p[3]);
    const logic::SpacingResult text = logic::FormatSpacing(points.spacing);
    points.result = text.integerPart + "." + text.fraction;
    return points;
}

// What of the points lies outside a picture of `width` x `height` px,
// or nothing: "the first point (2160, 66) lies outside the picture (1000 x 1000 px)".
std::string outsideWarning(const std::array<std::int32_t, 4>& p, int width, int height)
{
    // Coordinates are zero-based, so x equal to the width already lies outside; either or both
    // points are named, and the verb follows their count.
    const auto inside = [&](std::int32_t x, std::int32_t y) { return x >= 0 && y >= 0 && x < width && y < height; };
    const auto point = [](const char* which, std::int32_t x, std::int32_t y) {
        return std::string(which) + " point (" + std::to_string(x) + ", " + std::to_string(y) + ")";
    };
    std::vector<std::string> outside;
    if (!inside(p[0], p[1]))
        outside.push_back(point("the first", p[0], p[1]));
    if (!inside(p[2], p[3]))
        outside.push_back(point("the second", p[2], p[3]));
    if (outside.empty())
        return {};
    const std::string which = outside.size() == 1 ? outside[0] + " lies" : outside[0] + " and " + outside[1] + " lie";
    return which + " outside the picture (" + std::to_string(width) + " x " + std::to_string(height) + " px)";
}

// Catches every std::exception, including a failed allocation, and turns it into the record's
// error while keeping the file name and any fields already set, so the caller only ever gets a
// record back.
logic::MeasurementRecord measurePicture(const std::string& path, const MeasureOptions& options,
                                        const std::optional<logic::Calibration>& calibration, unsigned threads)
{
    logic::MeasurementRecord record;
    record.file = shownText(path);
    try {
        QImage picture = LoadNamedPicture(path);
        const logic::Calibration inUse = calibration.value_or(logic::DefaultCalibration());
        // No fit setting of the command line differs from the windows' defaults.
        record.provenance = ProvenanceOf(path, inUse, "");
        record.provenance->calibration = shownText(inUse.name);
        // Transparent pixels count as no light.
        platform::CompositeOver(picture, qRgb(0, 0, 0));
        const logic::Calibration setUp = calibration.value_or(logic::DefaultCalibration());
        // The record's calibration stays empty when none was named, matching Output's layout,
        // whose calibration columns exist only when --calibration was given.
        record.calibration = calibration;
        if (calibration)
            record.calibration->name = shownText(calibration->name);
        if (options.points) {
            // Measured all the same (a point may be typed off the picture
            // on purpose), but said.
            record.warning = outsideWarning(*options.points, picture.width(), picture.height());
            // Pixel values always; the calibrated spacing only when a calibration was named.
            record.points = measurePoints(*options.points);
            if (calibration) {
                const auto& p = *options.points;
                record.calibratedPoints = logic::SpacingUnder(*calibration, p[0], p[1], p[2], p[3]);
            }
        }
        if (options.profile) {
            // Fringes along the line; no number where it crosses none.
            const auto& e = *options.profile;
            // The profile reads intensities over the whole picture; the band and model go to
            // MeasureFringes as given.
            const logic::IntensityGrid grid = IntensitiesOf(picture, picture.rect());
            const logic::FringeMeasurement fringes = logic::MeasureFringes(
                grid, {e[0], e[1], e[2], e[3], options.band}, setUp, logic::FringeModelNamed(options.model));
            if (options.profileSamples) {
                record.profileSamples = fringes.profile.samples;
                // An empty sample list is an error, so a line that misses the picture gives an
                // error rather than a record without samples.
                if (record.profileSamples.empty())
                    throw logic::MeasurementError("The line has no samples on the picture");
            } else {
                if (!fringes.fit)
                    throw logic::MeasurementError(fringes.reason);
                record.profile = fringes.fit;
                if (fringes.fit->misfit)
                    record.warning = logic::FringeMisfitText(*fringes.fit);
            }
        }
        if (options.pattern) {
            const logic::LatticeSetup setup = logic::SetupUnder(setUp);
            const unsigned fitting = PatternThreadsInMemory(picture, threads);
            // Zero threads from PatternThreadsInMemory is reported through the bad_alloc handler
            // below as not enough memory.
            if (fitting == 0)
                throw std::bad_alloc();
            const logic::IntensityGrid grid = IntensitiesOf(picture, picture.rect());
            picture = QImage(); // the grid holds what the measurement needs
            logic::PatternWork work;
            work.threads = fitting;
            const logic::PatternMeasurement measured = logic::MeasurePattern(grid, setup, std::nullopt, &work);
            record.channel = measured.channel;
            if (options.spots) {
                std::vector<logic::SpotCentre> centres;
                for (const logic::PatternSpot& spot : measured.spots)
                    centres.push_back(spot.centre);
                // Spot records are filled before the lattice check, so a picture without a lattice
                // still carries its spots alongside the error.
                record.spots = logic::SpotRecords(centres, measured.search.lattice ? &*measured.search.lattice : nullptr);
            }
            if (!measured.search.lattice)
                throw logic::MeasurementError(NoLatticeText(measured.search.reason));
            // The lattice is taken under the same calibration as the setup: the named one, or the
            // default.
            record.pattern = logic::UnderCalibration(*measured.search.lattice, setUp);
        }
    } catch (const std::bad_alloc&) {
        record.error = "Not enough memory to measure this picture";
    } catch (const std::exception& error) {
        record.error = error.what();
    }
    return record;
}

// Writes the records in the order of the pictures as they become ready,
// and the progress line while standard error is a terminal.
class Output {
public:
    // The columns follow the options. Warnings exist only when points or a profile can warn, and a
    // profile shows either its fit or its samples. The CSV header is written at once, and the
    // progress line starts at zero.
    Output(const MeasureOptions& options, const std::string& program)
        : options_(options), program_(program), done_(options.pictures.size()), progress_(isatty(STDERR_FILENO) == 1)
    {
        layout_.points = options.points.has_value();
        layout_.pattern = options.pattern;
        layout_.calibration = !options.calibration.empty();
        layout_.warnings = options.points.has_value() || options.profile.has_value();
        layout_.provenance = true;
        layout_.spots = options.spots;
        layout_.profile = options.profile.has_value() && !options.profileSamples;
        layout_.profileSamples = options.profile.has_value() && options.profileSamples;
        if (options.format == RecordFormat::Csv)
            write(logic::CsvHeader(layout_) + "\n");
        showProgress();
    }

    // Called from any worker with the picture's index. The record is parked, then every record
    // from next_ onward is released while there is no gap, so output order matches the command
    // line. With pictures finishing as 2, 0, 1, the first call writes nothing, the second writes 0
    // and the third writes 1 and 2.
    void Finished(std::size_t index, logic::MeasurementRecord record)
    {
        const std::lock_guard lock(mutex_);
        done_[index] = std::move(record);
        ++count_;
        std::string lines;
        // Once output is lost the loop stops releasing, so later records are kept but never
        // written.
        for (; !outputLost_ && next_ < done_.size() && done_[next_]; ++next_) {
            const logic::MeasurementRecord& r = *done_[next_];
            if (!r.error.empty()) {
                clearProgress();
                // A failed picture still gets its record line after this message.
                std::fprintf(stderr, "%s: %s: %s\n", program_.c_str(), r.file.c_str(), r.error.c_str());
                failed_ = true;
            } else if (!r.warning.empty()) {
                clearProgress();
                std::fprintf(stderr, "%s: %s: warning: %s\n", program_.c_str(), r.file.c_str(), r.warning.c_str());
            }
            lines += (options_.format == RecordFormat::Csv ? logic::CsvLine(r, layout_) : logic::JsonLine(r, layout_)) + "\n";
        }
        write(lines);
        showProgress();
    }

    // Lost output counts as failure, so the exit status is 1 even when every picture was measured.
    bool Failed() const { return failed_ || outputLost_; }
    // Standard output could not be written: no picture more is measured.
    bool OutputLost() const { return outputLost_; }

    void End()
    {
        const std::lock_guard lock(mutex_);
        clearProgress();
    }

private:
    void write(const std::string& text)
    {
        // A call that released nothing leaves the progress line in place.
        if (outputLost_ || text.empty())
            return;
        // The progress line is cleared before each write, so on a terminal no record runs into it.
        clearProgress();
        outputLost_ = !WriteStandardOutput(text, program_);
    }
    void showProgress()
    {
        if (!progress_ || outputLost_)
            return;
        // The carriage return puts each update over the last one on the same line.
        std::fprintf(stderr, "\rmeasured %zu of %zu pictures", count_, done_.size());
        std::fflush(stderr);
        shown_ = true;
    }
    void clearProgress()
    {
        if (!shown_)
            return;
        // Carriage return, then the erase-to-end-of-line escape, removes the progress text.
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
        shown_ = false;
    }

    // Held by reference, so the options and program name must outlive the Output, as they do in
    // RunMeasure.
    const MeasureOptions& options_;
    const std::string& program_;
    logic::RecordLayout layout_;
    std::mutex mutex_;
    std::vector<std::optional<logic::MeasurementRecord>> done_;
    std::size_t next_ = 0, count_ = 0;
    bool failed_ = false;
    // Atomic because workers read it through OutputLost without the mutex.
    std::atomic<bool> outputLost_{false};
    const bool progress_;
    bool shown_ = false;
};

} // namespace

// A named calibration needs the store to load without a problem. The default's name is taken
// without a lookup, and an unknown name is a usage error naming the store's path.
int RunMeasure(const MeasureOptions& options, const std::string& program)
{
    std::optional<logic::Calibration> calibration;
    if (!options.calibration.empty()) {
        Calibrations().Load();
        if (!Calibrations().Problem().isEmpty()) {
            std::fprintf(stderr, "%s: %s\n", program.c_str(), Calibrations().Problem().toStdString().c_str());
            return 1;
        }
        if (options.calibration == logic::kDefaultCalibrationName) {
            calibration = logic::DefaultCalibration();
        } else if (const logic::Calibration* kept = logic::FindCalibration(Calibrations().Book(), options.calibration)) {
            calibration = *kept;
        } else {
            std::fprintf(stderr, "%s: there is no calibration named \"%s\" in %s\n", program.c_str(),
                         options.calibration.c_str(), Calibrations().Path().toStdString().c_str());
            return kUsageExitCode;
        }
    }
    Output output(options, program);
    const std::size_t pictures = options.pictures.size();
    const unsigned cores = logic::UsableCores();
    // One picture a core; a picture's own tiles share what cores are left.
    const unsigned workers = unsigned(std::min<std::size_t>(cores, pictures));
    const unsigned threadsEach = std::max(1u, cores / std::max(1u, workers));
    std::atomic<std::size_t> next{0};
    // Workers claim indexes from the shared counter, so each picture is measured once; a worker
    // stops claiming when output is lost, and an index past the last ends its loop.
    auto work = [&] {
        for (std::size_t i = next++; i < pictures && !output.OutputLost(); i = next++)
            output.Finished(i, measurePicture(options.pictures[i], options, calibration, threadsEach));
    };
    logic::RunOnThreads(workers, work);
    // Clears the progress line once every worker has returned.
    output.End();
    return output.Failed() ? 1 : 0;
}

// Builds a Measure command line or a usage error. Options and pictures may come in any order, and
// the rules joining several options run after everything is read. --help stops parsing where it
// stands, though an earlier bad argument is reported first.
CommandLine ParseMeasure(const std::vector<std::string>& given)
{
    CommandLine line;
    line.action = CommandAction::Measure;
    MeasureOptions& options = line.measure;
    Arguments arguments(given);
    while (arguments.Next()) {
        const std::string& argument = arguments.Name();
        if (!arguments.IsOption()) {
            if (argument.empty())
                return UsageError("a picture's path is empty", UsageOf::Measure);
            options.pictures.push_back(argument);
        } else if (argument == "--help" || argument == "-h") {
            line.action = CommandAction::ShowHelp;
            return line;
        } else if (argument == "--pattern" && !arguments.HasAttached()) {
            options.pattern = true;
        } else if (argument == "--spots" && !arguments.HasAttached()) {
            options.spots = true;
        } else if (argument == "--points") {
            const std::optional<std::string> text = arguments.Value();
            if (!text)
                return UsageError("--points needs X1,Y1,X2,Y2", UsageOf::Measure);
            options.points = pointsOf(*text);
            if (!options.points)
                return UsageError("--points takes four integers X1,Y1,X2,Y2, not '" + *text + "'", UsageOf::Measure);
        } else if (std::string complaint; ReadProfileOption(arguments, options, complaint)) {
            if (!complaint.empty())
                return UsageError(complaint, UsageOf::Measure);
        } else if (argument == "--calibration") {
            const std::optional<std::string> text = arguments.Value();
            if (!text || text->empty())
                return UsageError("--calibration needs a calibration's name", UsageOf::Measure);
            options.calibration = *text;
        } else if (argument == "--format") {
            const std::optional<std::string> text = arguments.Value();
            if (text == "csv")
                options.format = RecordFormat::Csv;
            else if (text == "json")
                options.format = RecordFormat::Json;
            else
                return UsageError("--format is csv or json", UsageOf::Measure);
        } else {
            return UsageError("unknown option '" + arguments.Raw() + "'", UsageOf::Measure);
        }
    }
    // The profile's own combination problems are checked first, then the need for some
    // measurement, then --spots' exclusivity, then a picture.
    if (const std::string problem = ProfileOptionsProblem(options); !problem.empty())
        return UsageError(problem, UsageOf::Measure);
    if (!options.pattern && !options.points && !options.profile)
        return UsageError("measure needs --pattern, --points or --profile", UsageOf::Measure);
    // A spot's record has no room for the points' or a profile's values.
    if (options.spots && (!options.pattern || options.points || options.profile))
        return UsageError("--spots goes with --pattern alone", UsageOf::Measure);
    if (options.pictures.empty())
        return UsageError("measure needs a picture", UsageOf::Measure);
    return line;
}

std::string MeasureUsageLine(const std::string& program)
{
    return "usage: " + program +
           " measure [--pattern] [--points X1,Y1,X2,Y2] [--profile X1,Y1,X2,Y2 [--band PX] [--model single|double|periodic]"
           " [--profile-samples]] [--format csv|json] [--calibration NAME] PICTURE...";
}
