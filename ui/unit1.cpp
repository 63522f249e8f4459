#include "ui/unit1.h"

#include "state/chooser_settings.h"
#include "state/open_picture.h"
#include "ui/form_frames.h"
#include "ui/keys_help.h"
#include "files/folder_listing.h"
#include "files/native_path.h"
#include "picture/picture_file_loader.h"
#include "picture/stored_levels.h"
#include "app/progress_window_load.h"
#include "app/tapplication.h"
#include "ui/unit2.h"
#include "app/handler_guard.h"
#include "ui/results_window.h"
#include "ui/live_window.h"
#include "ui/program_windows.h"
#include "ui/window_keys.h"

#include <QDir>
#include <QAbstractItemView>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

TForm1* Form1 = nullptr;

namespace {

// The banner is part of the window's description, stored in the program.
QImage bannerPicture()
{
    QFile file(QStringLiteral(":/banner.bmp"));
    if (!file.open(QIODevice::ReadOnly))
        throw platform::PictureError("Cannot open file :/banner.bmp");
    const QByteArray bytes = file.readAll();
    return platform::DecodePicture(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                   std::size_t(bytes.size()));
}

} // namespace

TForm1::TForm1(QWidget* parent) : TForm(parent)
{
    setupUi(this);
    SetDesignedFrame(kForm1Frame);
    SetColor(Qt::white);
    Label1->adjustSize();
    Image1->SetPicture(bannerPicture());
    AddCalibrationsKey(this);
    AddResultsKey(this);
    AddKeysHelp(this, {{"Tab, Shift+Tab", "move between the drive, the folder list, the file list, the picture types and Results"},
                       {"Enter or double-click", "open the folder chosen in the folder list"},
                       {"arrow keys, Enter or click", "open a picture from the file list"},
                       {"a name's first letters", "jump to it in a list"},
                       {"Ctrl+L", "the calibrations"},
                       {"Ctrl+T", "the results table"},
                       {"Ctrl+K", "the live camera"}});
    const auto showLive = [this](QWidget* over) { platform::CallHandler([&] { LiveWindow()->ShowLive(over); }); };
    AddControlKey(this, Qt::Key_K, showLive);
    connect(LiveButton, &QPushButton::clicked, this, [this, showLive] { showLive(this); });
    connect(ResultsButton, &QPushButton::clicked, this, [this] { platform::CallHandler([this] { ShowResults(this); }); });

    DriveComboBox1->SetDirList(DirectoryListBox1);
    DirectoryListBox1->SetFileList(FileListBox1);
    FileListBox1->SetMask(QStringLiteral("*.bmp"));
    // The added selector of picture types: bitmaps (the mask above) or
    // every type the loader reads; the list keeps its folder.
    connect(PictureKindBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        QStringList all;
        for (const QString& extension : platform::PictureExtensions())
            all << QStringLiteral("*.") + extension;
        FileListBox1->SetMask(index == 1 ? all.join(QLatin1Char(';')) : QStringLiteral("*.bmp"));
    });
    // The types and the folder of the last run; the list is filled once,
    // when the folder is set below.
    if (const int kind = chooser_settings::PictureKind(); kind > 0 && kind < PictureKindBox->count())
        PictureKindBox->setCurrentIndex(kind);
    connect(PictureKindBox, &QComboBox::currentIndexChanged, this, [](int index) { chooser_settings::SetPictureKind(index); });
    connect(DirectoryListBox1, &platform::TDirectoryListBox::directoryChanged, this,
            [this] { chooser_settings::SetLastFolder(DirectoryListBox1->NativeDirectory()); });
    const QByteArray start = startDirectory();
    DriveComboBox1->Refresh(QFile::decodeName(start));
    try {
        DirectoryListBox1->SetNativeDirectory(start);
    } catch (const platform::FolderError& error) {
        // Said once the window is up; the lists show the folder meanwhile.
        const QString message = QString::fromStdString(error.what());
        QTimer::singleShot(0, this, [message] { platform::ShowErrorBox(message); });
    }
    FileListBox1->OnClick = [this] { FileListBox1Click(); };
}

TForm1::~TForm1() = default;

void TForm1::ShowResults(QWidget* over)
{
    ResultsWindow()->ShowOver(over);
}

