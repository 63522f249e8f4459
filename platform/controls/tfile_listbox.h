#pragma once
// The file list: the regular files of one directory whose names match the
// mask (case-insensitively), sorted. Its click handler runs on every
// selection, by mouse (also a click on the entry already selected) or by
// keyboard.

#include "item_listbox.h"

#include <functional>

namespace platform {

class TFileListBox : public ItemListBox {
    Q_OBJECT

public:
    explicit TFileListBox(QWidget* parent = nullptr);

    void SetMask(const QString& mask);
    QString Mask() const { return mask_; }
    void SetDirectory(const QString& directory);
    QString Directory() const { return directory_; }
    // Lists the directory again.
    void Update();

    // Makes the entry named `name` current and selected, without running
    // OnClick; false (and nothing selected) when there is none.
    bool SelectFile(const QString& name);

    // Full path of the selected entry, or empty.
    QString FileName() const;

    std::function<void()> OnClick;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString mask_ = QStringLiteral("*.*");
    QString directory_;
};

} // namespace platform
