// The program's entry: the application object, then the three windows in
// their order (the first is the main window), only the main one shown.

#include "Unit3.h"
#include "display_guard.h"
#include "tapplication.h"
#include "unit1.h"
#include "unit2.h"

#include <exception>
#include <memory>

int main(int argc, char** argv)
{
    std::unique_ptr<platform::TApplication> application;
    {
        const platform::DisplayGuard guard(argc > 0 ? argv[0] : "veltrascope");
        application = std::make_unique<platform::TApplication>(argc, argv);
    }
    try {
        auto form1 = std::make_unique<TForm1>();
        Form1 = form1.get();
        auto form2 = std::make_unique<TForm2>();
        Form2 = form2.get();
        auto form3 = std::make_unique<TForm3>();
        Form3 = form3.get();
        Form1->show();
        return application->exec();
    } catch (const std::exception& error) {
        // A failed start-up is reported, and is not a success.
        platform::ShowErrorBox(QString::fromStdString(error.what()));
        return 1;
    }
}
