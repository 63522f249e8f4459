#pragma once
// What the window benchmarks share: the program's windows (ProgramWindows),
// and a main() that runs the benchmarks under our application object,
// offscreen unless QT_QPA_PLATFORM says otherwise.

#include "ui/Unit3.h"
#include "app/tapplication.h"
#include "ui/program_windows.h"
#include "ui/unit1.h"
#include "ui/unit2.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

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
