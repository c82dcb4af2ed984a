// Benchmarks of the manager's live log: the log view beside the QTextEdit pane
// it replaced (textedit), fed and measured the same way. One measurement per process, so that peak
// memory belongs to it alone; bench/run.sh runs them all and prints the table.
//
//   logbench burst <MB> view|textedit     a log of <MB> shown at once
//   logbench line <MB> view|textedit      one line of <MB>, no break
//   logbench follow <MB> view|textedit    a log growing by 2 MB/s, polled each second: CPU
//   logbench follow-stalls <MB> view|textedit    the same, with the stall probe
//   logbench select <MB> view|textedit    Ctrl+A, Ctrl+C and a paste, <MB> shown
//   logbench burst-file <path> view|textedit    a burst of a log already written
//   logbench flood manager|pipes
//   logbench startup manager|layout|bare
//   logbench idle
//   logbench cluster                   Run to first log line through Slurm (SLURM_CONF set)
//   logbench ssh copy|shared           the same over SSH (CFD_SSH_STATE set too)
//   logbench ssh-stream MB/s SECONDS   a log streamed back over SSH: CPU per MB
//
// Each prints one line of name=value pairs.

#include "LogTail.h"
#include "LogView.h"
#include "ClusterSettings.h"
#include "EditorSettings.h"
#include "LogStream.h"
#include "JobBook.h"
#include "SlurmQueue.h"
#include "SlurmRun.h"
#include "SshSession.h"
#include "OrvExternalScriptEditor.h"
#include "OrvScriptEditorOptions.h"
#include "SolverLocation.h"
#include "ui_OrvExternalScriptEditor.h"
#include "benchsupport.h"

#include <QApplication>
#include <QComboBox>
#include <QClipboard>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>

