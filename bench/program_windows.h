#pragma once
// The program's three windows for a benchmark, created as the program
// creates them and destroyed again with the object.

#include "Unit3.h"
#include "unit1.h"
#include "unit2.h"

#include <memory>

struct ProgramWindows {
    std::unique_ptr<TForm1> form1 = std::make_unique<TForm1>();
    std::unique_ptr<TForm2> form2 = std::make_unique<TForm2>();
    std::unique_ptr<TForm3> form3 = std::make_unique<TForm3>();
    ProgramWindows()
    {
        Form1 = form1.get();
        Form2 = form2.get();
        Form3 = form3.get();
    }
};
