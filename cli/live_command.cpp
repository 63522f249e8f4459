/*
 * Runs the live subcommand. It parses its own arguments, then either lists the cameras found or
 * opens one camera and measures the whole pattern on its frames. Measuring stops on a frame count,
 * a time limit, an interrupt, the stream's end or lost standard output. Frames go from the camera
 * into a ring that a LiveMeasurer reads on worker threads, and each result comes back through a
 * callback. Under one mutex, that callback tallies dropped and failed frames and either writes a
 * record at once or feeds a running average written at the end. The application object is created
 * before any camera is touched, and the main thread pumps its events while it waits.
 */
#include "cli/live_command.h"

#include "camera/camera_list.h"
#include "camera/live_measurer.h"
#include "cli/command_line.h"
#include "logic/live_average.h"
#include "logic/measurement_record.h"
#include "cli/standard_output.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <optional>
#include <thread>

namespace {

// What parse hands on after its checks: either list is set or camera holds an id, and at most one
// of frames and seconds is nonzero.
struct LiveOptions {
    bool list = false;
    std::string camera;
    long frames = 0;     // 0: no count given
    double seconds = 0;  // 0: no time given
    RecordFormat format = RecordFormat::Csv;
    bool average = false;
};

// parse's outcome: options is set only on success; otherwise help asks for the help text, or
// complaint says what was wrong.
struct Parsed {
    std::optional<LiveOptions> options;
    std::string complaint; // a usage error
    bool help = false;
};

// Reads the whole text as a finite number above zero; trailing characters, an empty text, zero,
// negatives, infinity and NaN give nothing, so "3" gives 3 and "3s" nothing.
std::optional<double> positive(const std::string& text)
{
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value <= 0)
        return std::nullopt;
    return value;
}

// Walks the arguments once. A value comes either attached after '=' (--frames=10) or as the next
// argument, which next() consumes by advancing i. --help returns at once, so anything after it is
// ignored, and the rules that join several options are checked only after the loop.
Parsed parse(const std::vector<std::string>& arguments)
{
    Parsed parsed;
    LiveOptions o;
    // Stores the complaint and returns the Parsed so far, whose options stay empty, so every early
    // return through here is a usage error.
    const auto fail = [&](std::string complaint) {
        parsed.complaint = std::move(complaint);
        return parsed;
    };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::optional<std::string> value;
        // Only a long option is split, at its first '=': "--seconds=2.5" becomes name "--seconds"
        // and value "2.5". A flag such as --list given a value then fails its !value test and
        // lands in the unknown-option complaint.
        if (name.rfind("--", 0) == 0 && name.find('=') != std::string::npos) {
            value = name.substr(name.find('=') + 1);
            name = name.substr(0, name.find('='));
        }
        // Prefers the attached value; otherwise takes the following argument even when it starts
        // with "--", so "--camera --list" uses "--list" as the id.
        const auto next = [&]() -> std::optional<std::string> {
            if (value)
                return value;
            if (i + 1 < arguments.size())
                return arguments[++i];
            return std::nullopt;
        };
        if (name == "--help" || name == "-h") {
            parsed.help = true;
            return parsed;
        } else if (name == "--list" && !value) {
            o.list = true;
        } else if (name == "--average" && !value) {
            o.average = true;
        } else if (name == "--camera") {
            const std::optional<std::string> id = next();
            if (!id || id->empty())
                return fail("--camera needs a camera's id (see --list)");
            o.camera = *id;
        } else if (name == "--frames") {
            const std::optional<std::string> text = next();
            const std::optional<double> n = text ? positive(*text) : std::nullopt;
            // The count goes through positive() as a double, so "10" passes while "2.5", "0" and
            // anything above a billion are refused before the cast to long.
            if (!n || *n != std::floor(*n) || *n > 1e9)
                return fail("--frames takes a whole number of frames, 1 or more");
            o.frames = long(*n);
        } else if (name == "--seconds") {
            const std::optional<std::string> text = next();
            const std::optional<double> s = text ? positive(*text) : std::nullopt;
            // Fractions such as 0.5 are allowed here, unlike for --frames; values above ten
            // million seconds are refused.
            if (!s || *s > 1e7)
                return fail("--seconds takes a positive number of seconds");
            o.seconds = *s;
        } else if (name == "--format") {
            const std::optional<std::string> text = next();
            // A missing value compares unequal to both names and so ends in the complaint.
            if (text == "csv")
                o.format = RecordFormat::Csv;
            else if (text == "json")
                o.format = RecordFormat::Json;
            else
                return fail("--format is csv or json");
        } else {
            return fail("unknown option '" + arguments[i] + "'");
        }
    }
    // Exactly one of --list and --camera must be given, and at most one of the two stopping
    // limits.
    if (o.list && !o.camera.empty())
        return fail("--list and --camera do not go together");
    if (!o.list && o.camera.empty())
        return fail("live needs --camera ID or --list");
    if (o.frames > 0 && o.seconds > 0)
        return fail("--frames and --seconds do not go together");
    parsed.options = o;
    return parsed;
}

