#pragma once
// What the window benchmarks share: the program's three windows, created as
// the program creates them and destroyed again with the object, and a main()
// that runs the benchmarks under our application object, offscreen unless
// QT_QPA_PLATFORM says otherwise.

#include "Unit3.h"
#include "app/tapplication.h"
#include "unit1.h"
#include "unit2.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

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

inline int RunWindowBenchmarks(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    // What the chooser remembers (its folder, its picture types) goes to a
    // configuration folder of the run's own, never the user's.
    QTemporaryDir configuration;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configuration.path()));
    platform::TApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
