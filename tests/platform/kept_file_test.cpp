// Kept files on disk: a rewrite uses a temporary file of its own (a user's
// NAME.new stays), a kept file that is a symbolic link is changed where it
// points by every kind of write, and a file set aside stays in place until
// its replacement is renamed over it, never replacing an earlier copy.

#include "files/kept_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <functional>
#include <ostream>

// Qt's texts in failures as text.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

void PrintTo(const QByteArray& bytes, std::ostream* out)
{
    *out << '"' << bytes.toStdString() << '"';
}

namespace {

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(no file)");
}

void put(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QStringList namesIn(const QTemporaryDir& folder)
{
    return QDir(folder.path()).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
}

TEST(KeptFile, ARewriteKeepsAUsersFileOfTheTemporaryName)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("results.csv"));
    put(path, "old\n");
    put(path + ".new", "the user's own file\n");
    put(folder.filePath(QStringLiteral("calibrations.conf.new")), "also the user's\n");
    platform::WriteFileAtomically(path, "exported\n");
    platform::UpdateKeptFile(folder.filePath(QStringLiteral("calibrations.conf")),
                             [](const std::optional<QByteArray>&) { return QByteArray("kept\n"); });
    EXPECT_EQ(contentOf(path), "exported\n");
    EXPECT_EQ(contentOf(path + ".new"), "the user's own file\n");
    EXPECT_EQ(contentOf(folder.filePath(QStringLiteral("calibrations.conf.new"))), "also the user's\n");
    // No temporary file is left behind.
    EXPECT_EQ(namesIn(folder), QStringList({"calibrations.conf", "calibrations.conf.lock", "calibrations.conf.new",
                                            "results.csv", "results.csv.new"}));
    // A failure leaves what was there.
    EXPECT_THROW(platform::WriteFileAtomically(folder.filePath(QStringLiteral("gone/results.csv")), "x"),
                 platform::KeptFileError);
    EXPECT_EQ(contentOf(path), "exported\n");
}

// Each kind of write through a link: the link stays, what it points to
// holds every change, and nothing else appears beside the link.
TEST(KeptFile, ALinkIsWrittenWhereItPoints)
{
    using Write = std::function<void(const QString& path)>;
    const std::pair<const char*, Write> writes[] = {
        {"update", [](const QString& path) {
             platform::UpdateKeptFile(path, [](const std::optional<QByteArray>& now) { return now.value_or("") + "b\n"; });
         }},
        {"append", [](const QString& path) { platform::AppendToKeptFile(path, "header", "b\n"); }},
        {"write", [](const QString& path) {
             platform::WriteFileAtomically(path, (QFile::exists(path) ? contentOf(path) : QByteArray()) + "b\n");
         }},
    };
    struct Link {
        const char* kind;
        QString pointsTo; // relative to the folder of the link
        QString through;  // a second link between, when not empty
        bool dangling;
    };
    const Link links[] = {
        {"absolute", QStringLiteral("@/elsewhere/data.txt"), {}, false},
        {"relative", QStringLiteral("../elsewhere/data.txt"), {}, false},
        {"a chain", QStringLiteral("middle"), QStringLiteral("../elsewhere/data.txt"), false},
        {"dangling", QStringLiteral("../elsewhere/data.txt"), {}, true},
    };
    for (const auto& [name, write] : writes) {
        for (const Link& link : links) {
            SCOPED_TRACE(std::string(name) + " through " + link.kind + " link");
            QTemporaryDir root;
            ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("kept")));
            ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("elsewhere")));
            const QString target = root.filePath(QStringLiteral("elsewhere/data.txt"));
            const QString path = root.filePath(QStringLiteral("kept/data.txt"));
            if (!link.dangling)
                put(target, "a\n");
            QString pointsTo = link.pointsTo;
            pointsTo.replace(QStringLiteral("@"), root.path());
            ASSERT_TRUE(QFile::link(pointsTo, path));
            if (!link.through.isEmpty()) {
                ASSERT_TRUE(QFile::link(link.through, root.filePath(QStringLiteral("kept/middle"))));
            }
            write(path);
            write(path);
            EXPECT_TRUE(QFileInfo(path).isSymLink());
            const QByteArray expected = link.dangling && std::string(name) == "append" ? "header\nb\nb\n"
                                        : link.dangling                                ? "b\nb\n"
                                                                                       : "a\nb\nb\n";
            EXPECT_EQ(contentOf(target), expected);
            const QStringList beside = QDir(root.filePath(QStringLiteral("kept"))).entryList(QDir::Files | QDir::System);
            EXPECT_EQ(beside, link.through.isEmpty() ? QStringList({"data.txt"}) : QStringList({"data.txt", "middle"}));
        }
    }
    // A link that points to itself is refused, and left as it is.
    QTemporaryDir folder;
    const QString loop = folder.filePath(QStringLiteral("loop"));
    ASSERT_TRUE(QFile::link(loop, loop));
    try {
        platform::UpdateKeptFile(loop, [](const std::optional<QByteArray>&) { return QByteArray("x"); });
        ADD_FAILURE() << "a looping link was written";
    } catch (const platform::KeptFileError& error) {
        EXPECT_EQ(QString::fromUtf8(error.what()), QStringLiteral("Cannot write %1: %2").arg(loop, QString::fromLocal8Bit(std::strerror(ELOOP))));
    }
    EXPECT_TRUE(QFileInfo(loop).isSymLink());
}

TEST(KeptFile, AFileSetAsideStaysInPlaceUntilItIsReplaced)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("calibrations.conf"));
    put(path, "damaged\n");
    put(path + ".damaged", "an earlier copy\n");
    EXPECT_EQ(platform::FreeAsideName(path, QStringLiteral(".damaged")), path + ".damaged-2");
    QString aside;
    platform::UpdateKeptFile(path, [&](const std::optional<QByteArray>& now) {
        EXPECT_EQ(now, QByteArray("damaged\n"));
        aside = platform::MoveKeptFileAside(path, QStringLiteral(".damaged"));
        // Both are there until the new one is renamed over the file.
        EXPECT_EQ(contentOf(path), "damaged\n");
        EXPECT_EQ(contentOf(aside), "damaged\n");
        return QByteArray("fresh\n");
    });
    EXPECT_EQ(aside, path + ".damaged-2");
    EXPECT_EQ(contentOf(path), "fresh\n");
    EXPECT_EQ(contentOf(aside), "damaged\n");
    EXPECT_EQ(contentOf(path + ".damaged"), "an earlier copy\n");
    // Without a suffix: the date and time, numbered when taken.
    QStringList asides;
    for (int i = 0; i < 2; ++i)
        platform::UpdateKeptFile(path, [&](const std::optional<QByteArray>& now) {
            asides << platform::MoveKeptFileAside(path);
            return *now;
        });
    ASSERT_EQ(asides.size(), 2);
    EXPECT_NE(asides[0], asides[1]);
    for (const QString& name : asides) {
        EXPECT_TRUE(name.startsWith(path + ".damaged-20")) << name.toStdString();
        EXPECT_EQ(contentOf(name), "fresh\n");
    }
}

} // namespace
