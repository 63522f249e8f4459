#include "command_line.h"

#include "integer_text.h"
#include "measurement_error.h"
#include "measurement_record.h"

#include <charconv>
#include <cmath>

namespace {

CommandLine usageError(std::string complaint, bool measure = false)
{
    CommandLine line;
    line.action = CommandAction::UsageError;
    line.complaint = std::move(complaint);
    line.aboutMeasure = measure;
    return line;
}

// "X1,Y1,X2,Y2", each converted as the measurement window's fields are.
std::optional<std::array<std::int32_t, 4>> pointsOf(const std::string& text)
{
    std::array<std::int32_t, 4> points{};
    std::size_t start = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::size_t comma = text.find(',', start);
        if ((i < 3) != (comma != std::string::npos))
            return std::nullopt;
        try {
            points[i] = logic::ParseInteger(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        } catch (const logic::MeasurementError&) {
            return std::nullopt;
        }
        start = comma + 1;
    }
    return points;
}

// Walks a command's arguments: options, whose values come as "--name
// value" or "--name=value", and after "--" or without a leading dash the
// pictures.
class Arguments {
public:
    explicit Arguments(const std::vector<std::string>& all) : all_(all) {}

    // Moves to the next argument; false past the last.
    bool Next()
    {
        if (++at_ >= all_.size())
            return false;
        const std::string& raw = all_[at_];
        attached_.reset();
        option_ = !ended_ && raw.size() > 1 && raw[0] == '-';
        name_ = raw;
        if (option_ && raw.rfind("--", 0) == 0 && raw.find('=') != std::string::npos) {
            attached_ = raw.substr(raw.find('=') + 1);
            name_ = raw.substr(0, raw.find('='));
        }
        if (option_ && raw == "--") {
            ended_ = true;
            return Next();
        }
        return true;
    }
    bool IsOption() const { return option_; }
    const std::string& Name() const { return name_; }
    const std::string& Raw() const { return all_[at_]; }
    bool HasAttached() const { return attached_.has_value(); }
    // The option's value: attached, or the next argument.
    std::optional<std::string> Value()
    {
        if (attached_)
            return attached_;
        if (at_ + 1 < all_.size())
            return all_[++at_];
        return std::nullopt;
    }

private:
    const std::vector<std::string>& all_;
    std::size_t at_ = std::size_t(-1);
    bool ended_ = false, option_ = false;
    std::string name_;
    std::optional<std::string> attached_;
};

CommandLine parseMeasure(const std::vector<std::string>& given)
{
    CommandLine line;
    line.action = CommandAction::Measure;
    MeasureOptions& options = line.measure;
    Arguments arguments(given);
    while (arguments.Next()) {
        const std::string& argument = arguments.Name();
        if (!arguments.IsOption()) {
            if (argument.empty())
                return usageError("a picture's path is empty", true);
            options.pictures.push_back(argument);
        } else if (argument == "--help" || argument == "-h") {
            line.action = CommandAction::ShowHelp;
            return line;
        } else if (argument == "--pattern" && !arguments.HasAttached()) {
            options.pattern = true;
        } else if (argument == "--points") {
            const std::optional<std::string> text = arguments.Value();
            if (!text)
                return usageError("--points needs X1,Y1,X2,Y2", true);
            options.points = pointsOf(*text);
            if (!options.points)
                return usageError("--points takes four integers X1,Y1,X2,Y2, not '" + *text + "'", true);
        } else if (argument == "--calibration") {
            const std::optional<std::string> text = arguments.Value();
            if (!text || text->empty())
                return usageError("--calibration needs a calibration's name", true);
            options.calibration = *text;
        } else if (argument == "--format") {
            const std::optional<std::string> text = arguments.Value();
            if (text == "csv")
                options.format = RecordFormat::Csv;
            else if (text == "json")
                options.format = RecordFormat::Json;
            else
                return usageError("--format is csv or json", true);
        } else {
            return usageError("unknown option '" + arguments.Raw() + "'", true);
        }
    }
    if (!options.pattern && !options.points)
        return usageError("measure needs --pattern or --points", true);
    if (options.pictures.empty())
        return usageError("measure needs a picture", true);
    return line;
}

CommandLine calibrateError(std::string complaint)
{
    CommandLine line = usageError(std::move(complaint));
    line.aboutCalibrate = true;
    return line;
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

CommandLine parseCalibrate(const std::vector<std::string>& given)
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
    if (!pitchGiven)
        return calibrateError("calibrate needs --pitch");
    if (options.references.empty())
        return calibrateError("calibrate needs a reference picture");
    return line;
}

} // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments)
{
    if (!arguments.empty() && arguments[0] == "measure")
        return parseMeasure(std::vector<std::string>(arguments.begin() + 1, arguments.end()));
    if (!arguments.empty() && arguments[0] == "calibrate")
        return parseCalibrate(std::vector<std::string>(arguments.begin() + 1, arguments.end()));
    CommandLine line;
    bool optionsEnded = false;
    for (const std::string& argument : arguments) {
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && (argument == "--help" || argument == "-h")) {
            line.action = CommandAction::ShowHelp;
            return line;
        } else if (!optionsEnded && argument == "--version") {
            line.action = CommandAction::ShowVersion;
            return line;
        } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
            return usageError("unknown option '" + argument + "'");
        } else if (!line.picture.empty()) {
            return usageError("only one picture can be opened");
        } else if (argument.empty()) {
            return usageError("the picture's path is empty");
        } else {
            line.picture = argument;
        }
    }
    return line;
}

