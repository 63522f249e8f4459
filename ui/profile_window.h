#pragma once
// The light along a line of the picture and its fringes fitted (the
// picture window's l key): a plot of the level against the position along
// the line with the fitted model over it, the fitted minima or maxima
// marked and the residuals below; the slit's width (and a double slit's
// separation) with its uncertainty, or why there is none. Copy puts the
// samples on the clipboard as tab-separated columns, Export CSV writes
// them to a file. Shown modally over the picture window, which hands it
// the measurement; it writes into no other window.

#include "logic/calibration.h"
#include "logic/fringe_line.h"
#include "logic/fringe_measurement.h"
#include "app/tform.h"

#include <QString>
#include <QStringList>

class QPlainTextEdit;
class QPushButton;

struct ProfileOutcome {
    logic::FringeMeasurement measurement;
    logic::Calibration calibration = logic::DefaultCalibration();
    // How the program chose the line, when the user gave none.
    QString lineChosen;
};

// What the window says of a line the program found.
QString ProfileLineChosenText(const logic::FoundFringeLine& found);

// The plot: levels (saturated samples marked), the fitted model, its
// extrema, and the residuals in a strip below.
class ProfilePlot : public QWidget {
    Q_OBJECT

public:
    explicit ProfilePlot(QWidget* parent = nullptr);
    void SetOutcome(const ProfileOutcome* outcome) { outcome_ = outcome; update(); }
    QSize sizeHint() const override { return {560, 300}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const ProfileOutcome* outcome_ = nullptr;
};

class ProfileForm : public platform::TForm {
    Q_OBJECT

public:
    explicit ProfileForm(QWidget* parent = nullptr);

    // Fills the window with `outcome` and shows it modally over `over`
    // until it is closed.
    void ShowProfile(const ProfileOutcome& outcome, QWidget* over);
    void CopyButtonClick();
    void ExportButtonClick();

    // The window's text, a line each.
    static QStringList ReportLines(const ProfileOutcome& outcome);
    // The samples, a header line and a line each: tab-separated for the
    // clipboard, comma-separated for a file.
    static QString SamplesText(const logic::Profile& profile, QChar separator);

    ProfilePlot* Plot = nullptr;
    QPlainTextEdit* ResultText = nullptr;
    QPushButton* CopyButton = nullptr;
    QPushButton* ExportButton = nullptr;
    QPushButton* CloseButton = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    ProfileOutcome outcome_;
};
