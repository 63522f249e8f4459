#pragma once
// The measurement window: the two marked points in four fields, a compute
// button, and the spacing as integer part and five fraction digits.
// Filled by presses on the picture window (unit2) or by typing. Under a
// calibration other than the default, an added line below the fields
// gives the same spacing under it, with its uncertainty. Each result is
// kept in the results table (results_store) as it is computed. Keys typed
// ahead, before the window could be seen, do not reach its fields.

#include "app/tform.h"
#include "ui_Unit3.h"

#include <QElapsedTimer>

class TForm3 : public platform::TForm, public Ui::TForm3 {
    Q_OBJECT

public:
    explicit TForm3(QWidget* parent = nullptr);

    void Button1Click();
    void FormClose();

    QLabel* CalibratedLabel = nullptr;

    // Keys that arrive before the user can have seen the window (typed
    // ahead on the picture, or within a double-click interval of its
    // showing, as with the rest of an opening click) are not taken.
    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void clearCalibratedLine();
    QElapsedTimer shown_;
};

extern TForm3* Form3;
