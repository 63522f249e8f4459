#include "ui/program_windows.h"

#include "ui/Unit3.h"
#include "ui/unit1.h"
#include "ui/unit2.h"
#include "state/open_picture.h"

namespace {

void destroyWindows()
{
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
