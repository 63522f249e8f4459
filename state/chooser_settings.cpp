#include "state/chooser_settings.h"

#include "files/kept_file.h"

#include <QSettings>

#include <memory>

namespace chooser_settings {

namespace {

// Read and written under a lock; QSettings writes the file atomically (a
// temporary file renamed over it) when it goes.
std::unique_ptr<QSettings> settings()
{
    return std::make_unique<QSettings>(Path(), QSettings::IniFormat);
}

} // namespace

QString Path()
{
    return platform::KeptFilePath(QStringLiteral("chooser.conf"));
}

int PictureKind()
{
    return settings()->value(QStringLiteral("picture_kind"), 0).toInt();
}

void SetPictureKind(int index)
{
    settings()->setValue(QStringLiteral("picture_kind"), index);
}

bool KeysHintShown()
{
    return settings()->value(QStringLiteral("keys_hint_shown"), false).toBool();
}

void SetKeysHintShown()
{
    settings()->setValue(QStringLiteral("keys_hint_shown"), true);
}

std::optional<QByteArray> LastFolder()
{
    const QVariant folder = settings()->value(QStringLiteral("last_folder"));
    if (!folder.isValid())
        return std::nullopt;
    return folder.toByteArray();
}

void SetLastFolder(const QByteArray& nativePath)
{
    settings()->setValue(QStringLiteral("last_folder"), nativePath);
}

} // namespace chooser_settings
