/*
 * Keeps the calibration book read from one file and changes it only through that file: each change
 * re-reads the file under its lock, applies the edit to that fresh copy, writes it back, and only
 * then replaces the book held in memory. A change that finds the file unparseable marks it damaged
 * and refuses, so the file must be set aside before editing can go on. Calibrations() gives the
 * one shared store.
 */
#include "state/calibration_store.h"

#include "files/kept_file.h"
#include "logic/measurement_error.h"

#include <QFile>

namespace {

const QString kAsideSuffix = QStringLiteral(".damaged");

} // namespace

// An empty path stands for calibrations.conf among the kept files.
CalibrationStore::CalibrationStore(QString path)
    : path_(path.isEmpty() ? platform::KeptFilePath(QStringLiteral("calibrations.conf")) : std::move(path))
{
}

void CalibrationStore::Load()
{
    // Cleared first, so a failed read leaves an empty book and no stale problem, and InUse falls
    // back to the default.
    book_ = {};
    problem_.clear();
    damaged_ = false;
    try {
        // When no bytes come back the book stays empty with no problem; a KeptFileError sets only
        // the problem, while a parse failure also marks the file damaged, which makes later
        // changes refuse.
        if (const std::optional<QByteArray> bytes = platform::ReadKeptFile(path_))
            book_ = logic::ParseCalibrations(bytes->toStdString());
    } catch (const platform::KeptFileError& error) {
        problem_ = QString::fromStdString(error.what());
    } catch (const std::runtime_error& error) {
        problem_ = QStringLiteral("The calibration file %1 is damaged (%2); the default calibration is in use")
                       .arg(path_, QString::fromStdString(error.what()));
        damaged_ = true;
    }
}

logic::Calibration CalibrationStore::InUse() const
{
    // A chosen name with no entry in the book (Choose accepts the default's name without one)
    // gives the built-in default.
    if (const logic::Calibration* chosen = logic::FindCalibration(book_, book_.chosen))
        return *chosen;
    return logic::DefaultCalibration();
}

void CalibrationStore::change(const std::function<void(logic::CalibrationBook&)>& apply)
{
    // Filled inside the update, so book_ is replaced only once UpdateKeptFile returns; if the
    // callback or the write throws, book_ and problem_ keep their old values.
    logic::CalibrationBook written;
    platform::UpdateKeptFile(path_, [&](const std::optional<QByteArray>& current) {
        logic::CalibrationBook book;
        if (current) {
            // The edit applies to what the file holds now, not to book_, so changes written by
            // another program since Load survive.
            try {
                book = logic::ParseCalibrations(current->toStdString());
            } catch (const std::runtime_error& error) {
                // Never written over without the user's word.
                damaged_ = true;
                throw logic::MeasurementError(QStringLiteral("The calibration file %1 is damaged (%2)")
                                                  .arg(path_, QString::fromStdString(error.what()))
                                                  .toStdString());
            }
        }
        apply(book);
        written = book;
        return QByteArray::fromStdString(logic::FormatCalibrations(book));
    });
    book_ = written;
    problem_.clear();
    damaged_ = false;
}

void CalibrationStore::Put(const logic::Calibration& calibration, const std::string& replacing)
{
    // Checked before the file is locked, so an invalid calibration never touches the file.
    if (const std::optional<std::string> problem = logic::CalibrationProblem(calibration))
        throw logic::MeasurementError(*problem);
    change([&](logic::CalibrationBook& book) {
        // Another calibration of that name (not the one edited) is refused.
        if (calibration.name != replacing && logic::FindCalibration(book, calibration.name) != nullptr)
            throw logic::MeasurementError("A calibration named \"" + calibration.name + "\" exists already");
        logic::PutCalibration(book, calibration, replacing);
    });
}

void CalibrationStore::Remove(const std::string& name)
{
    change([&](logic::CalibrationBook& book) { logic::RemoveCalibration(book, name); });
}

void CalibrationStore::Choose(const std::string& name)
{
    change([&](logic::CalibrationBook& book) {
        // The default's name needs no entry in the book.
        if (name != logic::kDefaultCalibrationName && logic::FindCalibration(book, name) == nullptr)
            throw logic::MeasurementError("There is no calibration named \"" + name + "\"");
        book.chosen = name;
    });
}

QString CalibrationStore::AsideName() const
{
    return platform::FreeAsideName(path_, kAsideSuffix);
}

void CalibrationStore::SetDamagedFileAside()
{
    logic::CalibrationBook kept;
    platform::UpdateKeptFile(path_, [&](const std::optional<QByteArray>& current) {
        if (current) {
            try {
                // Mended or set aside by another program meanwhile: kept.
                kept = logic::ParseCalibrations(current->toStdString());
                return *current;
            } catch (const std::runtime_error&) {
                platform::MoveKeptFileAside(path_, kAsideSuffix);
            }
        }
        // An absent file, or one just moved aside, is written as an empty book, so later changes
        // start from a file that parses.
        return QByteArray::fromStdString(logic::FormatCalibrations(kept));
    });
    book_ = kept;
    damaged_ = false;
    problem_.clear();
}

CalibrationStore& Calibrations()
{
    // Built on first call with the default path; every caller shares this one instance.
    static CalibrationStore store;
    return store;
}
