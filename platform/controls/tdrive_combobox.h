#pragma once
// The drive selector. Linux has no drive letters: it lists the mounted file
// systems, the root first. Choosing one moves the linked directory list to
// it (to the current directory if that lies on it, else to its root).

#include <QComboBox>

namespace platform {

class TDirectoryListBox;

class TDriveComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit TDriveComboBox(QWidget* parent = nullptr);

    void SetDirList(TDirectoryListBox* dirList);
    // Re-reads the mounted file systems and selects the one holding
    // `directory`.
    void Refresh(const QString& directory);
    QString Drive() const { return currentData().toString(); }

private:
    void driveChosen(int index);

    TDirectoryListBox* dirList_ = nullptr;
};

} // namespace platform