// Set by the SIGINT and SIGTERM handlers installed in measureLive and read by its waiting loop;
// atomic so the handler's store is seen there.
std::atomic<bool> interrupted{false};

// "2026-03-01T12:00:00.250Z"
std::string timestampText(std::chrono::system_clock::time_point when)
{
    // Works in whole milliseconds since the epoch: the seconds go through gmtime_r for the UTC
    // calendar fields, and the remainder becomes the three-digit fraction. For example, 5250 ms
    // splits into 5 s and a fraction of 250.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    const std::time_t seconds = std::time_t(ms / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, int(ms % 1000));
    return text;
}

// The pattern's record (its first column, the file, left empty and cut
// off) after the live columns.
class Records {
public:
    // Every record made here lays out only the pattern's columns, headed by camera, the id printed
    // in each record.
    Records(RecordFormat format, const std::string& camera) : format_(format), camera_(camera)
    {
        layout_.pattern = true;
    }

    std::string Header() const
    {
        // The pattern's header starts with the file column; cutting at its first comma keeps that
        // comma, so the live columns take the file column's place.
        std::string pattern = logic::CsvHeader(layout_);
        return "camera,frame,timestamp,dropped" + pattern.substr(pattern.find(','));
    }

    std::string Line(const camera::LiveMeasurement& m) const
    {
        logic::MeasurementRecord record;
        record.pattern = m.lattice;
        record.error = m.error;
        if (format_ == RecordFormat::Csv) {
            const std::string pattern = logic::CsvLine(record, layout_);
            return logic::CsvField(camera_) + "," + std::to_string(m.sequence) + "," + timestampText(m.taken) + "," +
                   std::to_string(m.dropped) + pattern;
        }
        const std::string pattern = logic::JsonLine(record, layout_); // {"file": "", ...}
        // The JSON object is cut just before its first comma, which drops the empty file member
        // and keeps ", ...}". With no comma at all, only the closing brace is kept.
        const std::string rest = pattern.substr(pattern.find(',') == std::string::npos ? pattern.size() - 1
                                                                                         : pattern.find(','));
        return "{\"camera\": " + jsonText(camera_) + ", \"frame\": " + std::to_string(m.sequence) +
               ", \"timestamp\": \"" + timestampText(m.taken) + "\", \"dropped\": " + std::to_string(m.dropped) +
               (rest == "}" ? "}" : rest);
    }

    // Builds the one summary record of --average. The counts are written as integers and the
    // spacing statistics through the record writer's number text, unquoted in JSON. For CSV the
    // result is a header plus one line; otherwise it is one JSON object.
    std::string Average(const logic::AverageResult& a, std::uint64_t dropped, std::uint64_t failed) const
    {
        const std::vector<std::pair<const char*, std::string>> fields = {
            {"frames", std::to_string(a.frames)},
            {"dropped", std::to_string(dropped)},
            {"failed", std::to_string(failed)},
            {"spacing_um", logic::NumberText(a.mean)},
            {"spacing_u_um", logic::NumberText(a.total)},
            {"spacing_se_um", logic::NumberText(a.standardError)},
            {"spacing_sd_um", logic::NumberText(a.deviation)},
            {"spacing_common_u_um", logic::NumberText(a.common)},
        };
        std::string header = "camera", line = logic::CsvField(camera_), json = "{\"camera\": " + jsonText(camera_);
        for (const auto& [name, value] : fields) {
            header += std::string(",") + name;
            line += "," + value;
            json += std::string(", \"") + name + "\": " + value;
        }
        return format_ == RecordFormat::Csv ? header + "\n" + line + "\n" : json + "}\n";
    }

private:
    // Quotes text as the record writer does by making a record whose only member is the file. It
    // keeps what lies between the first ": " and the closing brace, that is, the quoted string.
    // The key comes first, so a text that itself holds ": " is still cut at the key's separator.
    static std::string jsonText(const std::string& text)
    {
        // The record writer's own quoting, through a record of just this text.
        logic::MeasurementRecord record;
        record.file = text;
        const std::string line = logic::JsonLine(record, logic::RecordLayout{}); // {"file": "..."}
        return line.substr(line.find(": ") + 2, line.size() - line.find(": ") - 3);
    }

