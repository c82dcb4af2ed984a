/*
 * Runs readInstallationDirectory() against registry files written for each test and checks both
 * the directory it returns and the exact diagnostics it prints. A Machine supplies the folder and
 * configuration that the lookup reads, so it is set up before the call. StdoutCapture then diverts
 * descriptor 1 to a temporary file until text() is called. The table covers the file's syntax and
 * the buffer's limits; the other tests cover the search through XDG_CONFIG_DIRS, a null buffer, a
 * FIFO in place of the file and a standard output that nobody reads.
 */
#include "SolverLocation.h"
#include "fixture.h"

#include <QTemporaryFile>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Collects what is written to standard output (the descriptor, not just the C stream).
class StdoutCapture
{
public:
    StdoutCapture()
    {
        file.open();
        // Text already buffered belongs to the real output; without this flush it would be written
        // into the file later and show up in text().
        std::fflush(stdout);
        saved = ::dup(1);
        ::dup2(file.handle(), 1);
    }
    // Puts standard output back when a failed check returns from the test before text() was
    // called.
    ~StdoutCapture() { restore(); }

    QByteArray text()
    {
        // Restoring first flushes the last output into the file, and lets a failing comparison of
        // the result print its message to the real output.
        restore();
        // Descriptor 1 shares its offset with the file's handle, so the captured writes have left
        // it at the end of the data.
        file.seek(0);
        return file.readAll();
    }

private:
    // Can run twice, from text() and again from the destructor: saved is -1 after the first time,
    // and the second does nothing. The flush must come before dup2, or buffered text would go to
    // the real output instead of the file.
    void restore()
    {
        if (saved < 0)
            return;
        std::fflush(stdout);
        ::dup2(saved, 1);
        ::close(saved);
        saved = -1;
    }

    QTemporaryFile file;
    int saved = -1;
};

QString installationDirectory()
{
    // Zeroed, so that a lookup that writes nothing into the buffer gives an empty string.
    wchar_t buffer[InstallationDirectoryCapacity] = {};
    readInstallationDirectory(buffer);
    return QString::fromWCharArray(buffer, qsizetype(wideLength(buffer, InstallationDirectoryCapacity)));
}

const QByteArray Key = "[SOFTWARE\\Kelvarin\\Aerovanta\\14.2]\n";
const QByteArray KeyMissing =
    "RegOpenKeyEx: SOFTWARE\\Kelvarin\\Aerovanta\\14.2: 2: The system cannot find the file specified.\r\n";

} // namespace

class TestRegistry : public QObject
{
    Q_OBJECT

private slots:
    void installationDirectory_data();
    void installationDirectory();
    void firstConfigDirectoryWithAFileWins();
    void noBufferDoesNothing();
    void registryFileThatIsAFifo();
    void closedStandardOutput();
};

