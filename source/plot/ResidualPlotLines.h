#pragma once

// The plot's own parts, shared by its files: its lines, their points and
// their look. Nothing outside the plot includes this.

#include "BlockStore.h"
#include "KeyedValues.h"
#include "Convergence.h"

#include <qcustomplot.h>

#include <QSharedPointer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

// Iterations are counted: ticks on whole numbers only, written out in full.
// A log whose counter is a time (0.005, 0.01) gets the usual ticks.
class IterationTicker : public QCPAxisTicker
{
public:
    bool whole = true;

protected:
    double getTickStep(const QCPRange &range) override
    {
        const double step = QCPAxisTicker::getTickStep(range);
        if (!whole)
            return step;
        return step < 1 ? 1 : std::floor(step); // 2.5 becomes 2, 25 stays
    }
    QString getTickLabel(double tick, const QLocale &locale, QChar formatChar, int precision) override
    {
        if (whole)
            return QCPAxisTicker::getTickLabel(tick, locale, formatChar, precision);
        return locale.toString(std::abs(tick) < 1e-12 * std::max(1.0, lastSize_) ? 0.0 : tick, 'g', 10);
    }
    QVector<double> createTickVector(double tickStep, const QCPRange &range) override
    {
        lastSize_ = range.size();
        return QCPAxisTicker::createTickVector(tickStep, range);
    }

private:
    double lastSize_ = 1;
};

namespace plotparts {
// Colours that stay apart on a white ground (see quantityPen for more).
inline const QColor LineColours[] = {QColor(31, 119, 180), QColor(214, 39, 40),  QColor(44, 160, 44),
                              QColor(255, 127, 14), QColor(148, 103, 189), QColor(140, 86, 75),
                              QColor(227, 119, 194), QColor(23, 190, 207), QColor(127, 127, 127),
                              QColor(188, 189, 34)};
constexpr int ColourCount = int(sizeof LineColours / sizeof LineColours[0]);

// A residual line the mouse passes over: QCustomPlot asks every graph under
// a click how near it lies, by walking all the points in view (tens of
// milliseconds at a million iterations). Nothing here is selected by clicking.
class QuietGraph : public QCPGraph
{
public:
    QuietGraph(QCPAxis *keyAxis, QCPAxis *valueAxis) : QCPGraph(keyAxis, valueAxis) { setSelectable(QCP::stNone); }
    double selectTest(const QPointF &, bool, QVariant *) const override { return -1; }
};

// While points stream in, the plot is redrawn a few times a second, not after every slice.
constexpr qint64 MinReplotIntervalMs = 200;
// An overview line has at most two points per stretch, far more than a plot has pixels.
constexpr std::size_t MaxStretches = 2048;

// Each compared run in a dash of its own (in units of the pen's width), the
// quantity's colour as this run has it; each short enough to show twice in
// the legend's sample.
inline const QVector<qreal> RunDashes[] = {{4, 2}, {1, 2}, {4, 2, 1, 2}, {2, 2}, {4, 1.5, 1, 1.5, 1, 1.5}, {7, 3}, {1, 4}, {7, 2, 2, 2}};
constexpr int RunDashCount = int(sizeof RunDashes / sizeof RunDashes[0]);
// The pen of a quantity by its place among this run's.
QPen quantityPen(int index, double width);
} // namespace plotparts

// Every point of a line, in the order of their keys.
class PointStore : public KeyedValues
{
public:
    void append(const QCPGraphData &point) { KeyedValues::append(point.key, point.value); }
    QCPGraphData at(qint64 i) const { return QCPGraphData(keyAt(i), valueAt(i)); }
    QCPGraphData back() const { return at(size() - 1); }
};

// One line's points: all of them, an overview of at most a few thousand for
// following, and, zoomed in, those around the view.
struct PlotSeries
{
    using Container = QCPDataContainer<QCPGraphData>;

    // The smallest and largest value over a stretch of consecutive points.
    struct Stretch
    {
        QCPGraphData low, high;
        qint64 points;
    };

    QCPGraph *graph = nullptr;
    PointStore all;
    QSharedPointer<Container> overview = QSharedPointer<Container>::create();
    QSharedPointer<Container> zoomed = QSharedPointer<Container>::create();
    double zoomedFrom = 0, zoomedTo = -1; // the keys zoomed holds (from > to: none)
    qint64 zoomedSize = 0;                // of all, when zoomed was made
    std::vector<Stretch> stretches;
    qint64 pointsPerStretch = 1;
    bool overviewStale = false;
    double low = 0, high = 0; // the values' extent

    void add(const QCPGraphData &point)
    {
        if (all.isEmpty())
            low = high = point.value;
        low = std::min(low, point.value);
        high = std::max(high, point.value);
        all.append(point);
        addToStretches(point);
        overviewStale = true;
    }

