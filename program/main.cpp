// The program's entry: the command line (which runs without a display or
// an application object), else the application object and the three
// windows, only the main one shown; a picture named on the command line is
// opened from the event loop, as if chosen in the file list.

#include "app/display_guard.h"
#include "app/handler_guard.h"
#include "app/tapplication.h"
#include "state/calibration_store.h"
#include "cli/command_line.h"
#include "ui/program_windows.h"
#include "state/results_store.h"
#include "cli/run_command.h"
#include "ui/unit1.h"

#include <QFile>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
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
    if (const std::optional<int> status = RunCommandLine(command, program))
        return *status;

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
        const ProgramWindows windows;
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
