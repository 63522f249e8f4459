#pragma once
// The file list: the regular files of one directory whose names match the
// mask (case-insensitively; several patterns separated by ';'), sorted, by their native names. Its click
// handler runs on every selection: whatever changes the selection (a click
// of any button, a drag, the arrow keys), a click on the selected entry,
// and Space or Enter on the current one.

#include "controls/item_listbox.h"
#include "controls/press_record.h"

#include <QByteArray>

#include <functional>
#include <optional>
#include <vector>

namespace platform {

class TFileListBox : public ItemListBox {
    Q_OBJECT

public:
    explicit TFileListBox(QWidget* parent = nullptr);

    void SetMask(const QString& mask);
    QString Mask() const { return mask_; }
    void SetDirectory(const QString& directory);
    void SetNativeDirectory(const QByteArray& directory);
    QString Directory() const;
    QByteArray NativeDirectory() const { return directory_; }
    // Lists the directory again; a folder that cannot be read lists nothing.
    void Update();

    // Makes the entry shown as `name` current and selected, without running
    // OnClick; false (and nothing selected) when there is none.
    bool SelectFile(const QString& name);
    // The same for the entry whose stored name is `nativeName`.
    bool SelectNativeFile(const QByteArray& nativeName);

    // Full path of the selected entry, or empty: as shown, and as stored.
    QString FileName() const;
    QByteArray NativeFileName() const;

    // While OnClick runs for a mouse click: the press of that click.
    std::optional<PressRecord> OpeningPress() const { return openingPress_; }

    std::function<void()> OnClick;

    void ActivateEntry(int row) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QListWidgetItem* selectedEntry() const;
    void notePress(QMouseEvent* event);
    void open(std::optional<PressRecord> press);

    QString mask_ = QStringLiteral("*.*");
    QByteArray directory_;
    // The stored name of each entry, by row (the list is never re-sorted).
    std::vector<QByteArray> names_;
    // What was selected and pressed when the mouse went down.
    bool pressed_ = false;
    QListWidgetItem* selectedAtPress_ = nullptr;
    QListWidgetItem* pressedEntry_ = nullptr;
    PressRecord press_;
    std::optional<PressRecord> openingPress_;
};

} // namespace platform
