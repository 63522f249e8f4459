#pragma once
// The program's three windows, created in the program's order (the first is
// the main window) and destroyed in reverse with the object; Form1, Form2
// and Form3 name them meanwhile. The one place that builds them, for the
// program, its tests and its benchmarks.

class ProgramWindows {
public:
    ProgramWindows();
    ~ProgramWindows();
    ProgramWindows(const ProgramWindows&) = delete;
    ProgramWindows& operator=(const ProgramWindows&) = delete;
};
