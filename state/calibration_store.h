#pragma once
// The program's calibrations: read from the user's calibration file at
// start (a damaged or unreadable file leaves the built-in default in use
// and says why), the one in use, and the changes the user makes, each
// written at once under the file's lock onto what the file holds then.
// Shared by the windows and the command line.

#include "logic/calibration.h"

#include <QString>

class CalibrationStore {
public:
    // The file in the user's configuration folder, or `path`.
    explicit CalibrationStore(QString path = {});

    // Reads the file again.
    void Load();
    const logic::CalibrationBook& Book() const { return book_; }
    // The calibration in use: the chosen one, or the default.
    logic::Calibration InUse() const;
    const QString& Path() const { return path_; }
    // What was wrong with the file when it was read; empty when nothing.
    const QString& Problem() const { return problem_; }
    bool Damaged() const { return damaged_; }

    // Each writes the file; throws KeptFileError or MeasurementError (a
    // refused calibration, or a file found damaged when it is re-read).
    void Put(const logic::Calibration& calibration, const std::string& replacing);
    void Remove(const std::string& name);
    void Choose(const std::string& name);
    // Moves a damaged file aside under the file's lock (as PATH.damaged, or
    // PATH.damaged-2 and on where that is taken: an earlier copy is never
    // replaced), so that changes start from an empty file; the user is
    // asked before. A file another program has mended meanwhile is kept.
    void SetDamagedFileAside();
    // The name the damaged file would be set aside as now.
    QString AsideName() const;

private:
    void change(const std::function<void(logic::CalibrationBook&)>& apply);

    QString path_;
    logic::CalibrationBook book_;
    QString problem_;
    bool damaged_ = false;
};

// The program's one store (the windows' and the command line's).
CalibrationStore& Calibrations();
