// Benchmarks of the run monitor: reading residuals out of a log, redrawing
// the plot, the window with the plot during a burst of log, and finding in a
// large log. One measurement per process; bench/run.sh prints the table.
//
//   monitorbench parse <MB> table|pairs|blocks   residuals read from <MB> of log
//   monitorbench redraw <quantities> <iterations>  the plot redrawn after a poll
//   monitorbench burst <MB> plot|noplot|noparse|steps
//                                           <MB> of residual table shown at once (steps:
//                                           its iteration counter starts again every 20 rows)
//   monitorbench find <MB>                  a 100 MB pane searched
//   monitorbench click <MB>                 a click on the plot of <MB> of residual table,
//                                           until its log line is selected and painted
//   monitorbench logs <file>...              residuals read from real logs, each read
//                                           again until a second has passed
//   monitorbench judge <file> [<ending>]     what the plot says under it of a log read whole
//                                           (of a run that ended so)
//   monitorbench verdicts <quantities> <iterations> [time]
//                                           what the residuals are doing (verdicts, an
//                                           estimate, the alarm), judged after each poll
//   monitorbench write <MB> table|pairs|blocks <path>
//                                           such a log written to a file, for a solver to replay
//
// Each prints one line of name=value pairs.

#include "FindBar.h"
#include "LogSearch.h"
#include "LogTail.h"
#include "LogView.h"
#include "Convergence.h"
#include "PlotReading.h"
#include "RunWatch.h"
#include "ResidualParser.h"
#include "ResidualPlot.h"
#include "benchsupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QLineEdit>
#include <QMainWindow>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

double residual(long i, int quantity)
{
    return (1.0 + quantity) * 1e-2 * std::exp(-double(i) / (4000.0 + 500.0 * quantity)) * (1.0 + 0.2 * std::sin(double(i)));
}

const char *const Names[] = {"mass", "u-momentum", "v-momentum", "energy", "k", "omega"};

// A log of the given shape and size, six quantities, as solvers write them.
QByteArray residualLog(qint64 bytes, const QByteArray &shape)
{
    QByteArray log;
    log.reserve(bytes + 512);
    char line[256];
    for (long i = 1; log.size() < bytes; ++i) {
        if (shape == "table" || shape == "steps") {
            if (i % 40 == 1)
                log += "\n  iter         mass   u-momentum   v-momentum       energy            k        omega\n";
            // steps: the counter starts again every 20 rows, as in a time step's inner iterations
            std::snprintf(line, sizeof line, "%6ld   %.4e   %.4e   %.4e   %.4e   %.4e   %.4e\n", shape == "steps" ? 1 + i % 20 : i, residual(i, 0),
                          residual(i, 1), residual(i, 2), residual(i, 3), residual(i, 4), residual(i, 5));
            log += line;
        } else if (shape == "pairs") {
            std::snprintf(line, sizeof line, "Iter %ld  p = %.4e  Ux = %.4e  Uy = %.4e  T = %.4e  k: %.4e  omega: %.4e\n", i,
                          residual(i, 0), residual(i, 1), residual(i, 2), residual(i, 3), residual(i, 4), residual(i, 5));
            log += line;
        } else {
            std::snprintf(line, sizeof line, "\nTime = %ld\n\n", i);
            log += line;
            for (int q = 0; q < 6; ++q) {
                std::snprintf(line, sizeof line,
                              "smoothSolver:  Solving for %s, Initial residual = %.6g, Final residual = %.6g, No Iterations 3\n",
                              Names[q], residual(i, q), residual(i, q) * 1e-3);
                log += line;
            }
            log += "ExecutionTime = 12.5 s  ClockTime = 13 s\n";
        }
    }
    return log;
}

int parse(qint64 megabytes, const QByteArray &shape)
{
    const QByteArray log = residualLog(megabytes * 1024 * 1024, shape);
    ResidualParser parser;
    std::size_t points = 0;
    std::vector<ResidualPoint> taken;
    QElapsedTimer clock;
    clock.start();
    // In the pieces the pane hands over at most.
    constexpr qsizetype Piece = 4 * 1024 * 1024;
    for (qsizetype at = 0; at < log.size(); at += Piece) {
        parser.feed(log.constData() + at, std::min(Piece, log.size() - at));
        parser.takePoints(taken);
        points += taken.size();
    }
    const qint64 ns = clock.nsecsElapsed();
    std::printf("seconds=%.3f mb_per_second=%.0f points=%zu\n", ns / 1e9, log.size() / 1048576.0 / (ns / 1e9), points);
    return 0;
}