namespace {

double cpuSeconds()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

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

bool solversFinished(const QObject *window)
{
    for (const QProcess *solver : window->findChildren<QProcess *>())
        if (solver->state() != QProcess::NotRunning)
            return false;
    return true;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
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

// The output pane as it was before the log view: a read-only QTextEdit (undo
// off) that takes each poll's new bytes as a paragraph, inserted in slices of
// at most 20 ms per turn of the event loop, following the end.
class TextEditPane
{
public:
    explicit TextEditPane(QWidget *parent) : edit(new QTextEdit(parent))
    {
        edit->setReadOnly(true);
        edit->setUndoRedoEnabled(false);
        next.setSingleShot(true);
        next.setInterval(0);
        QObject::connect(&next, &QTimer::timeout, [this] { deliver(); });
    }

    void follow(const QString &path) { file.setFileName(path); }

    void poll()
    {
        if (remaining > 0 || (!file.isOpen() && !file.open(QIODevice::ReadOnly)))
            return;
        remaining = file.size() - file.pos();
        newParagraph = true;
        if (remaining > 0)
            deliver();
    }

    qint64 shownBytes() const { return file.isOpen() ? file.pos() - remaining : 0; }
    bool busy() const { return remaining > 0; }

    QTextEdit *edit;

private:
    void deliver()
    {
        QElapsedTimer turn;
        turn.start();
        while (remaining > 0 && turn.elapsed() < 20) {
            const QByteArray bytes = file.read(qMin<qint64>(remaining, 64 * 1024));
            remaining = bytes.isEmpty() ? 0 : remaining - bytes.size();
            QString text = QString::fromLatin1(bytes);
            text.remove(QChar(u'\0'));
            QScrollBar *bar = edit->verticalScrollBar();
            const bool atEnd = bar->value() == bar->maximum();
            QTextCursor cursor(edit->document());
            cursor.movePosition(QTextCursor::End);
            if (newParagraph && !edit->document()->isEmpty())
                cursor.insertBlock();
            newParagraph = false;
            cursor.insertText(text);
            if (atEnd)
                bar->setValue(bar->maximum());
        }
        if (remaining > 0)
            next.start();
    }

    QFile file;
    qint64 remaining = 0;
    bool newParagraph = false;
    QTimer next;
};

// The pane under test, in a window of the manager's size: the log view with
// the manager's own tail, or the text edit it replaced.
class Pane
{
public:
    explicit Pane(bool textEdit)
    {
        window.resize(599, 358);
        if (textEdit) {
            old = std::make_unique<TextEditPane>(&window);
            window.setCentralWidget(old->edit);
        } else {
            view = new LogView(&window);
            window.setCentralWidget(view);
            tail = std::make_unique<LogTail>(view);
            tail->setContinuous(true); // the manager's default: the log as in its file
        }
        window.show();
        QCoreApplication::processEvents();
    }

    void follow(const QString &path)
    {
        if (tail)
            tail->restart(path);
        else
            old->follow(path);
    }
    void poll()
    {
        if (tail)
            tail->poll();
        else
            old->poll();
    }
    bool busy() const { return tail ? tail->isBusy() : old->busy(); }
    qint64 shownBytes() const { return tail ? view->text().size() : old->shownBytes(); }
    QWidget *widget() const { return tail ? static_cast<QWidget *>(view) : old->edit; }

    QMainWindow window;
    LogView *view = nullptr;
    std::unique_ptr<LogTail> tail;
    std::unique_ptr<TextEditPane> old;
};

// A log written at once, then shown: the time until it is all in the pane and
// painted, the longest stall meanwhile, and the resident memory it takes.
int burst(const QByteArray &bytes, bool textEdit, const QString &existing = QString())
{
    QTemporaryDir dir;
    QString log = existing;
    if (log.isEmpty()) {
        log = dir.filePath(QStringLiteral("burst.log"));
        writeFile(log, bytes);
    }
    const qint64 size = QFileInfo(log).size();
    const long rssBefore = statusKb("VmRSS:");
    {
        Pane pane(textEdit);
        pane.follow(log);
        markForWatcher("poll");
        Probe probe;
        QElapsedTimer clock;
        clock.start();
        const double cpuBefore = cpuSeconds();
        pane.poll();
        waitUntil([&] { return !pane.busy(); });
        pane.widget()->repaint();
        const qint64 elapsed = clock.elapsed();
        const long rssAfter = statusKb("VmRSS:");
        std::printf("seconds=%.2f cpu_seconds=%.2f gap_ms=%lld rss_mb=%.0f bytes_per_log_byte=%.2f\n",
                    elapsed / 1000.0, cpuSeconds() - cpuBefore, probe.longestGapMs(), (rssAfter - rssBefore) / 1024.0,
                    (rssAfter - rssBefore) * 1024.0 / size);
        std::fflush(stdout);
    }
    return 0;
}

// A growing log followed with a poll a second, as the manager does: the CPU
// it costs per MB, with nothing else in the process waking up (no probe, and
// the waits are signals, not checks); or, with probe, its longest stall.
int follow(qint64 megabytes, bool textEdit, bool probe)
{
    Installation installation;
    QByteArray directives;
    const qint64 writes = megabytes * 5; // 200 kB ten times a second
    for (qint64 i = 0; i < writes; ++i)
        directives += "burst 204800\nsleep 100\n";
    const QString script = installation.script(directives);
    const QString log = script + QStringLiteral(".log");
    writeFile(log, QByteArray());

    Pane pane(textEdit);
    pane.follow(log);
    QTimer poll;
    QEventLoop loop;
    bool ended = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        pane.poll();
        if (ended && pane.shownBytes() >= QFileInfo(log).size())
            loop.quit();
    });
    poll.start(1000);
    std::unique_ptr<Probe> stalls = probe ? std::make_unique<Probe>() : nullptr;
    const double cpuBefore = cpuSeconds();
    QProcess solver;
    solver.setStandardOutputFile(QProcess::nullDevice());
    QObject::connect(&solver, &QProcess::finished, [&] { ended = true; });
    solver.start(QStringLiteral(STANDIN_PATH), {QStringLiteral("-script"), script, QStringLiteral("-nolog")});
    loop.exec();
    waitUntil([&] { return !pane.busy(); });
    const double cpu = cpuSeconds() - cpuBefore;
    const double logMb = QFileInfo(log).size() / 1048576.0;
    std::printf("log_mb=%.0f cpu_seconds=%.2f cpu_ms_per_mb=%.1f gap_ms=%lld\n", logMb, cpu, 1000.0 * cpu / logMb,
                stalls ? stalls->longestGapMs() : -1);
    std::fflush(stdout);
    return 0;
}