void TestRegistry::installationDirectory_data()
{
    QTest::addColumn<QByteArray>("registry"); // empty: no registry file at all
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QByteArray>("output");

    QTest::newRow("no registry file") << QByteArray() << QString() << KeyMissing;
    QTest::newRow("key absent") << QByteArray("[SOFTWARE\\Kelvarin\\Aerovanta\\14.1]\nInstallationDirectory=/opt\n")
                                << QString() << KeyMissing;
    // The key is found here, so the message names the value query rather than the opening of the
    // key.
    QTest::newRow("value absent") << Key + "Version=14.2\n" << QString()
                                  << QByteArray("RegQueryValueEx: 2 The system cannot find the file specified.\r\n");
    QTest::newRow("value present") << Key + "InstallationDirectory=/opt/aerovanta\n"
                                   << QStringLiteral("/opt/aerovanta") << QByteArray();
    QTest::newRow("names ignore case")
        << QByteArray("[software\\KELVARIN\\aerovanta\\14.2]\ninstallationdirectory=C:\\Aero\n")
        << QStringLiteral("C:\\Aero") << QByteArray();
    // The backslash before the line end is part of the value; it neither escapes anything nor
    // joins the next line on.
    QTest::newRow("windows path, trailing backslash")
        << Key + "InstallationDirectory=C:\\Program Files (x86)\\Kelvarin\\\r\n"
        << QStringLiteral("C:\\Program Files (x86)\\Kelvarin\\") << QByteArray();
    // Blanks and tabs go at both ends only. Inside the value, ';' and '#' start no comment, the
    // quotes stay, and "\\n" remains a backslash and an n.
    QTest::newRow("value trimmed, the rest as written")
        << Key + "InstallationDirectory= /a, b=c;\"q\" \\n\\t #x \xc3\xa9\xe6\x97\xa5\xf0\x9f\x8c\x80 \t\n"
        << QString::fromUtf8("/a, b=c;\"q\" \\n\\t #x \xc3\xa9\xe6\x97\xa5\xf0\x9f\x8c\x80") << QByteArray();
    // Written by hand, as INI files are.
    QTest::newRow("byte-order mark") << "\xef\xbb\xbf" + Key + "InstallationDirectory=/opt/x\n"
                                     << QStringLiteral("/opt/x") << QByteArray();
    QTest::newRow("blanks around the name and '='") << Key + "  InstallationDirectory\t =  /opt/x\n"
                                                    << QStringLiteral("/opt/x") << QByteArray();
    QTest::newRow("comment after the section header")
        << QByteArray("[ SOFTWARE\\Kelvarin\\Aerovanta\\14.2 ]  ; the product\nInstallationDirectory=/opt/x\n")
        << QStringLiteral("/opt/x") << QByteArray();
    QTest::newRow("CR line ends") << QByteArray("; old Mac\r[SOFTWARE\\Kelvarin\\Aerovanta\\14.2]\rInstallationDirectory=/opt/x\r")
                                  << QStringLiteral("/opt/x") << QByteArray();
    QTest::newRow("quoted value keeps its blanks") << Key + "InstallationDirectory = \" /opt/my x \"\n"
                                                   << QStringLiteral(" /opt/my x ") << QByteArray();
    // The value stands ahead of the padding, yet the size alone makes the whole file count as
    // corrupt.
    QTest::newRow("over 1 MiB") << Key + "InstallationDirectory=/opt/x\n" + QByteArray(1024 * 1024, ';')
                                << QString()
                                << QByteArray("RegOpenKeyEx: SOFTWARE\\Kelvarin\\Aerovanta\\14.2: 1009: "
                                              "The configuration registry database is corrupt.\r\n");
    // The same name stands in the sections before and after, so a lookup that ignored where a
    // section begins or ends would return "/wrong".
    QTest::newRow("other keys and comments around")
        << "; written by the installer\n[SOFTWARE\\Other]\nInstallationDirectory=/wrong\n" + Key
               + "# comment\nInstallationDirectory=/right\n[SOFTWARE\\More]\nInstallationDirectory=/wrong\n"
        << QStringLiteral("/right") << QByteArray();
    // With its terminator this value takes 1024 places; the next row needs 1025 and must give an
    // error and an empty result, not a shortened path.
    QTest::newRow("1023 characters fit")
        << Key + "InstallationDirectory=" + QByteArray(1023, 'd') + '\n' << QString(1023, u'd') << QByteArray();
    QTest::newRow("1024 characters leave no room for the terminator")
        << Key + "InstallationDirectory=" + QByteArray(1024, 'd') + '\n' << QString()
        << QByteArray("RegQueryValueEx: 234 More data is available.\r\n");
    // 1022 letters and one character counted as two make 1024, one more than fits beside the
    // terminator.
    QTest::newRow("characters beyond the basic plane count twice")
        << Key + "InstallationDirectory=" + QByteArray(1022, 'd') + "\xf0\x9f\x8c\x80\n" << QString()
        << QByteArray("RegQueryValueEx: 234 More data is available.\r\n");
}

void TestRegistry::installationDirectory()
{
    QFETCH(QByteArray, registry);
    QFETCH(QString, expected);
    QFETCH(QByteArray, output);

    Machine machine;
    if (!registry.isEmpty())
        machine.writeRegistry(registry);

    StdoutCapture capture;
    // The "::" is needed: inside the class the plain name means the test slot, not the helper
    // above.
    const QString directory = ::installationDirectory();
    QCOMPARE(capture.text(), output);
    QCOMPARE(directory, expected);
}