// Real logs, as the pane hands them over: megabytes a second over each.
int parseLogs(int count, char **paths)
{
    for (int i = 0; i < count; ++i) {
        QFile file(QString::fromLocal8Bit(paths[i]));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", paths[i]);
            return 1;
        }
        const QByteArray log = file.readAll();
        std::size_t points = 0;
        qint64 rounds = 0;
        std::vector<ResidualPoint> taken;
        QElapsedTimer clock;
        clock.start();
        do {
            ResidualParser parser;
            constexpr qsizetype Piece = 256 * 1024;
            for (qsizetype at = 0; at < log.size(); at += Piece) {
                parser.feed(log.constData() + at, std::min(Piece, log.size() - at));
                parser.takePoints(taken);
                points += taken.size();
            }
            ++rounds;
        } while (clock.elapsed() < 1000);
        const double seconds = clock.nsecsElapsed() / 1e9;
        std::printf("log=%s bytes=%lld mb_per_second=%.0f points=%zu\n", QFileInfo(file).fileName().toLocal8Bit().constData(),
                    static_cast<long long>(log.size()), double(log.size()) * double(rounds) / 1048576.0 / seconds, points / std::size_t(rounds));
    }
    return 0;
}

// What the plot says of a log read whole, as text.
int judge(const char *path, const char *ending)
{
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", path);
        return 1;
    }
    const QByteArray log = file.readAll();
    ResidualParser parser;
    parser.feed(log.constData(), log.size());
    ResidualPlot plot;
    PlotReading(plot).addRead(parser);
    plot.setRunEnding(QString::fromLocal8Bit(ending));
    QString text = plot.verdictText();
    text.replace(QLatin1String("<br>"), QLatin1String("\n"));
    text.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    std::printf("%s\n", qPrintable(text));
    return 0;
}

std::vector<ResidualPoint> pointsOf(int quantities, long from, long to)
{
    std::vector<ResidualPoint> points;
    for (long i = from; i < to; ++i)
        for (int q = 0; q < quantities; ++q)
            points.push_back({q, double(i), residual(i, q)});
    return points;
}

// A plot of the manager's size holding quantities x iterations; each round
// adds a poll's worth of iterations and redraws it on screen.
int redraw(int quantities, long iterations)
{
    QStringList names;
    for (int q = 0; q < quantities; ++q)
        names << QString::fromLatin1(Names[q % 6]) + QString::number(q / 6 + 1);
    ResidualPlot plot;
    PlotReading feed(plot);
    plot.resize(plot.sizeHint());
    plot.show();
    QCoreApplication::processEvents();
    feed.addPoints(names, pointsOf(quantities, 1, iterations + 1));
    plot.redraw();
    const long rss = statusKb("VmRSS:");

    std::vector<qint64> times;
    long next = iterations + 1;
    for (int round = 0; round < 30; ++round) {
        QElapsedTimer clock;
        clock.start();
        feed.addPoints(names, pointsOf(quantities, next, next + 20));
        plot.redraw();
        times.push_back(clock.nsecsElapsed());
        next += 20;
    }
    std::sort(times.begin(), times.end());
    std::printf("median_ms=%.2f worst_ms=%.2f rss_mb=%.0f\n", times[times.size() / 2] / 1e6, times.back() / 1e6,
                rss / 1024.0);
    return 0;
}

// The window's pane and plot as the manager lays them out, over a residual
// log of the given size written to a file of their own.
struct PaneAndPlot
{
    PaneAndPlot(qint64 megabytes, const QByteArray &shape)
    {
        QFile file(log);
        file.open(QIODevice::WriteOnly);
        file.write(residualLog(megabytes * 1024 * 1024, shape));
        file.close();
        window.resize(599 + 440, 358);
        window.setCentralWidget(view);
        dock->setWidget(plot);
        window.addDockWidget(Qt::RightDockWidgetArea, dock);
        tail.setContinuous(true); // the manager's default: the log as in its file
        QObject::connect(&reading, &RunWatch::restarted, plot, &ResidualPlot::clear);
        QObject::connect(&reading, &RunWatch::placed, plot, [this](const Placed &placed) { plot->addPlaced(placed, reading.judge()); });
    }
    // The log read for the plot as the manager reads a run's.
    void read()
    {
        reading.setPlotted(true);
    }

    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("residuals.log"));
    QMainWindow window;
    LogView *view = new LogView;
    ResidualPlot *plot = new ResidualPlot;
    QDockWidget *dock = new QDockWidget(QStringLiteral("Residuals"));
    LogTail tail{view};
    RunReader reader;
    RunWatch reading{log, reader};
};