std::string UsageLine(const std::string& program)
{
    return "usage: " + program + " [--help] [--version] [PICTURE.bmp]";
}

std::string MeasureUsageLine(const std::string& program)
{
    return "usage: " + program +
           " measure [--pattern] [--points X1,Y1,X2,Y2] [--format csv|json] [--calibration NAME] PICTURE...";
}

std::string CalibrateUsageLine(const std::string& program)
{
    return "usage: " + program +
           " calibrate --name NAME --pitch UM [--pitch-u UM] [--wavelength NM] [--wavelength-u NM] REFERENCE...";
}

std::string VersionText(const std::string& program)
{
    return program + " " VELTRASCOPE_VERSION "\n";
}

std::string HelpText(const std::string& program)
{
    return UsageLine(program) + "\n" + MeasureUsageLine(program) + "\n" + CalibrateUsageLine(program) + "\n"
           "\n"
           "Measure the spacing between two points on a Windows bitmap picture.\n"
           "Choose a picture in the main window (or name one here), press the mouse\n"
           "on two points of it, and read the spacing in micrometer.\n"
           "\n"
           "  PICTURE.bmp  open this picture at start-up, as if chosen in the file list\n"
           "               (PNG, JPEG and TIFF pictures open too: .png .jpg .jpeg .tif .tiff)\n"
           "  --help       print this text and exit\n"
           "  --version    print the version and exit\n"
           "\n"
           "measure: measure pictures without a display, one record a picture on\n"
           "standard output (a picture that cannot be read or measured is reported on\n"
           "standard error and the rest go on; the exit status is then 1).\n"
           "  --pattern                 the whole pattern: every spot, the lattice through\n"
           "                            them, the spacing with its standard uncertainty\n"
           "  --points X1,Y1,X2,Y2      the spacing of two points, as the measurement\n"
           "                            window computes it\n"
           "  --format csv|json         CSV with a header line (the default), or one\n"
           "                            JSON object a line\n"
           "  --calibration NAME        measure under a kept calibration (its wavelength\n"
           "                            and screen distance, and their uncertainties);\n"
           "                            else under the built-in default\n"
           "\n"
           "calibrate: fit the screen distance L in pixels from reference pictures of a\n"
           "grating of known pitch taken in the set-up, and keep it by name.\n"
           "  --name NAME               the new calibration's name\n"
           "  --pitch UM, --pitch-u UM  the reference's pitch and its uncertainty, micrometre\n"
           "  --wavelength NM           the wavelength, nanometre (632.8 unless given)\n"
           "  --wavelength-u NM         its uncertainty, nanometre\n"
           "\n"
           "See the manual page veltrascope(1) for the keys, the columns and the\n"
           "environment.\n";
}