// Select all, copy, and a paste elsewhere (the clipboard's text asked for),
// with a log shown: how long each holds the window, and the memory at peak.
int select(qint64 megabytes, bool textEdit)
{
    const qint64 size = megabytes * 1024 * 1024;
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("select.log"));
    writeFile(log, burstText(size));
    Pane pane(textEdit);
    pane.follow(log);
    pane.poll();
    waitUntil([&] { return !pane.busy(); });
    const long rssShown = statusKb("VmRSS:");

    QWidget *target = pane.widget();
    target->setFocus();
    const auto timed = [&](const std::function<void()> &action) {
        QElapsedTimer clock;
        clock.start();
        action();
        return clock.elapsed();
    };
    const auto key = [&](int code) {
        QKeyEvent press(QEvent::KeyPress, code, Qt::ControlModifier);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, code, Qt::ControlModifier);
        QApplication::sendEvent(target, &release);
    };
    const qint64 selectAll = timed([&] { key(Qt::Key_A); });
    const qint64 copy = timed([&] { key(Qt::Key_C); });
    qint64 pasted = 0;
    qint64 paste = 0;
    qint64 stall = -1;
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        // A real paste: another program takes the text through the X server.
        Probe stalls;
        QProcess xclip;
        xclip.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer clock;
        clock.start();
        xclip.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"),
                                              QStringLiteral("clipboard"), QStringLiteral("-t"),
                                              QStringLiteral("UTF8_STRING")});
        QObject::connect(&xclip, &QProcess::readyReadStandardOutput,
                         [&] { pasted += xclip.readAllStandardOutput().size(); });
        waitUntil([&] { return xclip.state() == QProcess::NotRunning; });
        pasted += xclip.readAllStandardOutput().size();
        paste = clock.elapsed();
        stall = stalls.longestGapMs();
    } else {
        paste = timed([&] { pasted = QApplication::clipboard()->text().size(); });
    }
    std::printf("select_all_ms=%lld copy_ms=%lld paste_ms=%lld paste_stall_ms=%lld pasted_mb=%.0f "
                "peak_over_shown_mb=%.0f peak_per_log_byte=%.2f\n",
                selectAll, copy, paste, stall, pasted / 1048576.0, (statusKb("VmHWM:") - rssShown) / 1024.0,
                (statusKb("VmHWM:") - rssShown) * 1024.0 / size);
    std::fflush(stdout);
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
        const auto *status = window.findChild<QLabel *>(QStringLiteral("lblStatus"));
        auto *path = window.findChild<QLineEdit *>(QStringLiteral("leFileName"));
        path->setText(script);
        window.run();
        waitUntil([&] { return status->text().startsWith(QLatin1String("Done.")); });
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
    auto *path = window.findChild<QLineEdit *>(QStringLiteral("leFileName"));
    window.show();
    path->setText(installation.script("write run\n"));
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

// Run to the first log line in the pane, through a Slurm cluster (SLURM_CONF
// set, scripts/slurm-cluster.sh), and to "Done."; the median of five runs.
int cluster()
{
    Installation installation;
    QDir().mkpath(settingsDirectory());
    std::vector<qint64> firstLine, done;
    for (int round = 0; round < 5; ++round) {
        const QString script = installation.script("write first line\nwrite done\n");
        OrvExternalScriptEditor window;
        const auto *status = window.findChild<QLabel *>(QStringLiteral("lblStatus"));
        const auto *pane = window.findChild<LogView *>(QStringLiteral("tbFeedback"));
        auto *path = window.findChild<QLineEdit *>(QStringLiteral("leFileName"));
        auto *dialog = window.findChild<OrvScriptEditorOptions *>();
        if (!dialog || !dialog->findChild<QGroupBox *>(QStringLiteral("gbRunTarget")))
            qFatal("sbatch not found");
        dialog->findChild<QComboBox *>(QStringLiteral("cbRunTarget"))->setCurrentIndex(1);
        dialog->okClicked();
        path->setText(script);
        QElapsedTimer clock;
        clock.start();
        window.run();
        waitUntil([&] { return pane->toPlainText().contains(QLatin1String("first line")); });
        firstLine.push_back(clock.elapsed());
        waitUntil([&] { return status->text().startsWith(QLatin1String("Done.")); });
        done.push_back(clock.elapsed());
    }
    std::sort(firstLine.begin(), firstLine.end());
    std::sort(done.begin(), done.end());
    std::printf("first_line_ms=%lld done_ms=%lld first_line_worst_ms=%lld\n", firstLine[2], done[2], firstLine[4]);
    return 0;
}

