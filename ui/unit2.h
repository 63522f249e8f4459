#pragma once
// The picture window: the chosen picture at its natural size in a scrolling
// area. Presses on it become measurement points (the point capture
// sequence), which fill the measurement window (Unit3) and open it after
// every second press. Loaded and shown by the picture chooser (unit1).

#include "tform.h"
#include "ui_unit2.h"

class TForm2 : public platform::TForm, public Ui::TForm2 {
    Q_OBJECT

public:
    explicit TForm2(QWidget* parent = nullptr);

    void Image1MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
};

extern TForm2* Form2;