// The window's pane and plot, a residual table of the given size shown at
// once: time until shown, and the longest stall.
int burst(qint64 megabytes, bool withPlot, bool parse, const QByteArray &shape)
{
    PaneAndPlot parts(megabytes, shape);
    LogTail &tail = parts.tail;
    LogView *view = parts.view;
    ResidualPlot *plot = parts.plot;
    parts.dock->setVisible(withPlot);
    parts.window.show();
    QCoreApplication::processEvents();

    const long rssBefore = statusKb("VmRSS:");
    tail.restart(parts.log);
    markForWatcher("poll");
    Probe probe;
    QElapsedTimer clock;
    clock.start();
    tail.poll();
    if (parse)
        parts.read();
    waitUntil([&] { return !tail.isBusy() && (!parse || parts.reading.isCaughtUp()); });
    plot->redraw();
    view->repaint();
    std::printf("seconds=%.2f gap_ms=%lld rss_mb=%.0f\n", clock.elapsed() / 1000.0, probe.longestGapMs(),
                (statusKb("VmRSS:") - rssBefore) / 1024.0);
    return 0;
}

// The window's parts with megabytes of residual table in the pane and the
// plot; clicks across the plot (sent to it in the process, not from outside),
// each timed until its line is selected in the pane and painted there.
int click(qint64 megabytes)
{
    PaneAndPlot parts(megabytes, "table");
    LogTail &tail = parts.tail;
    LogView *view = parts.view;
    ResidualPlot *plot = parts.plot;
    parts.window.show();
    QCoreApplication::processEvents();
    tail.restart(parts.log);
    tail.poll();
    parts.read();
    waitUntil([&] { return !tail.isBusy() && parts.reading.isCaughtUp(); });
    plot->redraw();
    double inPane = 0;
    QObject::connect(plot, &ResidualPlot::lineClicked, view, [view, &inPane](qint64 position) {
        QElapsedTimer paneClock;
        paneClock.start();
        view->selectLineAt(position);
        inPane += double(paneClock.nsecsElapsed()) / 1e6;
    });
    QWidget *canvas = nullptr;
    for (QWidget *child : plot->findChildren<QWidget *>())
        if (QByteArray(child->metaObject()->className()) == "QCustomPlot")
            canvas = child;
    std::vector<double> times;
    for (int i = 1; i <= 9; ++i) {
        const QPointF at(canvas->width() * (0.15 + 0.08 * i), canvas->height() * 0.4);
        const qint64 before = view->selectionStart();
        QElapsedTimer clock;
        clock.start();
        QMouseEvent press(QEvent::MouseButtonPress, at, canvas->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, canvas->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &release);
        view->viewport()->repaint();
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
        if (view->selectionStart() == before)
            std::fprintf(stderr, "click %d selected nothing new\n", i);
    }
    std::sort(times.begin(), times.end());
    std::printf("mode=click mb=%lld clicks=%zu min_ms=%.2f median_ms=%.2f max_ms=%.2f pane_ms_total=%.2f\n", megabytes, times.size(),
                times.front(), times[times.size() / 2], times.back(), inPane);
    return 0;
}

// A pane holding megabytes of log: how long until the first match shows, and
// until all are counted, with the longest stall meanwhile.
int find(qint64 megabytes, const QString &needle, bool caseSensitive)
{
    QByteArray text = residualLog(megabytes * 1024 * 1024, "table");
    text += "the needle at the very end\n";
    LogView view;
    view.resize(599, 300);
    view.appendText(text.constData(), text.size(), false);
    text.clear();
    view.show();
    QCoreApplication::processEvents();

    // Typed into the bar, as a user does: the match is looked for a slice at a time.
    FindBar *bar = view.findBar();
    bar->open();
    bar->caseBox()->setChecked(caseSensitive);
    qint64 match = -2;
    qint64 firstNs = 0;
    QElapsedTimer clock;
    QObject::connect(bar->search(), &LogSearch::found, [&](qint64 at) {
        if (match == -2) {
            match = at;
            firstNs = clock.nsecsElapsed();
        }
    });
    Probe probe;
    clock.start();
    bar->field()->setText(needle);
    waitUntil([&] { return match != -2 && !bar->search()->isCounting(); });
    std::printf("first_ms=%.1f found=%d count=%lld count_seconds=%.2f gap_ms=%lld\n", firstNs / 1e6, match >= 0 ? 1 : 0,
                bar->search()->count(), clock.elapsed() / 1000.0, probe.longestGapMs());
    return 0;
}