    RecordFormat format_;
    std::string camera_;
    logic::RecordLayout layout_;
};

// Prints every camera found as CSV; the listing's notes go to standard error only when nothing was
// found, and an empty list still exits 0, since 1 means only that standard output failed.
int listCameras(const std::string& program)
{
    const camera::CameraListing listing = camera::ListCameras();
    std::string text = "id,name,serial,address\n";
    for (const camera::CameraInfo& c : listing.cameras)
        text += logic::CsvField(c.id) + "," + logic::CsvField(c.name) + "," + logic::CsvField(c.serial) + "," +
                logic::CsvField(c.address) + "\n";
    if (listing.cameras.empty())
        for (const std::string& note : listing.notes)
            std::fprintf(stderr, "%s: %s\n", program.c_str(), note.c_str());
    return WriteStandardOutput(text, program) ? 0 : 1;
}

// Opens the camera, starts its stream into the ring and waits on the main thread while the
// measurer's callback does the per-frame work. Afterwards it reports refused frames and an early
// end of the stream, and writes the average if asked.
int measureLive(const LiveOptions& o, const std::string& program)
{
    std::unique_ptr<camera::LiveCamera> live;
    try {
        live = camera::OpenCamera(o.camera);
    } catch (const camera::CameraError& error) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), error.what());
        return 1;
    }
    // Records carry the id the opened camera reports, not the text given to --camera, which may be
    // a serial or an address.
    const std::string name = live->Info().id;
    const Records records(o.format, name);
    // The CSV header is written up front only for per-frame records; --average writes its own
    // header with its single line, and JSON lines have none.
    if (!o.average && o.format == RecordFormat::Csv && !WriteStandardOutput(records.Header() + "\n", program))
        return 1;

    camera::FrameRing ring(4);
    logic::RunningAverage average(logic::DefaultCalibration());
    // Guards dropped, unmeasurable, the average and the writes, which the measurer's threads and
    // the main thread's final reads share.
    std::mutex mutex;
    std::atomic<long> measured{0};
    std::atomic<bool> failed{false}, outputLost{false}, done{false};
    std::uint64_t dropped = 0, unmeasurable = 0;
    // hardware_concurrency may report 0; at least one measuring thread is used.
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    camera::LiveMeasurer measurer(
        ring, logic::DefaultCalibration(), threads,
        [&](const camera::LiveMeasurement& m) {
            // Every callback holds the mutex for its whole run, so records are written one at a
            // time, and once done is set under the same lock no later callback writes anything.
            const std::lock_guard lock(mutex);
            if (done || outputLost)
                return;
            dropped += m.dropped;
            if (!m.error.empty()) {
                std::fprintf(stderr, "%s: %s: frame %llu: %s\n", program.c_str(), name.c_str(),
                             static_cast<unsigned long long>(m.sequence), m.error.c_str());
                failed = true;
                ++unmeasurable;
            } else if (o.average) {
                average.Add(m.lattice->spacing);
            }
            if (!o.average && !WriteStandardOutput(records.Line(m) + "\n", program))
                outputLost = true;
            // Counted only when a frame limit was given; measured counts every delivered result,
            // failed frames included.
            if (o.frames > 0 && ++measured >= o.frames)
                done = true;
        },
        [&] { done = true; });

    // If the stream cannot start, the measurer is stopped before returning.
    try {
        live->Start(ring);
    } catch (const camera::CameraError& error) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), error.what());
        measurer.Stop();
        return 1;
    }
    // Reset before the handlers go in, so an interrupt seen earlier does not end this wait at
    // once.
    interrupted = false;
    std::signal(SIGINT, [](int) { interrupted = true; });
    std::signal(SIGTERM, [](int) { interrupted = true; });
    // With no --seconds the duration is zero, and end is never consulted, because the loop tests
    // o.seconds > 0 first.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(o.seconds);
    // The webcam's frames come through this thread's events.
    while (!done && !outputLost && !interrupted && !(o.seconds > 0 && std::chrono::steady_clock::now() >= end)) {
        // Events are pumped for up to 10 ms and then the thread sleeps 5 ms, so the stopping
        // conditions are rechecked many times a second.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const bool streamEnded = ring.Ended();
    const std::string reason = ring.EndReason();
    {
        const std::lock_guard lock(mutex);
        // Set under the lock, so a callback already running finishes first and every later one
        // returns without writing.
        done = true;
    }
    measurer.Stop();
    live->Stop();
    // The default handlers come back, so a later Ctrl+C ends the program as usual.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);

    const camera::RingCounts counts = ring.Counts();
    if (counts.refused > 0)
        std::fprintf(stderr, "%s: %s: %llu frames refused: %s\n", program.c_str(), name.c_str(),
                     static_cast<unsigned long long>(counts.refused), ring.LastRefusal().c_str());
    bool stopped = false;
    // An ended stream is a failure unless the frame limit had already been reached; with no limit,
    // any end of the stream is reported.
    if (streamEnded && (o.frames == 0 || measured < o.frames)) {
        std::fprintf(stderr, "%s: %s: %s (after %ld measured frames)\n", program.c_str(), name.c_str(), reason.c_str(),
                     measured.load());
        stopped = true;
    }
    if (o.average && !outputLost) {
        const std::lock_guard lock(mutex);
        const logic::AverageResult result = average.Result();
        // With no frame measured the run fails rather than printing an empty average.
        if (result.frames == 0) {
            std::fprintf(stderr, "%s: %s: no frame measured, so no average\n", program.c_str(), name.c_str());
            return 1;
        }
        if (!WriteStandardOutput(records.Average(result, dropped, unmeasurable), program))
            return 1;
    }
    // Returns 1 when any frame could not be measured, output was lost or the stream stopped early;
    // an interrupt, the time limit or a reached frame count alone gives 0.
    return failed || outputLost || stopped ? 1 : 0;
}

