#pragma once
// The picture chooser, the main window: a title banner, a drive selector,
// a directory list and a list of bitmap files. Selecting a file loads it
// into the picture window (unit2) and shows that window modally.

#include "tform.h"
#include "ui_unit1.h"

class TForm1 : public platform::TForm, public Ui::TForm1 {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);

    void FileListBox1Click();

protected:
    void resizeEvent(QResizeEvent* event) override;
};

extern TForm1* Form1;
