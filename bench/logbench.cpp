// Benchmarks of the manager's live log, each beside a baseline of the toolkit
// itself measured the same way. One measurement per process, so that peak
// memory belongs to it alone; bench/run.sh runs them all and prints the table.
//
//   logbench burst <MB> manager|baseline
//   logbench line <MB>
//   logbench stream
//   logbench flood manager|pipes
//   logbench startup manager|layout|bare
//   logbench idle
//
// Each prints one line of name=value pairs.

#include "OrvExternalScriptEditor.h"
#include "SolverLocation.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <sys/resource.h>

namespace {

long statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(std::strlen(field))).trimmed().split(' ').first().toLong();
    }
    return 0;
}

double cpuSeconds()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The longest time between two ticks of a 10 ms timer on the GUI thread.
class Probe
{
public:
    Probe()
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            longest = qMax(longest, clock.restart());
        });
        clock.start();
        timer.start();
    }
    qint64 longestGapMs() const { return qMax(longest, clock.elapsed()); }

private:
    QTimer timer;
    QElapsedTimer clock;
    qint64 longest = 0;
};

// A private installation of the stand-in solver, as the tests make one.
class Installation
{
public:
    Installation()
    {
        QDir root(dir.path());
        root.mkpath(QStringLiteral("xdg/winreg"));
        root.mkpath(QStringLiteral("install"));
        root.mkpath(QStringLiteral("home"));
        QFile::link(QStringLiteral(STANDIN_PATH), dir.filePath(QStringLiteral("install/Avantix.exe")));
        QFile registry(dir.filePath(QStringLiteral("xdg/winreg/HKEY_LOCAL_MACHINE.ini")));
        registry.open(QIODevice::WriteOnly);
        registry.write('[' + QString::fromWCharArray(InstallationKeyPath).toUtf8() + "]\nInstallationDirectory="
                       + QFile::encodeName(dir.filePath(QStringLiteral("install"))) + '\n');
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(dir.filePath(QStringLiteral("xdg"))));
        qputenv("HOME", QFile::encodeName(dir.filePath(QStringLiteral("home"))));
    }

    QString script(const QByteArray &directives) const
    {
        const QString path = dir.filePath(QStringLiteral("bench.script"));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(directives);
        return path;
    }

private:
    QTemporaryDir dir;
};

void waitUntil(const std::function<bool()> &done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

bool solversFinished(const QObject *window)
{
    for (const QProcess *solver : window->findChildren<QProcess *>())
        if (solver->state() != QProcess::NotRunning)
            return false;
    return true;
}

// The stand-in's burst: the same line over and over.
QByteArray burstText(qint64 bytes)
{
    static const QByteArray line = "burst 0123456789 abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ\n";
    QByteArray text;
    text.reserve(bytes);
    while (text.size() < bytes)
        text.append(line.left(int(qMin<qint64>(line.size(), bytes - text.size()))));
    return text;
}

int burst(qint64 megabytes, bool baseline)
{
    const qint64 bytes = megabytes * 1024 * 1024;
    const long rssBefore = statusKb("VmRSS:");
    QElapsedTimer clock;
    std::unique_ptr<Probe> probe;
    qint64 elapsed = 0;
    qint64 gap = 0;
    // Taken as soon as the pane holds everything, before the window's teardown.
    auto measure = [&] {
        elapsed = clock.elapsed();
        gap = probe->longestGapMs();
    };

    if (baseline) {
        QTextEdit pane;
        pane.setReadOnly(true);
        pane.resize(580, 200);
        pane.show();
        QCoreApplication::processEvents();
        probe = std::make_unique<Probe>();
        clock.start();
        const QByteArray text = burstText(bytes);
        pane.append(QString::fromLatin1(text));
        QCoreApplication::processEvents();
        measure();
    } else {
        Installation installation;
        OrvExternalScriptEditor window;
        window.show();
        window.leFileName->setText(installation.script("burst " + QByteArray::number(bytes) + '\n'));
        QCoreApplication::processEvents();
        probe = std::make_unique<Probe>();
        clock.start();
        window.run();
        QTextDocument *document = window.tbFeedback->document();
        waitUntil([&] { return document->characterCount() > bytes; });
        measure();
    }
    const long peakKb = statusKb("VmHWM:");
    std::printf("seconds=%.2f gap_ms=%lld peak_mb=%ld bytes_per_log_byte=%.1f\n", elapsed / 1000.0, gap,
                peakKb / 1024, (peakKb - rssBefore) * 1024.0 / bytes);
    return 0;
}

// One line of log without a break: laid out once, not once per slice.
int line(qint64 megabytes)
{
    const qint64 bytes = megabytes * 1024 * 1024;
    Installation installation;
    OrvExternalScriptEditor window;
    window.show();
    window.leFileName->setText(installation.script("line " + QByteArray::number(bytes) + '\n'));
    QCoreApplication::processEvents();
    Probe probe;
    QElapsedTimer clock;
    clock.start();
    const double cpuBefore = cpuSeconds();
    window.run();
    QTextDocument *document = window.tbFeedback->document();
    waitUntil([&] { return document->characterCount() > bytes; });
    std::printf("seconds=%.2f cpu_seconds=%.2f gap_ms=%lld\n", clock.elapsed() / 1000.0, cpuSeconds() - cpuBefore,
                probe.longestGapMs());
    return 0;
}

int stream()
{
    // 2 MB a second for 20 seconds, in writes of 200 kB.
    QByteArray directives;
    for (int i = 0; i < 200; ++i)
        directives += "burst 204800\nsleep 100\n";

    Installation installation;
    OrvExternalScriptEditor window;
    window.show();
    const QString script = installation.script(directives);
    window.leFileName->setText(script);
    QCoreApplication::processEvents();

    Probe probe;
    const double cpuBefore = cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    window.run();
    waitUntil([&] { return window.lblStatus->text() == QLatin1String("Done."); });
    const double solverSeconds = clock.elapsed() / 1000.0;
    const qint64 logBytes = QFileInfo(script + QStringLiteral(".log")).size();
    // One character per byte, plus a paragraph break per chunk: close enough for a backlog.
    QTextDocument *document = window.tbFeedback->document();
    const qint64 behind = qMax<qint64>(0, logBytes - document->characterCount());
    waitUntil([&] { return document->characterCount() > logBytes; });
    std::printf("solver_seconds=%.1f log_mb=%.1f behind_kb=%lld catch_up_seconds=%.2f cpu_seconds=%.2f gap_ms=%lld\n",
                solverSeconds, logBytes / 1048576.0, behind / 1024, clock.elapsed() / 1000.0 - solverSeconds,
                cpuSeconds() - cpuBefore, probe.longestGapMs());
    std::fflush(stdout); // before the window and its 40 MB of text are torn down
    return 0;
}

int flood(bool pipes)
{
    Installation installation;
    const QString script = installation.script("stdout 1073741824\nwrite done\n");
    const long rssBefore = statusKb("VmRSS:");
    QElapsedTimer clock;
    clock.start();
    if (pipes) {
        // The solver's output on pipes that nobody reads.
        QProcess solver;
        solver.start(QStringLiteral(STANDIN_PATH), {QStringLiteral("-script"), script, QStringLiteral("-nolog")});
        waitUntil([&] { return solver.state() == QProcess::NotRunning; });
    } else {
        OrvExternalScriptEditor window;
        window.leFileName->setText(script);
        window.run();
        waitUntil([&] { return window.lblStatus->text() == QLatin1String("Done."); });
    }
    std::printf("seconds=%.1f growth_mb=%.1f\n", clock.elapsed() / 1000.0,
                (statusKb("VmHWM:") - rssBefore) / 1024.0);
    return 0;
}

// Stops the clock at the window's first paint.
class FirstPaint : public QObject
{
public:
    explicit FirstPaint(QElapsedTimer *clock) : clock_(clock) {}
    qint64 ms = -1;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && ms < 0) {
            const bool handled = QObject::eventFilter(watched, event);
            ms = clock_->nsecsElapsed() / 1000; // microseconds, despite the name, for resolution
            return handled;
        }
        return false;
    }