    // The points over a range of keys, and a view's width either side, so
    // that a drag does not copy them again at each step; made again when the
    // view leaves them, or is far narrower than they are, or new points came
    // within them.
    void zoomTo(const QCPRange &view)
    {
        const bool within = view.lower >= zoomedFrom && view.upper <= zoomedTo;
        const bool narrow = view.size() * 8 < zoomedTo - zoomedFrom;
        // New points, and what was there reached into the range: they may fall in it.
        const bool grown = all.size() != zoomedSize && (zoomedSize == 0 || all.at(zoomedSize - 1).key <= zoomedTo);
        if (within && !narrow && !grown && zoomedSize > 0)
            return;
        zoomedFrom = view.lower - view.size();
        zoomedTo = view.upper + view.size();
        // One point beyond each end, so the line runs to the edges.
        const qint64 first = std::max<qint64>(0, all.lowerBound(zoomedFrom) - 1);
        const qint64 last = std::min(all.size(), all.lowerBound(zoomedTo) + 1);
        QVector<QCPGraphData> points;
        points.reserve(qsizetype(last - first));
        for (qint64 i = first; i < last; ++i)
            points.append(all.at(i));
        zoomed->set(points, true);
        zoomedSize = all.size();
    }

    void addToStretches(const QCPGraphData &point)
    {
        if (stretches.empty() || stretches.back().points >= pointsPerStretch) {
            stretches.push_back({point, point, 1});
        } else {
            Stretch &last = stretches.back();
            if (point.value < last.low.value)
                last.low = point;
            if (point.value > last.high.value)
                last.high = point;
            ++last.points;
        }
        if (stretches.size() > plotparts::MaxStretches) {
            // Twice as long each: merge neighbours.
            std::size_t kept = 0;
            for (std::size_t i = 0; i < stretches.size(); i += 2, ++kept) {
                Stretch merged = stretches[i];
                if (i + 1 < stretches.size()) {
                    const Stretch &next = stretches[i + 1];
                    if (next.low.value < merged.low.value)
                        merged.low = next.low;
                    if (next.high.value > merged.high.value)
                        merged.high = next.high;
                    merged.points += next.points;
                }
                stretches[kept] = merged;
            }
            stretches.resize(kept);
            pointsPerStretch *= 2;
        }
    }

    // Each stretch's lowest and highest point, in the order they came.
    QVector<QCPGraphData> overviewPoints() const
    {
        QVector<QCPGraphData> points;
        points.reserve(qsizetype(2 * stretches.size()));
        for (const Stretch &stretch : stretches) {
            const bool lowFirst = stretch.low.key <= stretch.high.key;
            points.append(lowFirst ? stretch.low : stretch.high);
            if (stretch.low.key != stretch.high.key)
                points.append(lowFirst ? stretch.high : stretch.low);
        }
        return points;
    }

    void refreshOverview()
    {
        if (!overviewStale)
            return;
        overview->set(overviewPoints(), true);
        overviewStale = false;
    }
};

// A monitor's moving mean and its band (mean ± spread), a point for every
// few values: the mean is smooth by making, so that loses nothing drawn.
// Where the mean settled is the judge's to say (see RunJudge).
struct PlotBand
{
    static constexpr int Every = 20;

    MovingMean stats;
    QCPGraph *mean = nullptr;
    QCPGraph *upper = nullptr;
    QCPGraph *lower = nullptr;
    QCPItemStraightLine *settledLine = nullptr;
    double settledAt = std::numeric_limits<double>::quiet_NaN(); // where settledLine stands

    void add(double iteration, double value)
    {
        stats.add(value);
        if (stats.full() && stats.count() % Every == 0) {
            const double m = stats.mean(), spread = stats.spread();
            mean->data()->add(QCPGraphData(iteration, m));
            upper->data()->add(QCPGraphData(iteration, m + spread));
            lower->data()->add(QCPGraphData(iteration, m - spread));
        }
    }
};

struct PlotLine
{
    PlotSeries values;
    bool monitor = false;
    bool run = false;               // a run quantity: kept, not drawn
    std::unique_ptr<PlotBand> band; // for a monitor
};

// Another run's lines, drawn from its outline (see ResidualPlot::outline).
struct PlotOutline
{
    QString name;
    int dash = -1; // into RunDashes; -1 for the last run, faded behind
    std::vector<QCPGraph *> graphs;
    QStringList quantities; // of each graph
    QCPGraph *key = nullptr; // its name in the legend, drawn in its dash
    // Its extent: the iterations, the residuals' values and the monitors'.
    bool any = false, anyResidual = false, anyMonitor = false;
    double first = 0, last = 0, low = 0, high = 0, monitorLow = 0, monitorHigh = 0;
};
