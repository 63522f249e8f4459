#include "unit1.h"

#include "form_frames.h"
#include "picture_loader.h"
#include "unit2.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

    DriveComboBox1->SetDirList(DirectoryListBox1);
    DirectoryListBox1->SetFileList(FileListBox1);
    FileListBox1->SetMask(QStringLiteral("*.bmp"));
    const QString start = QDir::currentPath();
    DriveComboBox1->Refresh(start);
    DirectoryListBox1->SetDirectory(start);
    FileListBox1->OnClick = [this] { FileListBox1Click(); };
}

void TForm1::FileListBox1Click()
{
    const QString path = FileListBox1->FileName();
    if (!path.isEmpty())
        showPicture(path);
}

void TForm1::OpenNamedPicture(const QString& path)
{
    const QFileInfo file(path);
    const QString folder = file.absolutePath();
    if (QFileInfo(folder).isDir()) {
        DriveComboBox1->Refresh(folder);
        DirectoryListBox1->SetDirectory(folder);
        if (FileListBox1->SelectFile(file.fileName())) {
            FileListBox1Click();
            return;
        }
    }
    showPicture(file.absoluteFilePath());
}

void TForm1::showPicture(const QString& path)
{
    // Loaded completely before anything of the picture window changes.
    const QImage picture = platform::LoadPicture(path);
    Form2->Image1->SetPicture(picture);
    Form2->ScrollBox->SetHorzRange(picture.width());
    // The vertical range follows the picture's height, as the horizontal one
    // follows its width, so that a tall picture can be scrolled to its end.
    Form2->ScrollBox->SetVertRange(picture.height());
    Form2->setWindowTitle(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1));
    Form2->ShowModal();
}

// The banner is aligned to the top: it spans the client width.
void TForm1::resizeEvent(QResizeEvent* event)
{
    TForm::resizeEvent(event);
    Image1->resize(width(), Image1->height());
}
