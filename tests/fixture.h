#pragma once

// A private machine for tests: the registry file under a temporary XDG
// configuration directory, a home folder (without the settings directory
// unless a test makes it), and room for installations and scripts.

#include <QByteArray>
#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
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

// Measures, from a thread of its own, how long the GUI thread's event loop
// takes to run a call posted to it: a window that is blocked (a wait on a
// process, a long loop) shows as a long delay, whatever the test itself does.
class StallProbe
{
public:
    StallProbe()
    {
        thread_ = std::thread([this] {
            while (!stop_) {
                const auto posted = std::chrono::steady_clock::now();
                auto answered = std::make_shared<std::atomic_bool>(false);
                QMetaObject::invokeMethod(qApp, [answered] { *answered = true; }, Qt::QueuedConnection);
                while (!*answered && !stop_)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                const qint64 took = std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - posted).count();
                longest_ = std::max<qint64>(longest_, took);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    ~StallProbe()
    {
        stop_ = true;
        thread_.join();
    }
    // The longest the event loop kept a posted call waiting, in ms.
    qint64 longest() const { return longest_; }

private:
    std::atomic_bool stop_{false};
    std::atomic<qint64> longest_{0};
    std::thread thread_;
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
        writeRegistry("[SOFTWARE\\Kelvarin\\Aerovanta\\14.2]\nInstallationDirectory="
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
