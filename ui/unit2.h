#pragma once
// The picture window: the chosen picture at its natural size in a scrolling
// area. Presses on it become measurement points (the point capture
// sequence), which fill the measurement window (Unit3) and open it after
// every second press. Loaded and shown by the picture chooser (unit1).
//
// To place points precisely it shows a crosshair pointer, marks the points
// that the measurement window's fields hold (the fields stay their only
// store), a loupe by the pointer with the spacing a press there would give,
// and takes keys: arrows move the point under the pointer, Space or Enter
// press there, c snaps it to a spot's centre, m hides or shows the loupe.

#include "tform.h"
#include "ui_unit2.h"

#include <optional>

namespace platform {
class Loupe;
}

class TForm2 : public platform::TForm, public Ui::TForm2 {
    Q_OBJECT

public:
    explicit TForm2(QWidget* parent = nullptr);

    void Image1MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);

    // Marks the points that the measurement window's fields hold now.
    void RefreshMarks();
    platform::Loupe* Loupe() const { return loupe_; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool firstPointPending() const;
    void probeChanged();
    void refreshLoupe();
    void placeLoupe(QPoint probe);
    void snapToSpot();

    platform::Loupe* loupe_ = nullptr;
    bool loupeWanted_ = true;
    bool measuring_ = false;       // the measurement window is open
    QStringList snapReport_;       // what the last snap found, until the probe moves
    bool fieldsWatched_ = false;
};

extern TForm2* Form2;
