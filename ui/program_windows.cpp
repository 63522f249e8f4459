#include "ui/program_windows.h"

#include "ui/Unit3.h"
#include "ui/calibrations_window.h"
#include "ui/live_window.h"
#include "ui/results_window.h"
#include "ui/unit1.h"
#include "ui/unit2.h"
#include "state/open_picture.h"

#include <memory>

namespace {

std::unique_ptr<ResultsForm> resultsForm;
std::unique_ptr<CalibrationsForm> calibrationsForm;
std::unique_ptr<LiveForm> liveForm;

template <typename Form>
Form* madeOnFirstUse(std::unique_ptr<Form>& form)
{
    if (Form1 == nullptr)
        return nullptr;
    if (!form)
        form = std::make_unique<Form>();
    return form.get();
}

void destroyWindows()
{
    liveForm.reset();
    calibrationsForm.reset();
    resultsForm.reset();
    delete Form3;
    Form3 = nullptr;
    delete Form2;
    Form2 = nullptr;
    delete Form1;
    Form1 = nullptr;
}

} // namespace

ProgramWindows::ProgramWindows()
{
    // The windows start with no picture open.
    ShownPicture() = OpenPicture();
    // Each window may look up the ones made before it; a window that fails
    // to start takes the ones before it with it.
    try {
        Form1 = new TForm1;
        Form2 = new TForm2;
        Form3 = new TForm3;
    } catch (...) {
        destroyWindows();
        throw;
    }
}

ProgramWindows::~ProgramWindows()
{
    destroyWindows();
}

ResultsForm* ResultsWindow()
{
    return madeOnFirstUse(resultsForm);
}

CalibrationsForm* CalibrationsWindow()
{
    return madeOnFirstUse(calibrationsForm);
}

LiveForm* LiveWindow()
{
    return madeOnFirstUse(liveForm);
}