// A repaint of the pane with the find bar open over a table of wide rows
// (about 1,480 characters each) full of matches: what marking them costs.
int marks()
{
    QByteArray row = "  1234";
    while (row.size() < 1480)
        row += "  1.2345e-03";
    row += '\n';
    const QByteArray text = row.repeated(2000);
    LogView view;
    view.resize(1200, 600);
    view.appendText(text.constData(), text.size(), false);
    view.show();
    QCoreApplication::processEvents();
    FindBar *bar = view.findBar();
    bar->open();
    bar->field()->setText(QStringLiteral("e-03"));
    waitUntil([&] { return !bar->search()->isCounting(); });
    std::vector<double> ms;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer clock;
        clock.start();
        view.viewport()->repaint();
        ms.push_back(clock.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("repaint_ms min=%.1f median=%.1f max=%.1f\n", ms.front(), ms[ms.size() / 2], ms.back());
    return 0;
}

} // namespace

// Polls of 1000 iterations each up to the given count; after each, what the
// window asks of the watch: every quantity's verdict, the estimate and the alarm.
int verdicts(int quantities, long iterations, bool timed)
{
    ConvergenceWatch watch;
    // Counted in time, every quantity's period is looked for too.
    if (timed)
        watch.setCounting(LogCounting::Time);
    std::vector<double> times;
    QElapsedTimer clock;
    double sink = 0;
    for (long i = 1; i <= iterations; ++i) {
        for (int q = 0; q < quantities; ++q)
            watch.add(q, timed ? double(i) / 100 : double(i), residual(i, q % 6));
        if (i % 1000 == 0) {
            clock.start();
            for (int q = 0; q < quantities; ++q)
                sink += watch.verdict(q).decadesPer1000;
            sink += watch.estimate(1e-9).iterations;
            sink += double(watch.alarm().kind);
            times.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
    }
    std::sort(times.begin(), times.end());
    std::printf("mode=verdicts quantities=%d iterations=%ld timed=%d polls=%zu median_ms=%.4f worst_ms=%.4f check=%g\n", quantities,
                iterations, int(timed), times.size(), times[times.size() / 2], times.back(), sink);
    return 0;
}

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const QByteArray mode = argc > 1 ? argv[1] : "";
    const qint64 size = argc > 2 ? QByteArray(argv[2]).toLongLong() : 100;
    const QByteArray kind = argc > 3 ? argv[3] : "";
    if (mode == "parse")
        return parse(size, kind.isEmpty() ? "table" : kind);
    if (mode == "redraw")
        return redraw(int(size), kind.isEmpty() ? 200000 : kind.toLong());
    if (mode == "burst")
        return burst(size, kind == "plot" || kind == "steps", kind != "noparse", kind == "steps" ? "steps" : "table");
    if (mode == "find")
        return find(size, argc > 3 ? QString::fromLatin1(argv[3]) : QStringLiteral("needle"), argc > 4 && QByteArray(argv[4]) == "case");
    if (mode == "marks")
        return marks();
    if (mode == "click")
        return click(size);
    if (mode == "logs")
        return parseLogs(argc - 2, argv + 2);
    if (mode == "judge" && argc > 2)
        return judge(argv[2], argc > 3 ? argv[3] : "");
    if (mode == "write" && argc > 4) { // a log to a file, for the benchmarks that start a solver
        QFile out(QString::fromLocal8Bit(argv[4]));
        const QByteArray log = residualLog(size * 1024 * 1024, kind);
        return out.open(QIODevice::WriteOnly) && out.write(log) == log.size() ? 0 : 1;
    }
    if (mode == "verdicts")
        return verdicts(int(size), kind.isEmpty() ? 1000000 : kind.toLong(), argc > 4 && QByteArray(argv[4]) == "time");
    std::fprintf(stderr, "usage: monitorbench parse|logs|judge|redraw|burst|find|marks|click|verdicts|write ...\n");
    return 2;
}
