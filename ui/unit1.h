#pragma once
// The picture chooser, the main window: a title banner, a drive selector,
// a directory list and a list of the pictures of the chosen types (the
// kinds the program reads), and a button that opens the results table.
// Selecting a file loads it into the picture window (unit2) and shows that
// window modally.

#include "app/tform.h"
#include "ui_unit1.h"

#include <QFile>

class TForm1 : public platform::TForm, public Ui::TForm1 {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    void FileListBox1Click();

    // Opens a picture named outside the window (the command line): the
    // lists move to its folder and select it, and it is loaded as a
    // selection in the file list is. A path the list does not show gets
    // the loader's own error. The path is kept as its bytes (a name that
    // is not UTF-8 opens as in the list); a folder opens the chooser there.
    void OpenNamedPicture(const QByteArray& nativePath);
    void OpenNamedPicture(const QString& path) { OpenNamedPicture(QFile::encodeName(path)); }

    // The results table, modally over `over`.
    void ShowResults(QWidget* over);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    static QByteArray startDirectory();
    void showPicture(const QByteArray& path);
};

extern TForm1* Form1;