void TestRegistry::firstConfigDirectoryWithAFileWins()
{
    Machine machine;
    const QString unreadable = machine.path(QStringLiteral("unreadable"));
    const QString empty = machine.path(QStringLiteral("empty"));
    // A directory stands where the file should be, so reading it fails even for root, whom
    // permission bits would not stop.
    QDir().mkpath(unreadable + QStringLiteral("/winreg/HKEY_LOCAL_MACHINE.ini"));
    QDir().mkpath(empty);
    machine.registerInstallation(QStringLiteral("/opt/aerovanta"));
    const QString configured = machine.path(QStringLiteral("xdg"));

    // The "::" leaves an empty entry in the middle of the list. Neither it nor the directory
    // without a file may end the search before the last entry.
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(empty + QStringLiteral("::") + configured));
    QCOMPARE(::installationDirectory(), QStringLiteral("/opt/aerovanta"));

    // Relative entries do not count, wherever the program was started.
    QDir(machine.folder()).mkpath(QStringLiteral("relative/winreg"));
    QFile::copy(configured + QStringLiteral("/winreg/HKEY_LOCAL_MACHINE.ini"),
                machine.path(QStringLiteral("relative/winreg/HKEY_LOCAL_MACHINE.ini")));
    const QString previous = QDir::currentPath();
    // From this folder "relative" really leads to a registry file, so an empty result shows that
    // the entry was skipped and not just missing.
    QDir::setCurrent(machine.folder());
    qputenv("XDG_CONFIG_DIRS", "relative:" + QFile::encodeName(empty));
    const QString fromRelative = ::installationDirectory();
    // Goes back before the comparison, since a failing QCOMPARE returns at once and would leave
    // later tests in the wrong directory.
    QDir::setCurrent(previous);
    QCOMPARE(fromRelative, QString());

    // A registry file that cannot be read is an access failure, and hides the ones after it.
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(unreadable + QLatin1Char(':') + configured));
    StdoutCapture capture;
    QCOMPARE(::installationDirectory(), QString());
    QCOMPARE(capture.text(),
             QByteArray("RegOpenKeyEx: SOFTWARE\\Kelvarin\\Aerovanta\\14.2: 5: Access is denied.\r\n"));
}

// The machine has no registry file, so a lookup would print the missing-key message; no output
// shows that a null buffer ends the call before that.
void TestRegistry::noBufferDoesNothing()
{
    Machine machine;
    StdoutCapture capture;
    readInstallationDirectory(nullptr);
    QCOMPARE(capture.text(), QByteArray());
}

void TestRegistry::registryFileThatIsAFifo()
{
    Machine machine;
    const QByteArray path = QFile::encodeName(machine.path(QStringLiteral("xdg/winreg/HKEY_LOCAL_MACHINE.ini")));
    // mkfifo() creates no parent directories, so this relies on Machine having made xdg/winreg.
    // Opening a FIFO for reading normally waits for a writer, so a plain open would hang the test.
    QCOMPARE(::mkfifo(path.constData(), 0644), 0);
    StdoutCapture capture;
    QCOMPARE(::installationDirectory(), QString()); // at once: nobody will ever write to it
    QCOMPARE(capture.text(),
             QByteArray("RegOpenKeyEx: SOFTWARE\\Kelvarin\\Aerovanta\\14.2: 5: Access is denied.\r\n"));
}

// A diagnostic into a pipe nobody reads is lost, but must not end the program.
void TestRegistry::closedStandardOutput()
{
    Machine machine;
    // With the read end closed, a write to the pipe fails with EPIPE and raises SIGPIPE. No
    // registry file is written, so that the lookup has a diagnostic to print.
    int ends[2];
    QCOMPARE(::pipe(ends), 0);
    ::close(ends[0]);
    std::fflush(stdout);
    const int saved = ::dup(1);
    ::dup2(ends[1], 1);
    ::close(ends[1]);

    const QString directory = ::installationDirectory(); // SIGPIPE's default would end the test here

    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    // Compared only now that descriptor 1 is back, or a failure message would itself go into the
    // broken pipe.
    QCOMPARE(directory, QString());
    // A SIGPIPE that was blocked during the write would stay pending and strike once unblocked, so
    // none may be left behind.
    sigset_t pending;
    QCOMPARE(::sigpending(&pending), 0);
    QVERIFY(!sigismember(&pending, SIGPIPE));
}

QTEST_GUILESS_MAIN(TestRegistry)
#include "tst_registry.moc"
