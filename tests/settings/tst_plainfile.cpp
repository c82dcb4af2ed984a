// Opening and following the files the manager reads and keeps, on the system
// it runs on: built for Linux, and for Windows to run under Wine.

#include "LogTail.h"
#include "LogView.h"
#include "platform/plainfile.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A new file put in place of the one at path in one step, as writers that
// replace a file do (rename over it; on Windows, MoveFileEx with replace).
bool replace(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

// Windows allows that over a file held open and shared for deletion, which
// the manager's files are; Wine (8.0) refuses it.
#define REPLACE_OR_SKIP(path, bytes)                                                                   \
    do {                                                                                               \
        if (!replace(path, bytes)) {                                                                   \
            if (QSysInfo::productType() == QLatin1String("windows"))                                   \
                QSKIP("Wine does not replace a file that is held open");                               \
            QFAIL("cannot replace the file");                                                          \
        }                                                                                              \
    } while (false)

} // namespace

class TestPlainFile : public QObject
{
    Q_OBJECT

private slots:
    void opensOnlyPlainFiles();
    void truncateEmptiesThePlainFile();
    void replacedFileIsTold();
    void logTailFollowsAReplacedLog_data();
    void logTailFollowsAReplacedLog();
};

void TestPlainFile::opensOnlyPlainFiles()
{
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("plain.log"));
    QVERIFY(write(plain, "text"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));

    QFile file;
    QVERIFY(openPlainFile(file, plain, QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("text"));

    QFile folder;
    QVERIFY(!openPlainFile(folder, dir.filePath(QStringLiteral("folder")), QIODevice::ReadOnly));
    QFile missing;
    QVERIFY(!openPlainFile(missing, dir.filePath(QStringLiteral("missing")), QIODevice::ReadOnly));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("missing")))); // opening creates nothing
}

void TestPlainFile::truncateEmptiesThePlainFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("old.log"));
    QVERIFY(write(path, "old text"));
    {
        QFile file;
        QVERIFY(openPlainFile(file, path, QIODevice::WriteOnly | QIODevice::Truncate));
    }
    QCOMPARE(QFileInfo(path).size(), 0);
}

void TestPlainFile::replacedFileIsTold()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.log"));
    QVERIFY(write(path, "first"));
    QFile open;
    QVERIFY(openPlainFile(open, path, QIODevice::ReadOnly));
    QVERIFY(pathNamesOpenFile(open, path));

    // The writer puts a new file in place of the one held open, which is
    // allowed while it is open, on Windows too.
    REPLACE_OR_SKIP(path, "second");
    QVERIFY(!pathNamesOpenFile(open, path));
}

void TestPlainFile::logTailFollowsAReplacedLog_data()
{
    QTest::addColumn<bool>("deleteFirst"); // or replace it in one step
    QTest::newRow("deleted, then written again") << true;
    QTest::newRow("replaced in one step") << false;
}

void TestPlainFile::logTailFollowsAReplacedLog()
{
    QFETCH(bool, deleteFirst);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.script.log"));
    LogView pane;
    LogTail tail(&pane);
    tail.restart(path);
    QVERIFY(write(path, "before\n"));
    tail.poll();
    QTRY_VERIFY(!tail.isBusy());

    if (deleteFirst) {
        QVERIFY(QFile::remove(path));
        QVERIFY(write(path, "after\n"));
    } else {
        REPLACE_OR_SKIP(path, "after\n");
    }
    tail.poll();
    QTRY_VERIFY(!tail.isBusy());
    QCOMPARE(pane.toPlainText(), QStringLiteral("before\n\nafter\n"));
}

QTEST_MAIN(TestPlainFile)
#include "tst_plainfile.moc"