std::string liveHelp(const std::string& program)
{
    return LiveUsageLine(program) + "\n"
           "\n"
           "Measure the whole pattern on the frames of a live camera: a lab camera\n"
           "(GigE Vision, USB3 Vision) through Aravis, or a webcam. The newest frame is\n"
           "measured whenever the previous measurement has finished; frames that arrive\n"
           "meanwhile are counted in the next record's dropped column.\n"
           "  --list             the cameras found: id, name, serial, address\n"
           "  --camera ID        the camera to measure (its id, serial or address;\n"
           "                     a webcam's id starts webcam:)\n"
           "  --frames N         stop after N measured frames\n"
           "  --seconds S        stop after S seconds (else at Ctrl+C)\n"
           "  --format csv|json  CSV with a header line (the default), or JSON lines\n"
           "  --average          one record at the end: the mean spacing of the frames\n"
           "                     measured, its standard error from their scatter, and\n"
           "                     the set-up's common uncertainty kept apart\n";
}

} // namespace

std::string LiveUsageLine(const std::string& program)
{
    return "usage: " + program +
           " live --list | --camera ID [--frames N | --seconds S] [--format csv|json] [--average]";
}

// Help and usage errors are handled before any application object exists. A usage error prints the
// complaint and the usage line on one line and exits with kUsageExitCode.
int RunLive(const std::vector<std::string>& arguments, const std::string& program)
{
    const Parsed parsed = parse(arguments);
    if (parsed.help)
        return WriteStandardOutput(liveHelp(program), program) ? 0 : 1;
    if (!parsed.options) {
        std::fprintf(stderr, "%s: %s; %s\n", program.c_str(), parsed.complaint.c_str(), LiveUsageLine(program).c_str());
        return kUsageExitCode;
    }
    // Qt Multimedia lists and streams webcams through an application
    // object; none needs a display.
    int argc = 1;
    char name[] = "veltrascope";
    char* argv[] = {name, nullptr};
    // Qt keeps using argc and argv, so they are locals of this scope and last until the chosen
    // command has returned.
    QCoreApplication application(argc, argv);
    return parsed.options->list ? listCameras(program) : measureLive(*parsed.options, program);
}
