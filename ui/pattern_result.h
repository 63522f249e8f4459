#pragma once
// The result of measuring the whole pattern (the picture window's p key):
// the spacing of each family of spot rows with its standard uncertainty,
// the angle between the lattice directions, the small-angle value, the
// spots used and left out, the zero order and the set-up, and a plot of
// each used spot's residual against its order. Copy puts the text on the
// clipboard. Shown modally over the picture window (unit2), which hands
// it the result; it writes into no other window.

#include "logic/calibration.h"
#include "logic/lattice_fit.h"
#include "logic/measurement_record.h"
#include "app/tform.h"
#include "ui_pattern_result.h"

#include <QStringList>

struct PatternOutcome {
    logic::LatticeResult lattice;
    logic::LatticeSetup setup;
    bool zeroOrderSnapped = false; // the zero order is the spot snapped to with c
    logic::Calibration calibration = logic::DefaultCalibration(); // the set-up's lambda and L
    std::vector<logic::SpotRecord> spots; // every spot found, the lattice's indices
    std::string channel; // the colour channel measured; empty: grey or the luminance
};

class PatternResultForm : public platform::TForm, public Ui::PatternResultForm {
    Q_OBJECT

public:
    explicit PatternResultForm(QWidget* parent = nullptr);

    // Fills the window with `outcome` and shows it modally, centred over
    // `over`, until it is closed.
    // Shown beside `over` where the screen has room, else over the part of
    // it farthest from `keepInSight` (screen positions of the spots).
    void ShowResult(const PatternOutcome& outcome, QWidget* over, const QList<QPoint>& keepInSight = {});
    void CopyButtonClick();

    // The window's text, a line each.
    static QStringList ReportLines(const PatternOutcome& outcome);
    // The spots as a table, tab-separated, its header first (what Copy
    // adds below the text).
    static QStringList SpotTableLines(const std::vector<logic::SpotRecord>& spots);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QStringList spotTable_;
};
