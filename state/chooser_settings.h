#pragma once
// What the picture chooser (unit1) remembers between runs, in the
// program's configuration folder: the picture types its file list shows,
// and the folder it showed last (where a start from the desktop menu, in
// the home folder, opens again); and whether the note on the keys was
// shown.

#include <QByteArray>
#include <QString>

#include <optional>

namespace chooser_settings {

QString Path();

// The index of the picture-type selector's entry; 0 (bitmaps) at first.
int PictureKind();
void SetPictureKind(int index);

// Whether the first picture's note on the keys was shown.
bool KeysHintShown();
void SetKeysHintShown();

// As its native path; nothing at first.
std::optional<QByteArray> LastFolder();
void SetLastFolder(const QByteArray& nativePath);

} // namespace chooser_settings
