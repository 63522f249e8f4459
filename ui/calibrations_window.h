#pragma once
// The calibrations window: the kept calibrations and the one in use; a
// calibration is entered (wavelength and screen distance with their
// uncertainties, or the distance as length and pixel scale), fitted from
// the reference grating shown in the picture window, saved, deleted or
// chosen. Opened with Ctrl+L from the chooser (unit1), the picture window
// (unit2) and the measurement window (Unit3), modally over that window;
// it changes only the calibration file (calibration_store).

#include "logic/calibration.h"
#include "app/tform.h"
#include "ui_calibrations.h"

#include <QImage>

class CalibrationsForm : public platform::TForm, public Ui::CalibrationsForm {
    Q_OBJECT

public:
    explicit CalibrationsForm(QWidget* parent = nullptr);

    // Shows the window modally over `over` until it is closed. With a
    // picture, L can be fitted from it (the reference named `name`).
    void ShowOver(QWidget* over, const QImage& reference, const QString& name);

    void NewButtonClick();
    void SaveButtonClick();
    void DeleteButtonClick();
    void UseButtonClick();
    void FitButtonClick();

    // The calibration as the fields hold it; throws MeasurementError
    // naming the field that is wrong.
    logic::Calibration Entered() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refreshList(const std::string& select);
    void showSelected();
    void screenFromDistance();
    // Runs a change of the file; a damaged file is set aside if the user agrees.
    void write(const std::function<void()>& change);
    std::string selectedName() const;

    std::string editing_;   // the kept calibration the fields came from ("" for a new one)
    QImage reference_;
    QString referenceName_;
    QString fittedMethod_;  // how the fit made L, while the fields keep its values
    QString fittedScreen_;
};
