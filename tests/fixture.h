#pragma once

// A private machine for tests: the registry file under a temporary XDG
// configuration directory, a home folder (without the settings directory
// unless a test makes it), and room for installations and scripts.

#include "SolverLocation.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QRegularExpression>

// A log's bytes as the pane shows them, written out here rather than taken
// from the code under test: each byte the Latin-1 character of its code, zero
// bytes left out.
// The texts the status line showed while the watch lived, each once, in
// order (job ids as #), sampled every 20 ms.
class StatusWatch
{
public:
    explicit StatusWatch(const QLabel &label) : label_(label)
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const QString text = label_.text().replace(QRegularExpression(QStringLiteral("job \\d+")),
                                                          QStringLiteral("job #"));
            if (seen.isEmpty() || seen.last() != text)
                seen << text;
        });
        timer_.start(20);
    }
    QStringList seen;

private:
    const QLabel &label_;
    QTimer timer_;
};

inline QString shownText(const QByteArray &bytes)
{
    QString text;
    for (char byte : bytes) {
        if (byte != '\0')
            text += QChar(uchar(byte));
    }
    return text;
}

// The fields a helper program recorded in a file, each ended by a zero byte.
inline QByteArrayList recordedFields(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArrayList fields = file.readAll().split('\0');
    fields.removeLast();
    return fields;
}

// Makes folder the working directory, and goes back to the previous one
// however the test ends. A command a shell was tricked into running would
// create its files here.
class WorkingDirectory
{
public:
    explicit WorkingDirectory(const QString &folder) { QDir::setCurrent(folder); }
    ~WorkingDirectory() { QDir::setCurrent(previous); }
    const QString previous = QDir::currentPath();
};

class Machine
{
public:
    Machine()
    {
        QDir(root.path()).mkpath(QStringLiteral("xdg/winreg"));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(path(QStringLiteral("xdg"))));
        QDir(root.path()).mkpath(QStringLiteral("home"));
        qputenv("HOME", QFile::encodeName(path(QStringLiteral("home"))));
    }

    QString folder() const { return root.path(); }
    QString path(const QString &relative) const { return root.filePath(relative); }

    // Writes the registry file as given.
    void writeRegistry(const QByteArray &content) const
    {
        QFile file(path(QStringLiteral("xdg/winreg/HKEY_LOCAL_MACHINE.ini")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // Registers directory as the product's installation directory.
    void registerInstallation(const QString &directory) const
    {
        writeRegistry('[' + QString::fromWCharArray(InstallationKeyPath).toUtf8() + "]\nInstallationDirectory="
                      + directory.toUtf8() + '\n');
    }

    // An installation whose solver is the stand-in.
    QString installStandin() const
    {
        const QString directory = path(QStringLiteral("install"));
        QDir().mkpath(directory);
        QFile::link(QStringLiteral(STANDIN_PATH), directory + QStringLiteral("/Avantix.exe"));
        registerInstallation(directory);
        return directory;
    }

    QString writeFile(const QString &relative, const QByteArray &content) const
    {
        QFile file(path(relative));
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(content);
        return file.fileName();
    }

private:
    QTemporaryDir root;
};
