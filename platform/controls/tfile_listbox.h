#pragma once
// The file list: the regular files of one directory whose names match the
// mask (case-insensitively; several patterns separated by ';'), sorted, by their native names. Its click
// handler runs on every selection: whatever changes the selection (a click
// of any button, a drag, the arrow keys), a click on the selected entry,
// and Space or Enter on the current one. It keeps up with the folder (a
// camera writing into it): a change is listed again at once, but never
// sooner than kRelistIntervalMs after the last listing began; the folder is
// read on a worker thread, and only the entries that came or went change,
// so that the selection and the entries in view stay.

#include "controls/item_listbox.h"
#include "controls/press_record.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFileSystemWatcher>
#include <QTimer>

#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace platform {

class TFileListBox : public ItemListBox {
    Q_OBJECT

public:
    explicit TFileListBox(QWidget* parent = nullptr);
    ~TFileListBox() override;

    static constexpr int kRelistIntervalMs = 500;

    void SetMask(const QString& mask);
    QString Mask() const { return mask_; }
    void SetDirectory(const QString& directory);
    void SetNativeDirectory(const QByteArray& directory);
    QString Directory() const;
    QByteArray NativeDirectory() const { return directory_; }
    // Lists the directory again; a folder that cannot be read lists nothing.
    void Update();
    // Lists it again on a worker thread, keeping the selection, the
    // current entry and the one at the top of the view; what the folder
    // watcher runs.
    void Relist();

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

signals:
    // A re-list has been applied (for tests and benchmarks).
    void relisted();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The matching files of a folder, as the list shows them.
    struct Listing {
        std::vector<QByteArray> names;
        QStringList shown;
    };
    static Listing listingOf(const QByteArray& directory, const QString& mask);
    // What changes a listing of the same folder: the rows that went (in
    // the list as it was) and the entries that came (their rows in the
    // new list, ascending), or, past a few thousand, the whole new list.
    struct Relisting {
        unsigned generation = 0;
        std::vector<int> gone;
        std::vector<std::size_t> came; // rows in `listing`
        Listing listing;
        bool whole = false;
    };
    static Relisting relistingOf(const std::vector<QByteArray>& before, Listing listing);
    void fill(Listing listing);
    void apply(Relisting relisting);
    void takeRelisting();
    void watch();
    void folderChanged();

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

    QFileSystemWatcher watcher_;
    QTimer relistTimer_;
    QElapsedTimer sinceRelist_; // since the last listing began
    unsigned generation_ = 0; // counts the fillings of the list: a re-list of an older one is dropped
    bool listing_ = false, changedWhileListing_ = false;
    std::thread lister_;
    std::mutex listedMutex_;
    std::optional<Relisting> listed_; // the worker's result, until taken
};

} // namespace platform
