#pragma once

// What the benchmarks share: resident memory, the stall probe, and waiting in
// a real event loop.

#include <QByteArray>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <functional>

// A field of /proc/self/status, in kB.
inline long statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').first().toLong();
    return 0;
}

// The longest time between two ticks of a 10 ms timer on the GUI thread.
class Probe
{
public:
    Probe()
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] { longest = qMax(longest, clock.restart()); });
        clock.start();
        timer.start();
    }
    qint64 longestGapMs() const { return qMax(longest, clock.elapsed()); }

private:
    QTimer timer;
    QElapsedTimer clock;
    qint64 longest = 0;
};

// Waits in a real event loop (which sleeps while nothing happens) until done.
inline void waitUntil(const std::function<bool()> &done)
{
    if (done())
        return;
    QEventLoop loop;
    QTimer check;
    check.setInterval(10);
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done())
            loop.quit();
    });
    check.start();
    loop.exec();
}

// Marks the moment a benchmark acts ("poll") for a watcher outside
// (bench/xwatch), after a second of showing still in a real window.
inline void markForWatcher(const char *what)
{
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        QElapsedTimer settle;
        settle.start();
        waitUntil([&] { return settle.elapsed() >= 1000; });
    }
    std::printf("%s\n", what);
    std::fflush(stdout);
}
