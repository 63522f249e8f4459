/*
 * Tracks the file shown and the picture each point was placed on, each taken as path, size and
 * modification time, so that a file rewritten in place counts as another picture. Open leaves the
 * points' pictures alone, so a pair may span two pictures; Keep stamps each row with where it came
 * from before adding it to the results.
 */
#include "state/open_picture.h"

#include "files/native_path.h"
#include "logic/result_row.h"
#include "state/record_provenance.h"
#include "state/results_store.h"

#include <QDateTime>
#include <QFileInfo>

namespace {

QByteArray fileName(const QByteArray& path)
{
    // With no slash, lastIndexOf gives -1 and the whole path is returned.
    return path.mid(path.lastIndexOf('/') + 1);
}

// The file at `path` as it is now.
PictureIdentity identityOf(const QByteArray& path)
{
    const QFileInfo file(QFile::decodeName(path));
    // A missing file gives bytes -1 and time 0; Keep then adds no provenance.
    return {path, file.exists() ? file.size() : -1, file.exists() ? file.lastModified().toMSecsSinceEpoch() : 0};
}

} // namespace

void OpenPicture::Open(const QByteArray& path)
{
    path_ = path;
    page_ = 0;
    pages_ = 1;
    identity_ = identityOf(path);
}

std::string OpenPicture::Folder() const
{
    return platform::ParentPath(path_).toStdString();
}

std::string OpenPicture::File() const
{
    return fileName(path_).toStdString();
}

void OpenPicture::PlacePoint(int which)
{
    pointPictures_[std::size_t(which)] = identity_;
}

bool OpenPicture::PointIsHere(int which) const
{
    const std::optional<PictureIdentity>& picture = pointPictures_[std::size_t(which)];
    return !picture || *picture == identity_;
}

QString OpenPicture::PointPictureName(int which) const
{
    const std::optional<PictureIdentity>& picture = pointPictures_[std::size_t(which)];
    return platform::ShownName(fileName(picture ? picture->path : path_));
}

QString OpenPicture::FirstPointElsewhere() const
{
    return PointIsHere(0) ? QString() : PointPictureName(0);
}

void OpenPicture::Keep(logic::ResultRow row, const logic::Calibration& setUp, const std::string& channel) const
{
    row.folder = Folder();
    row.file = File();
    // A file written over since it was opened holds another photo.
    if (identity_.bytes >= 0 && identityOf(path_) == identity_)
        AddProvenance(row, path_, setUp, channel);
    // Pages count from 1 in the row, and only a file of several pages sets one.
    if (pages_ > 1)
        row.page = page_ + 1;
    // A pair begun on another picture names that one too.
    if (row.method == logic::ResultMethod::Points && !PointIsHere(0)) {
        // Set whenever PointIsHere(0) is false, since an unplaced point counts as here.
        const QByteArray& first = pointPictures_[0]->path;
        row.firstFolder = platform::ParentPath(first).toStdString();
        row.firstFile = fileName(first).toStdString();
    }
    Results().Add(std::move(row));
}

OpenPicture& ShownPicture()
{
    static OpenPicture picture;
    return picture;
}