// Over SSH (CFD_SSH_STATE and SLURM_CONF set: scripts/sshd-test.sh and
// scripts/slurm-cluster.sh): Run to the first log line in the pane and to
// "Done.", five runs, the script's folder shared or copied.
// Run to the first log line of a run over SSH, five times with a session
// made for the run (the login and its login shell paid: the first run of a
// day) and five over the session already open. host is an alias of the
// test sshd's ("cfdtest-slow": a login shell that takes 0.6 s to start).
int overSsh(bool copy, const QString &host)
{
    qputenv("PATH", qgetenv("CFD_SSH_STATE") + "/bin:" + qgetenv("PATH"));
    Installation installation;
    QDir().mkpath(settingsDirectory());
    QTemporaryDir runs;
    std::vector<qint64> firstLine[2], done[2];
    int logins = 0;
    for (int round = 0; round < 10; ++round) {
        const bool fresh = round < 5;
        if (fresh)
            SshSession::closeAll();
        const QString script = installation.script("write first line\nwrite done\n");
        ClusterSettings settings;
        settings.target = ClusterSettings::SlurmOverSsh;
        settings.ssh.host = host;
        settings.ssh.copy = copy;
        settings.ssh.localFolder = settings.ssh.clusterFolder = QFileInfo(script).absolutePath();
        settings.ssh.runBase = runs.path();
        settings.ssh.solver = QFileInfo(QFileInfo(locateSolver()).absolutePath() + QStringLiteral("/Avantix.exe")).absoluteFilePath();
        saveClusterSettings(settings);
        OrvExternalScriptEditor window;
        const auto *status = window.findChild<QLabel *>(QStringLiteral("lblStatus"));
        const auto *pane = window.findChild<LogView *>(QStringLiteral("tbFeedback"));
        auto *path = window.findChild<QLineEdit *>(QStringLiteral("leFileName"));
        path->setText(script);
        QElapsedTimer clock;
        clock.start();
        window.run();
        QString last;
        bool logSeen = false;
        waitUntil([&] {
            if (qEnvironmentVariableIsSet("BENCH_TRACE")) {
                if (status->text() != last)
                    std::fprintf(stderr, "%lld %s\n", clock.elapsed(), qPrintable(last = status->text()));
                if (!logSeen && QFileInfo(script + QStringLiteral(".log")).size() > 0)
                    std::fprintf(stderr, "%lld log has bytes\n", clock.elapsed()), logSeen = true;
            }
            return pane->toPlainText().contains(QLatin1String("first line"));
        });
        firstLine[fresh ? 0 : 1].push_back(clock.elapsed());
        waitUntil([&] { return status->text().startsWith(QLatin1String("Done.")); });
        done[fresh ? 0 : 1].push_back(clock.elapsed());
        if (!fresh)
            logins = SshSession::of(SshHost(host))->logins();
    }
    for (auto *times : {&firstLine[0], &firstLine[1], &done[0], &done[1]})
        std::sort(times->begin(), times->end());
    std::printf("first_line_ms=%lld/%lld/%lld done_ms=%lld/%lld/%lld open_first_line_ms=%lld/%lld/%lld "
                "open_done_ms=%lld/%lld/%lld open_logins=%d\n",
                firstLine[0][0], firstLine[0][2], firstLine[0][4], done[0][0], done[0][2], done[0][4], firstLine[1][0],
                firstLine[1][2], firstLine[1][4], done[1][0], done[1][2], done[1][4], logins);
    return 0;
}

// Twenty jobs followed on one host, all waiting: the commands each poll
// sends, and this process's CPU per poll.
int followMany(const QString &host, int jobs)
{
    qputenv("PATH", qgetenv("CFD_SSH_STATE") + "/bin:" + qgetenv("PATH"));
    Installation installation;
    QDir().mkpath(settingsDirectory());
    const QString solver = QFileInfo(QFileInfo(locateSolver()).absolutePath() + QStringLiteral("/Avantix.exe")).absoluteFilePath();
    const JobBook book(jobBookPath());
    SlurmOptions options;
    options.extraOptions = QStringLiteral("--begin=now+3600");
    std::vector<std::unique_ptr<SlurmRun>> followed;
    for (int job = 0; job < jobs; ++job) {
        const QString script = installation.script("write never\n");
        const JobPlace place{solver, script, QFileInfo(script).absolutePath()};
        followed.push_back(std::make_unique<SlurmRun>(options, ClusterShell(SshHost(host)), place, script, book, nullptr));
        followed.back()->start();
    }
    waitUntil([&] {
        return std::all_of(followed.begin(), followed.end(),
                           [](const auto &run) { return run->status().phase == RunStatus::Queued; });
    });
    SlurmQueue *queue = SlurmQueue::of(ClusterShell(SshHost(host)));
    SshSession *session = SshSession::of(SshHost(host));
    const int questions = queue->questionsAsked();
    const int carried = session->commandsCarried();
    // Thirty seconds of the event loop with nothing of the harness's in it
    // (waitUntil would wake it a hundred times a second).
    const double before = cpuSeconds();
    QEventLoop idle;
    QTimer::singleShot(30000, &idle, &QEventLoop::quit);
    idle.exec();
    const double used = cpuSeconds() - before;
    const int polls = queue->questionsAsked() - questions;
    std::printf("jobs=%d polls=%d commands=%d cpu_ms_per_poll=%.2f logins=%d\n", jobs, polls,
                session->commandsCarried() - carried, 1000 * used / polls, session->logins());
    for (const auto &run : followed)
        run->stop();
    waitUntil([&] { return std::all_of(followed.begin(), followed.end(), [](const auto &run) { return run->isOver(); }); });
    return 0;
}

