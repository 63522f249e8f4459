#pragma once
// The program's three windows, created in the program's order (the first is
// the main window) and destroyed in reverse with the object; Form1, Form2
// and Form3 name them meanwhile. The added windows (the results table, the
// calibrations, live) are made when first asked for and destroyed first.
// The one place that builds them, for the program, its tests and its
// benchmarks.

class CalibrationsForm;
class LiveForm;
class ResultsForm;

class ProgramWindows {
public:
    ProgramWindows();
    ~ProgramWindows();
    ProgramWindows(const ProgramWindows&) = delete;
    ProgramWindows& operator=(const ProgramWindows&) = delete;
};

// The added windows, made on first use while the program's windows exist;
// null otherwise.
ResultsForm* ResultsWindow();
CalibrationsForm* CalibrationsWindow();
LiveForm* LiveWindow();
