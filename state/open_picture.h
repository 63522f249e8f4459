#pragma once
// The picture the windows show: the file it was loaded from, the page
// shown, and the picture each point of the pair was pressed on (or shown
// when it was typed), since a pair may span two pictures. Results measured
// on it are kept through it, so that they carry where they came from.

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>
#include <string>

namespace logic {
struct Calibration;
struct ResultRow;
}

// A picture file as it was when a point was placed on it.
struct PictureIdentity {
    QByteArray path;
    qint64 bytes = -1;
    qint64 modifiedMs = 0;
    bool operator==(const PictureIdentity&) const = default;
};

class OpenPicture {
public:
    // The file the picture was loaded from, as its bytes; page 0.
    void Open(const QByteArray& path);
    const QByteArray& Path() const { return path_; }
    // The page of the file shown, from 0.
    int Page() const { return page_; }
    void SetPage(int page) { page_ = page; }
    // How many pages the file has (1 for most): a row kept of a file of
    // several says which page it was measured on.
    void SetPageCount(int pages) { pages_ = pages; }
    // The picture's folder and file name, as bytes (a results row keeps them so).
    std::string Folder() const;
    std::string File() const;

    // Point `which` (0 the first, 1 the second) now belongs to this picture.
    void PlacePoint(int which);
    // A point never placed counts as this picture's.
    bool PointIsHere(int which) const;
    // The file name of the picture point `which` belongs to.
    QString PointPictureName(int which) const;
    // The first point's picture's file name when it is not this picture,
    // else empty.
    QString FirstPointElsewhere() const;

    // Adds `row`, measured on this picture under `setUp` (in `channel`
    // where not its grey), to the results table, with where it came from
    // while the file is still the one opened.
    void Keep(logic::ResultRow row, const logic::Calibration& setUp, const std::string& channel = {}) const;

private:
    QByteArray path_;
    int page_ = 0;
    int pages_ = 1;
    PictureIdentity identity_;
    std::array<std::optional<PictureIdentity>, 2> pointPictures_;
};

OpenPicture& ShownPicture();
