// The program's entry: the command line (measure runs without a display or
// an application object), the application object, then the
// three windows in their order (the first is the main window), only the
// main one shown; a picture named on the command line is opened from the
// event loop, as if chosen in the file list.

#include "Unit3.h"
#include "calibration_store.h"
#include "results_store.h"
#include "calibrate_command.h"
#include "command_line.h"
#include "app/display_guard.h"
#include "app/handler_guard.h"
#include "measure_command.h"
#include "standard_output.h"
#include "app/tapplication.h"
#include "unit1.h"
#include "unit2.h"

#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string programName(int argc, char** argv)
{
    const std::string path = argc > 0 && argv[0] != nullptr ? argv[0] : "veltrascope";
    return path.substr(path.find_last_of('/') + 1);
}

} // namespace

int main(int argc, char** argv)
{
    const std::string program = programName(argc, argv);
    const CommandLine command = ParseCommandLine(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
    switch (command.action) {
    case CommandAction::ShowHelp:
        return WriteStandardOutput(HelpText(program), program) ? 0 : 1;
    case CommandAction::ShowVersion:
        return WriteStandardOutput(VersionText(program), program) ? 0 : 1;
    case CommandAction::UsageError:
        std::fprintf(stderr, "%s: %s; %s\n", program.c_str(), command.complaint.c_str(),
                     (command.aboutMeasure     ? MeasureUsageLine(program)
                      : command.aboutCalibrate ? CalibrateUsageLine(program)
                                               : UsageLine(program))
                         .c_str());
        return kUsageExitCode;
    case CommandAction::Measure:
        return RunMeasure(command.measure, program);
    case CommandAction::Calibrate:
        return RunCalibrate(command.calibrate, program);
    case CommandAction::Run:
        break;
    }

    std::unique_ptr<platform::TApplication> application;
    {
        const platform::DisplayGuard guard(program.c_str());
        application = std::make_unique<platform::TApplication>(argc, argv);
    }
    try {
        // The calibrations kept by the user; a damaged file is said in the
        // calibrations window and leaves the default in use.
        Calibrations().Load();
        // The results kept by earlier runs, read behind the windows (a
        // journal may hold millions); what was wrong with it is said in the
        // results window.
        Results().LoadInBackground();
        auto form1 = std::make_unique<TForm1>();
        Form1 = form1.get();
        auto form2 = std::make_unique<TForm2>();
        Form2 = form2.get();
        auto form3 = std::make_unique<TForm3>();
        Form3 = form3.get();
        Form1->show();
        if (!command.picture.empty()) {
            // Kept as the bytes given: a name need not be UTF-8.
            const QByteArray picture(command.picture.data(), qsizetype(command.picture.size()));
            QTimer::singleShot(0, Form1, [picture] { platform::CallHandler([&] { Form1->OpenNamedPicture(picture); }); });
        }
        return application->exec();
    } catch (const std::exception& error) {
        // A failed start-up is reported, and is not a success.
        platform::ShowErrorBox(QString::fromStdString(error.what()));
        return 1;
    }
}