// A log on the host growing at mbPerSecond for seconds, streamed into a local
// file over one connection: whether it arrives whole, and the CPU this
// process spends per MB (ssh's own is counted apart).
int sshStream(int mbPerSecond, int seconds)
{
    qputenv("PATH", qgetenv("CFD_SSH_STATE") + "/bin:" + qgetenv("PATH"));
    QTemporaryDir dir;
    // Lines of 100 bytes, a piece every 10 ms, by a process of its own.
    const qint64 piece = qint64(mbPerSecond) * 1024 * 1024 / 100 / 100 * 100;
    const qint64 total = piece * 100 * seconds;
    const QString remote = dir.filePath(QStringLiteral("writer.log"));
    const QString local = dir.filePath(QStringLiteral("local.log"));
    LogStream stream(SshHost(QStringLiteral("cfdtest")), remote, local, nullptr);
    const double before = cpuSeconds();
    stream.start();
    QElapsedTimer clock;
    clock.start();
    QProcess writer;
    writer.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, time\n"
                                 "total, piece = int(sys.argv[1]), int(sys.argv[2])\n"
                                 "block = (b'x' * 99 + b'\\n') * (piece // 100)\n"
                                 "log, due, written = open(sys.argv[3], 'ab', 0), time.time(), 0\n"
                                 "while written < total:\n"
                                 "    log.write(block); written += len(block); due += 0.01\n"
                                 "    time.sleep(max(0, due - time.time()))\n"),
                  QString::number(total), QString::number(piece), remote});
    waitUntil([&] { return writer.state() == QProcess::NotRunning && stream.arrived() >= QFileInfo(remote).size(); });
    const qint64 ms = clock.elapsed();
    bool finished = false;
    stream.finish([&] { finished = true; });
    waitUntil([&] { return finished; });
    const double used = cpuSeconds() - before;
    const double mb = double(total) / (1024 * 1024);
    std::printf("mb=%.0f whole=%s seconds=%.2f cpu_ms_per_mb=%.2f logins=%d\n", mb,
                QFileInfo(local).size() == total && QFileInfo(remote).size() == total ? "yes" : "no", ms / 1000.0,
                1000 * used / mb, SshSession::of(SshHost(QStringLiteral("cfdtest")))->logins());
    return 0;
}

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    const QString what = args.value(0);
    const bool textEdit = args.value(args.size() - 1) == QLatin1String("textedit");
    if (what == QLatin1String("burst") && args.size() == 3)
        return burst(burstText(args[1].toLongLong() * 1024 * 1024), textEdit);
    if (what == QLatin1String("burst-file") && args.size() == 3)
        return burst(QByteArray(), textEdit, args[1]);
    if (what == QLatin1String("line") && args.size() == 3)
        return burst(QByteArray(args[1].toLongLong() * 1024 * 1024, 'r'), textEdit);
    if (what == QLatin1String("follow") && args.size() == 3)
        return follow(args[1].toLongLong(), textEdit, false);
    if (what == QLatin1String("follow-stalls") && args.size() == 3)
        return follow(args[1].toLongLong(), textEdit, true);
    if (what == QLatin1String("select") && args.size() == 3)
        return select(args[1].toLongLong(), textEdit);
    if (what == QLatin1String("flood") && args.size() == 2)
        return flood(args[1] == QLatin1String("pipes"));
    if (what == QLatin1String("startup") && args.size() == 2)
        return startup(args[1]);
    if (what == QLatin1String("idle"))
        return idle();
    if (what == QLatin1String("cluster"))
        return cluster();
    if (what == QLatin1String("ssh") && args.size() >= 2)
        return overSsh(args[1] == QLatin1String("copy"), args.value(2, QStringLiteral("cfdtest")));
    if (what == QLatin1String("ssh-follow") && args.size() == 3)
        return followMany(args[1], args[2].toInt());
    if (what == QLatin1String("ssh-stream") && args.size() == 3)
        return sshStream(args[1].toInt(), args[2].toInt());
    std::fprintf(stderr, "usage: logbench burst|line|follow|select <MB> view|textedit | flood manager|pipes | "
                         "startup manager|layout|bare | idle\n");
    return 2;
}