private:
    QElapsedTimer *clock_;
};

// The main window's widgets alone, without the manager's own work.
class LayoutOnly : public QMainWindow, public Ui_ExternalScriptEditor
{
public:
    LayoutOnly() { setupUi(this); }
};

int startup(const QString &kind)
{
    Installation installation;
    QElapsedTimer clock;
    FirstPaint paint(&clock);
    clock.start();
    std::unique_ptr<QMainWindow> window;
    if (kind == QLatin1String("manager"))
        window = std::make_unique<OrvExternalScriptEditor>();
    else if (kind == QLatin1String("layout"))
        window = std::make_unique<LayoutOnly>();
    else
        window = std::make_unique<QMainWindow>();
    window->installEventFilter(&paint);
    window->show();
    waitUntil([&] { return paint.ms >= 0; });
    std::printf("microseconds=%lld\n", paint.ms);
    return 0;
}

int idle()
{
    Installation installation;
    OrvExternalScriptEditor window;
    window.show();
    window.leFileName->setText(installation.script("write run\n"));
    for (int i = 0; i < 50; ++i) {
        window.run();
        waitUntil([&] { return solversFinished(&window); });
    }
    const double cpuBefore = cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    QTimer::singleShot(10000, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    const double used = cpuSeconds() - cpuBefore;
    std::printf("timers=%lld cpu_ms=%.1f core_percent=%.2f\n",
                qlonglong(window.findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly).size()), used * 1000,
                100.0 * used / (clock.elapsed() / 1000.0));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    const QString what = args.value(0);
    if (what == QLatin1String("burst") && args.size() == 3)
        return burst(args[1].toLongLong(), args[2] == QLatin1String("baseline"));
    if (what == QLatin1String("line") && args.size() == 2)
        return line(args[1].toLongLong());
    if (what == QLatin1String("stream"))
        return stream();
    if (what == QLatin1String("flood") && args.size() == 2)
        return flood(args[1] == QLatin1String("pipes"));
    if (what == QLatin1String("startup") && args.size() == 2)
        return startup(args[1]);
    if (what == QLatin1String("idle"))
        return idle();
    std::fprintf(stderr, "usage: logbench burst <MB> manager|baseline | line <MB> | stream | flood manager|pipes | "
                         "startup manager|layout|bare | idle\n");
    return 2;
}