void TForm1::FileListBox1Click()
{
    const QByteArray path = FileListBox1->NativeFileName();
    if (!path.isEmpty())
        showPicture(path);
}

void TForm1::OpenNamedPicture(const QByteArray& nativePath)
{
    const QByteArray file = platform::CleanPath(nativePath);
    // A folder: the chooser moves there, with nothing to open.
    struct stat status {};
    if (::stat(file.constData(), &status) == 0 && S_ISDIR(status.st_mode)) {
        DriveComboBox1->Refresh(QFile::decodeName(file));
        DirectoryListBox1->SetNativeDirectory(file);
        return;
    }
    const QByteArray folder = platform::ParentPath(file);
    if (::stat(folder.constData(), &status) == 0 && S_ISDIR(status.st_mode)) {
        DriveComboBox1->Refresh(QFile::decodeName(folder));
        DirectoryListBox1->SetNativeDirectory(folder);
        // A camera picture is listed among all pictures.
        const QString extension = QString::fromUtf8(file.mid(file.lastIndexOf('.') + 1)).toLower();
        if (extension != QLatin1String("bmp") && platform::PictureExtensions().contains(extension))
            PictureKindBox->setCurrentIndex(1);
        // Found by its bytes: two names can show alike.
        if (FileListBox1->SelectNativeFile(file.mid(file.lastIndexOf('/') + 1))) {
            FileListBox1Click();
            return;
        }
    }
    showPicture(file);
}

// The folder the program was started in: the working folder, or where the
// shell says it was (and the nearest folder above that still exists) when
// it has been deleted. Started in the home folder, as the desktop menu
// starts it, the chooser opens where it was last, if that folder is still
// there; a folder or picture named on the command line moves it later.
QByteArray TForm1::startDirectory()
{
    char buffer[4096];
    QByteArray folder = ::getcwd(buffer, sizeof buffer) != nullptr ? QByteArray(buffer) : qgetenv("PWD");
    folder = platform::CleanPath(folder.isEmpty() ? QByteArray("/") : folder);
    while (folder != "/" && !QFileInfo(QFile::decodeName(folder)).isDir())
        folder = platform::ParentPath(folder);
    const std::optional<QByteArray> last = chooser_settings::LastFolder();
    struct stat status {};
    if (folder == platform::CleanPath(QFile::encodeName(QDir::homePath())) && last &&
        ::stat(last->constData(), &status) == 0 && S_ISDIR(status.st_mode))
        return *last;
    return folder;
}

void TForm1::showPicture(const QByteArray& path)
{
    // Loaded completely before anything of the picture window changes;
    // a cancelled load changes nothing. Transparent pixels are shown over
    // the colour beside the picture.
    const QRgb background = Form2->ScrollBox->palette().color(QPalette::Window).rgb();
    const std::optional<QImage> loaded = platform::LoadPictureShowingProgress(path, this, background);
    if (!loaded)
        return;
    const QImage& picture = *loaded;
    Form2->Image1->SetPicture(picture);
    ShownPicture().Open(path);
    ShownPicture().SetPageCount(platform::PageCount(picture));
    Form2->ScrollBox->SetHorzRange(picture.width());
    // The vertical range follows the picture's height, as the horizontal one
    // follows its width, so that a tall picture can be scrolled to its end.
    Form2->ScrollBox->SetVertRange(picture.height());
    const QString shown = platform::ShownName(path);
    QString title = shown.mid(shown.lastIndexOf(QLatin1Char('/')) + 1);
    // Of a file of several pages the first is shown, and the caption says so.
    title += platform::PageCaption(0, picture);
    Form2->setWindowTitle(title);
    // The rest of a double or triple click on the file name that lands on
    // the picture window as it opens is not a point.
    Form2->Image1->IgnoreClicksContinuing(FileListBox1->OpeningPress());
    Form2->ShowModal();
    // Never shown again (the window opens only after a load succeeds): its
    // pixels are given back, so that the next load has the room.
    Form2->ReleasePicture();
}

// The banner is aligned to the top: it spans the client width.
void TForm1::resizeEvent(QResizeEvent* event)
{
    TForm::resizeEvent(event);
    Image1->resize(width(), Image1->height());
}
