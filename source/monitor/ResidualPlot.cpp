#include "ResidualPlot.h"

#include "BlockStore.h"
#include "RunText.h"

#include <qcustomplot.h>

#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QSaveFile>
#include <QToolTip>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <utility>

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

namespace {
// Colours that stay apart on a white ground; after them the dash patterns change.
const QColor LineColours[] = {QColor(31, 119, 180), QColor(214, 39, 40),  QColor(44, 160, 44),
                              QColor(255, 127, 14), QColor(148, 103, 189), QColor(140, 86, 75),
                              QColor(227, 119, 194), QColor(23, 190, 207), QColor(127, 127, 127),
                              QColor(188, 189, 34)};
constexpr int ColourCount = int(sizeof LineColours / sizeof LineColours[0]);
const Qt::PenStyle LineStyles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine};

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
}

// Every point of a line, in the order of their keys.
class PointStore : public BlockStore<QCPGraphData>
{
public:
    // The first point whose key is not below key.
    qint64 lowerBound(double key) const
    {
        return partitionPoint([key](const QCPGraphData &point) { return point.key < key; });
    }
};

// One line's points: all of them, an overview of at most a few thousand for
// following, and, zoomed in, those around the view.
struct ResidualPlot::Series
{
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
        if (stretches.size() > MaxStretches) {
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
struct ResidualPlot::Band
{
    static constexpr int Every = 20;

    MovingMean stats;
    QCPGraph *mean = nullptr;
    QCPGraph *upper = nullptr;
    QCPGraph *lower = nullptr;
    double settledAt = std::numeric_limits<double>::quiet_NaN(); // the iteration, while settled
    QCPItemStraightLine *settledLine = nullptr;

    // false when the mean's state changed
    bool add(double iteration, double value)
    {
        const bool wasSettled = stats.settled();
        stats.add(value);
        if (stats.full() && stats.count() % Every == 0) {
            const double m = stats.mean(), spread = stats.spread();
            mean->data()->add(QCPGraphData(iteration, m));
            upper->data()->add(QCPGraphData(iteration, m + spread));
            lower->data()->add(QCPGraphData(iteration, m - spread));
        }
        if (stats.settled() == wasSettled)
            return true;
        settledAt = stats.settled() ? iteration : std::numeric_limits<double>::quiet_NaN();
        return false;
    }
};

struct ResidualPlot::Line
{
    Series values;
    bool monitor = false;
    bool residual = false;      // read as one by its form: never a monitor
    bool run = false;           // a run quantity: kept, not drawn
    std::unique_ptr<Band> band; // for a monitor
    qint64 levelJudgedAt = 0;   // the point count when hovering at a level was last judged
};

ResidualPlot::ResidualPlot(QWidget *parent)
    : QWidget(parent)
    , plot_(new QCustomPlot(this))
    , ticker_(QSharedPointer<IterationTicker>::create())
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(plot_, 1);

    // Under the plot: what each quantity is doing, and the way to the target.
    verdicts_ = new QLabel;
    verdicts_->setObjectName(QStringLiteral("convergenceVerdicts"));
    verdicts_->setTextFormat(Qt::RichText);
    verdicts_->setWordWrap(true);
    verdicts_->setContentsMargins(6, 0, 6, 0);
    layout->addWidget(verdicts_);
    auto *targetRow = new QHBoxLayout;
    targetRow->setContentsMargins(6, 0, 6, 4);
    auto *targetLabel = new QLabel(tr("Target"));
    targetField_ = new QLineEdit;
    targetField_->setObjectName(QStringLiteral("targetResidual"));
    targetField_->setPlaceholderText(tr("none"));
    targetField_->setToolTip(tr("The residual every quantity should reach, such as 1e-5; empty for none"));
    targetField_->setMaximumWidth(90);
    targetLabel->setBuddy(targetField_);
    estimate_ = new QLabel;
    estimate_->setObjectName(QStringLiteral("convergenceEstimate"));
    estimate_->setWordWrap(true);
    targetRow->addWidget(targetLabel);
    targetRow->addWidget(targetField_);
    targetRow->addWidget(estimate_, 1);
    layout->addLayout(targetRow);
    connect(targetField_, &QLineEdit::editingFinished, this, [this] {
        bool ok = false;
        const double value = targetField_->text().trimmed().toDouble(&ok);
        const double target = ok && value > 0 && std::isfinite(value) ? value : 0;
        if (target == target_) {
            setTarget(target); // shows it in the field's own form again
            return;
        }
        setTarget(target);
        emit targetEdited(target);
    });
    targetLine_ = new QCPItemStraightLine(plot_);
    targetLine_->setPen(QPen(QColor(90, 90, 90), 1.2, Qt::DashLine));
    targetLine_->setVisible(false);
    clock_.start();
    setMinimumSize(240, 160);

    plot_->xAxis->setLabel(tr("Iteration"));
    plot_->yAxis->setLabel(tr("Residual"));
    plot_->yAxis->setScaleType(QCPAxis::stLogarithmic);
    plot_->yAxis->setTicker(QSharedPointer<QCPAxisTicker>(new QCPAxisTickerLog));
    plot_->yAxis->setNumberFormat(QStringLiteral("eb"));
    plot_->yAxis->setNumberPrecision(0);
    plot_->yAxis->setRange(1e-6, 1);
    plot_->xAxis->setRange(0, 10);
    plot_->xAxis->setTicker(ticker_);
    plot_->xAxis->setNumberFormat(QStringLiteral("f"));
    plot_->xAxis->setNumberPrecision(0);
    // The legend below the axes, never over a curve: names side by side,
    // four to a row, as wide as the plot.
    plot_->legend->setVisible(true);
    plot_->axisRect()->insetLayout()->take(plot_->legend);
    plot_->plotLayout()->addElement(1, 0, plot_->legend);
    plot_->plotLayout()->setRowStretchFactor(1, 0.001);
    plot_->plotLayout()->setRowSpacing(0);
    plot_->legend->setFillOrder(QCPLegend::foColumnsFirst);
    plot_->legend->setBorderPen(Qt::NoPen);
    plot_->legend->setMargins(QMargins(6, 0, 6, 4));
    plot_->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    plot_->setNoAntialiasingOnDrag(true);
    // The plot's own menu on the axes and the legend too, not only around them.
    plot_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(plot_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { showMenu(plot_->mapToGlobal(at)); });

    // Zoomed or dragged away, new iterations no longer come into view: said
    // on the plot, with the way back.
    followNote_ = new QToolButton(plot_);
    followNote_->setObjectName(QStringLiteral("followButton"));
    followNote_->setText(tr("Not following: show all"));
    followNote_->setToolTip(tr("The plot was zoomed or moved, so new iterations are not brought into view. "
                               "Show the whole run and follow it again (or double-click the plot)."));
    followNote_->setCursor(Qt::ArrowCursor);
    followNote_->hide();
    connect(followNote_, &QToolButton::clicked, this, [this] {
        setFollowing(true);
        redraw();
    });
    connect(plot_, &QCustomPlot::afterLayout, this, &ResidualPlot::placeFollowNote);

    nextReplot_.setObjectName(QStringLiteral("plotReplot"));
    nextReplot_.setSingleShot(true);
    connect(&nextReplot_, &QTimer::timeout, this, &ResidualPlot::redraw);
    nextInsight_.setSingleShot(true);
    nextInsight_.setInterval(int(MinReplotIntervalMs));
    connect(&nextInsight_, &QTimer::timeout, this, &ResidualPlot::showInsight);

    // Zooming or dragging means the user looks at something: stop following.
    // A click alone (to find a log line) moves nothing, and leaves it following.
    connect(plot_, &QCustomPlot::mouseWheel, this, [this] { setFollowing(false); });
    connect(plot_, &QCustomPlot::mousePress, this, [this](QMouseEvent *event) {
        if (event->button() == Qt::LeftButton)
            pressedAt_ = event->position().toPoint();
    });
    // A click where the mouse went down: the log line of the nearest iteration.
    connect(plot_, &QCustomPlot::mouseRelease, this, [this](QMouseEvent *event) {
        if (event->button() != Qt::LeftButton || (event->position().toPoint() - pressedAt_).manhattanLength() > 3)
            return;
        if (toggleAt(pressedAt_))
            return;
        if (const Mark *mark = plot_->axisRect()->rect().contains(pressedAt_) ? markNear(pressedAt_) : nullptr) {
            emit lineClicked(mark->line);
            return;
        }
        const qint64 at = iterationNear(pressedAt_);
        if (at >= 0)
            emit lineClicked(lineAt_.at(at).position);
    });
    plot_->setMouseTracking(true);
    connect(plot_, &QCustomPlot::mouseMove, this, [this](QMouseEvent *event) {
        if (event->buttons() == Qt::NoButton)
            showValuesAt(event->position().toPoint(), event->globalPosition().toPoint());
        else if (event->buttons() & Qt::LeftButton && (event->position().toPoint() - pressedAt_).manhattanLength() > 3)
            setFollowing(false);
    });
    connect(plot_->xAxis, qOverload<const QCPRange &>(&QCPAxis::rangeChanged), this, &ResidualPlot::zoomLines);
    connect(plot_, &QCustomPlot::mouseDoubleClick, this, [this] {
        setFollowing(true);
        redraw();
    });
}

// Defined here because the header only forward-declares PlotLine and PlotOutline, and destroying
// the vector and the unique_ptrs needs the full types.
ResidualPlot::~ResidualPlot() = default;

void ResidualPlot::addPoints(const QStringList &quantities, const std::vector<ResidualPoint> &points,
                             const std::vector<LogMark> &marks, const std::vector<bool> &monitors,
                             const std::vector<bool> &runQuantities)
{
    auto nextMark = marks.begin();
    while (lines_.size() < std::size_t(quantities.size())) {
        const int index = int(lines_.size());
        Line &line = lines_.emplace_back();
        line.residual = std::size_t(index) < knownResiduals_.size() && knownResiduals_[std::size_t(index)];
        line.values.graph = new QuietGraph(plot_->xAxis, plot_->yAxis);
        line.values.graph->setName(quantities.at(index));
        QPen pen(LineColours[index % ColourCount], 1.5);
        pen.setStyle(LineStyles[(index / ColourCount) % 4]);
        line.values.graph->setPen(pen);
        line.values.graph->setData(following_ ? line.values.overview : line.values.zoomed);
        arrangeLegend();
    }
    for (std::size_t index = 0; index < monitors.size() && index < lines_.size(); ++index)
        if (monitors[index] && !lines_[index].monitor)
            makeMonitor(int(index));
    for (std::size_t index = 0; index < runQuantities.size() && index < lines_.size(); ++index)
        if (runQuantities[index] && !lines_[index].run && !lines_[index].monitor)
            makeRunQuantity(int(index));

    for (std::size_t index = 0; index < points.size(); ++index) {
        for (; nextMark != marks.end() && nextMark->afterPoints <= index; ++nextMark)
            addMark(*nextMark);
        const ResidualPoint &point = points[index];
        if (std::size_t(point.quantity) >= lines_.size())
            continue;
        Line &line = lines_[std::size_t(point.quantity)];
        if (line.run) {
            // At its step on the axis, for the data and the values shown there; drawn nowhere.
            if (std::isfinite(point.value))
                line.values.add(QCPGraphData(iterationOf(point.iteration), point.value));
            continue;
        }
        if (!line.monitor) {
            double counted = point.iteration;
            if (counting_ == LogCounting::Iterations && (stepping_ || counted != std::floor(counted))) {
                // A steady run stepping a pseudo-time: its iterations are its steps.
                if (!stepping_ || counted != lastStep_) {
                    steps_ = stepping_ && counted > lastStep_ ? steps_ + 1 : 1;
                    lastStep_ = counted;
                }
                stepping_ = true;
                counted = steps_;
            }
            watch_.add(point.quantity, counted, point.value);
        }
        if (!std::isfinite(point.value) || (!line.monitor && !(point.value > 0)))
            continue;
        if (ticker_->whole && point.iteration != std::floor(point.iteration)) {
            ticker_->whole = false; // a time, not a count
            labelIterations();
        }
        const double iteration = iterationOf(point.iteration);
        line.values.add(QCPGraphData(iteration, point.value));
        if (line.monitor && !line.band->add(iteration, point.value))
            markSettled(line);
        if (!anyPoint_) {
            firstIteration_ = lastIteration_ = iteration;
            anyPoint_ = true;
        }
        firstIteration_ = std::min(firstIteration_, iteration);
        lastIteration_ = std::max(lastIteration_, iteration);
        if (point.line >= 0 && (lineAt_.isEmpty() || lineAt_.back().iteration < iteration))
            lineAt_.append({iteration, point.line});
    }
    for (; nextMark != marks.end(); ++nextMark)
        addMark(*nextMark);
    // A column that has hovered at one level for a window is no residual,
    // unless the log said it is one.
    for (std::size_t index = 0; index < lines_.size(); ++index)
        if (!lines_[index].monitor && !lines_[index].run && !lines_[index].residual && hoversAtALevel(lines_[index]))
            makeMonitor(int(index));
    if (anyPoint_) {
        arrivals_.emplace_back(clock_.elapsed(), lastIteration_);
        // A minute of arrivals is enough to know the pace.
        while (arrivals_.size() > 2 && arrivals_.front().first < arrivals_.back().first - 60000)
            arrivals_.pop_front();
    }
    replotSoon();
}

// Over its last window, every value within 5 % of the others (but not all
// one number: a residual the solver does not touch yet prints the same one),
// and less than a decade below where it began: a value watched, such as a
// mass flow. A residual, even a stalled one, scatters more, and one that has
// converged has fallen.
bool ResidualPlot::hoversAtALevel(Line &line) const
{
    const PointStore &data = line.values.all;
    constexpr qint64 Window = 200;
    if (data.size() < Window || data.size() < line.levelJudgedAt + 100)
        return false; // judged every hundred points
    line.levelJudgedAt = data.size();
    double low = data.at(data.size() - 1).value, high = low;
    for (qint64 i = data.size() - Window; i < data.size(); ++i) {
        low = std::min(low, data.at(i).value);
        high = std::max(high, data.at(i).value);
    }
    if (!(high <= 1.05 * low) || high == low)
        return false;
    std::vector<double> first;
    for (int i = 0; i < 10; ++i)
        first.push_back(data.at(i).value);
    std::nth_element(first.begin(), first.begin() + 5, first.end());
    return first[5] < 10 * high;
}

// The second plot, below the residuals, the same iterations across.
QCPAxisRect *ResidualPlot::monitorRect()
{
    if (monitorRect_)
        return monitorRect_;
    monitorRect_ = new QCPAxisRect(plot_);
    QCPAxis *x = monitorRect_->axis(QCPAxis::atBottom);
    QCPAxis *y = monitorRect_->axis(QCPAxis::atLeft);
    x->setTicker(plot_->xAxis->ticker());
    x->setNumberFormat(QStringLiteral("f"));
    x->setNumberPrecision(0);
    x->setRange(plot_->xAxis->range());
    y->setLabel(tr("Monitor"));
    y->setNumberFormat(QStringLiteral("g"));
    y->setNumberPrecision(4);
    y->setTicker(QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
    connect(plot_->xAxis, qOverload<const QCPRange &>(&QCPAxis::rangeChanged), x, qOverload<const QCPRange &>(&QCPAxis::setRange));
    connect(x, qOverload<const QCPRange &>(&QCPAxis::rangeChanged), plot_->xAxis, qOverload<const QCPRange &>(&QCPAxis::setRange));
    // Both plots' axes start at one place, so their iterations line up.
    auto *margins = new QCPMarginGroup(plot_);
    plot_->axisRect()->setMarginGroup(QCP::msLeft | QCP::msRight, margins);
    monitorRect_->setMarginGroup(QCP::msLeft | QCP::msRight, margins);
    monitorRect_->setVisible(false);
    return monitorRect_;
}

// Under the residuals, above the legend; out of the layout while it has nothing to draw.
void ResidualPlot::showMonitorRect(bool shown)
{
    QCPLayoutGrid *layout = plot_->plotLayout();
    if (!monitorRect_ || shown == (monitorRect_->layout() != nullptr))
        return;
    const bool legendIn = plot_->legend->layout() != nullptr;
    if (legendIn)
        layout->take(plot_->legend);
    if (shown) {
        layout->addElement(1, 0, monitorRect_);
        layout->setRowStretchFactor(1, 0.6);
    } else {
        layout->take(monitorRect_);
    }
    layout->simplify();
    monitorRect_->setVisible(shown);
    // The iterations are named under the lowest plot.
    labelIterations();
    if (legendIn) {
        layout->addElement(layout->rowCount(), 0, plot_->legend);
        layout->setRowStretchFactor(layout->rowCount() - 1, 0.001);
    }
}

// Under the lowest plot: "Iteration", or "Time" for a log counted in time.
void ResidualPlot::labelIterations()
{
    const QString name = ticker_->whole ? tr("Iteration") : tr("Time");
    const bool below = monitorRect_ && monitorRect_->layout();
    plot_->xAxis->setLabel(below ? QString() : name);
    if (monitorRect_)
        monitorRect_->axis(QCPAxis::atBottom)->setLabel(name);
}

// The quantity's line goes to the monitors' plot with its mean and band, and
// the residual verdicts forget it.
void ResidualPlot::makeMonitor(int quantity)
{
    Line &line = lines_[std::size_t(quantity)];
    line.monitor = true;
    watch_.ignore(quantity);
    QCPAxisRect *rect = monitorRect();
    QCPAxis *x = rect->axis(QCPAxis::atBottom);
    QCPAxis *y = rect->axis(QCPAxis::atLeft);
    line.values.graph->setKeyAxis(x);
    line.values.graph->setValueAxis(y);
    const QColor colour = line.values.graph->pen().color();
    line.band = std::make_unique<Band>();
    Band &band = *line.band;
    band.mean = new QuietGraph(x, y);
    band.mean->setPen(QPen(colour.darker(130), 1.5, Qt::DashLine));
    band.upper = new QuietGraph(x, y);
    band.lower = new QuietGraph(x, y);
    for (QCPGraph *graph : {band.mean, band.upper, band.lower}) {
        graph->removeFromLegend();
        graph->setName(tr("%1 (mean)").arg(line.values.graph->name()));
    }
    QColor fill = colour;
    fill.setAlpha(45);
    band.upper->setPen(Qt::NoPen);
    band.lower->setPen(Qt::NoPen);
    band.upper->setBrush(fill);
    band.upper->setChannelFillGraph(band.lower);
    // What came before it was known for a monitor.
    for (qint64 i = 0; i < line.values.all.size(); ++i)
        if (!band.add(line.values.all.at(i).key, line.values.all.at(i).value))
            markSettled(line);
    showMonitorRect(true);
}

// The Courant number or the time step: no residual to judge, no monitor of the
// flow; its values stay with the data, out of the plots and the legend.
void ResidualPlot::makeRunQuantity(int quantity)
{
    Line &line = lines_[std::size_t(quantity)];
    line.run = true;
    watch_.ignore(quantity);
    line.values.graph->setVisible(false);
    line.values.graph->removeFromLegend();
    arrangeLegend();
}

// A line across the monitors' plot where the mean settled, in its colour.
void ResidualPlot::markSettled(Line &line)
{
    Band &band = *line.band;
    if (!band.settledLine) {
        band.settledLine = new QCPItemStraightLine(plot_);
        band.settledLine->setClipAxisRect(monitorRect());
        for (QCPItemPosition *position : {band.settledLine->point1, band.settledLine->point2})
            position->setAxes(monitorRect()->axis(QCPAxis::atBottom), monitorRect()->axis(QCPAxis::atLeft));
        band.settledLine->setPen(QPen(line.values.graph->pen().color(), 1.2, Qt::DashDotLine));
        band.settledLine->setSelectable(false);
    }
    band.settledLine->setVisible(!std::isnan(band.settledAt) && line.values.graph->visible());
    band.settledLine->point1->setCoords(band.settledAt, 0);
    band.settledLine->point2->setCoords(band.settledAt, 1);
}

bool ResidualPlot::isMonitor(int quantity) const
{
    return quantity >= 0 && std::size_t(quantity) < lines_.size() && lines_[std::size_t(quantity)].monitor;
}

bool ResidualPlot::isRunQuantity(int quantity) const
{
    return quantity >= 0 && std::size_t(quantity) < lines_.size() && lines_[std::size_t(quantity)].run;
}

const MovingMean *ResidualPlot::movingMean(int quantity) const
{
    return isMonitor(quantity) ? &lines_[std::size_t(quantity)].band->stats : nullptr;
}

double ResidualPlot::settledAt(int quantity) const
{
    return isMonitor(quantity) ? lines_[std::size_t(quantity)].band->settledAt : std::numeric_limits<double>::quiet_NaN();
}

std::pair<double, double> ResidualPlot::monitorAxisRange() const
{
    if (!monitorRect_)
        return {0, 0};
    const QCPRange range = monitorRect_->axis(QCPAxis::atLeft)->range();
    return {range.lower, range.upper};
}

// A counter that starts again (each time step's inner iterations, say)
// continues the axis: the point goes one after the last one drawn, and so on
// from there. One shift for every quantity, so the values of one log line stay
// at one iteration, a quantity first seen after the restart included; and the
// iterations only grow, so every point is an append.
double ResidualPlot::iterationOf(double counted)
{
    if (anyPoint_ && counted < lastCounted_)
        shift_ = lastIteration_ + 1 - counted;
    lastCounted_ = counted;
    return counted + shift_;
}

// The log's lines and marks go; an earlier run drawn behind stays (the log is
// read from its start again, the run it is compared with is the same).
void ResidualPlot::addRead(ResidualParser &parser)
{
    std::vector<bool> monitors, run, residuals;
    for (int i = 0; i < parser.quantities().size(); ++i) {
        monitors.push_back(parser.isMonitor(i));
        run.push_back(parser.isRunQuantity(i));
        residuals.push_back(parser.isResidual(i));
    }
    const std::vector<LogMark> marks = parser.takeMarks();
    // The counting and the known residuals go to the judge before the points, because addPoints()
    // has them judged at once.
    setCounting(parser.counting());
    setKnownResiduals(residuals);
    addPoints(parser.quantities(), parser.takePoints(), marks, monitors, run);
}

void ResidualPlot::setCounting(LogCounting counting)
{
    counting_ = counting;
    watch_.setCounting(counting);
}

void ResidualPlot::setKnownResiduals(const std::vector<bool> &residuals)
{
    knownResiduals_ = residuals;
    for (std::size_t index = 0; index < residuals.size() && index < lines_.size(); ++index)
        lines_[index].residual = lines_[index].residual || residuals[index];
}

void ResidualPlot::setRunEnding(const QString &how)
{
    if (how == ending_)
        return;
    ending_ = how;
    showInsight();
}

void ResidualPlot::clear()
{
    for (const Line &line : lines_) {
        plot_->removeGraph(line.values.graph);
        if (line.band) {
            for (QCPGraph *graph : {line.band->mean, line.band->upper, line.band->lower})
                plot_->removeGraph(graph);
        }
    }
    lines_.clear();
    watch_.clear();
    arrivals_.clear();
    lineAt_.clear();
    marks_.clear();
    for (int i = plot_->itemCount() - 1; i >= 0; --i) {
        if (plot_->item(i) != targetLine_)
            plot_->removeItem(i);
    }
    anyPoint_ = false;
    lastCounted_ = shift_ = 0;
    following_ = true;
    followNote_->hide();
    ticker_->whole = true;
    stepping_ = false;
    steps_ = lastStep_ = 0;
    setCounting(LogCounting::Unknown);
    knownResiduals_.clear();
    labelIterations();
    plot_->yAxis->setRange(1e-6, 1);
    plot_->xAxis->setRange(0, 10);
    showMonitorRect(std::any_of(previous_.begin(), previous_.end(), [this](QCPGraph *graph) {
        return graph->keyAxis() != plot_->xAxis;
    }));
    arrangeLegend();
    showInsight();
    replotSoon();
}

bool ResidualPlot::isEmpty() const
{
    return !anyPoint_;
}

QStringList ResidualPlot::quantities() const
{
    QStringList names;
    for (const Line &line : lines_)
        names << line.values.graph->name();
    return names;
}

QVector<QPointF> ResidualPlot::series(int quantity) const
{
    QVector<QPointF> points;
    if (quantity < 0 || std::size_t(quantity) >= lines_.size())
        return points;
    const PointStore &data = lines_[std::size_t(quantity)].values.all;
    points.reserve(qsizetype(data.size()));
    for (qint64 i = 0; i < data.size(); ++i)
        points.append(QPointF(data.at(i).key, data.at(i).value));
    return points;
}

QByteArray ResidualPlot::toCsv() const
{
    const auto field = [](QString text) {
        if (text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')))
            text = QLatin1Char('"') + text.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
        return text;
    };
    QStringList header{ticker_->whole ? tr("Iteration") : tr("Time")};
    for (const Line &line : lines_)
        header << field(line.values.graph->name());
    QByteArray csv = header.join(QLatin1Char(',')).toUtf8() + "\r\n";

    // Walk all lines at once, iteration by iteration.
    std::vector<qint64> at(lines_.size(), 0);
    const auto pointAt = [&](std::size_t i) -> const QCPGraphData * {
        return at[i] < lines_[i].values.all.size() ? &lines_[i].values.all.at(at[i]) : nullptr;
    };
    while (true) {
        bool any = false;
        double iteration = 0;
        for (std::size_t i = 0; i < at.size(); ++i) {
            const QCPGraphData *point = pointAt(i);
            if (point && (!any || point->key < iteration)) {
                iteration = point->key;
                any = true;
            }
        }
        if (!any)
            break;
        csv += QByteArray::number(iteration, 'g', 10);
        for (std::size_t i = 0; i < at.size(); ++i) {
            csv += ',';
            const QCPGraphData *point = pointAt(i);
            if (point && point->key == iteration) {
                csv += QByteArray::number(point->value, 'g', 10);
                ++at[i];
            }
        }
        csv += "\r\n";
    }
    return csv;
}

bool ResidualPlot::savePicture(const QString &path) const
{
    return plot_->savePng(path, width(), height());
}

bool ResidualPlot::saveData(const QString &path) const
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(toCsv()) >= 0 && file.commit();
}

void ResidualPlot::redraw()
{
    nextReplot_.stop();
    sinceReplot_.start();
    if (following_) {
        for (Line &line : lines_)
            line.values.refreshOverview();
        follow();
    } else {
        zoomLines();
    }
    showInsight();
    plot_->replot();
}

// Zoomed in or dragged: each line drawn from its points around the view.
void ResidualPlot::zoomLines()
{
    if (following_)
        return;
    const QCPRange view = plot_->xAxis->range();
    for (Line &line : lines_)
        line.values.zoomTo(view);
}

QByteArray ResidualPlot::outline() const
{
    QByteArray text("quantity,iteration,value\n");
    for (const Line &line : lines_) {
        if (line.run)
            continue; // drawn nowhere, so not behind the next run either
        QByteArray name = line.values.graph->name().toUtf8();
        name.replace('"', "\"\"");
        // A monitor's rows say so at their end.
        const QByteArray end = line.monitor ? ",m\n" : "\n";
        for (const QCPGraphData &point : line.values.overviewPoints())
            text += '"' + name + "\"," + QByteArray::number(point.key, 'g', 10) + ',' + QByteArray::number(point.value, 'g', 6) + end;
    }
    return text;
}

// Behind the current lines, in their colours but faint and thin.
void ResidualPlot::setPrevious(const QByteArray &outline)
{
    for (QCPGraph *graph : previous_)
        plot_->removeGraph(graph);
    previous_.clear();
    QMap<QString, QVector<QCPGraphData>> series;
    QSet<QString> monitors;
    QStringList order;
    for (const QByteArray &row : outline.split('\n').mid(1)) {
        const qsizetype close = row.lastIndexOf('"');
        if (!row.startsWith('"') || close <= 0)
            continue;
        const QString name = QString::fromUtf8(row.mid(1, close - 1).replace("\"\"", "\""));
        const QList<QByteArray> fields = row.mid(close + 2).split(',');
        const bool monitor = fields.value(2) == "m";
        bool keyOk = false, valueOk = false;
        const double key = fields.value(0).toDouble(&keyOk);
        const double value = fields.value(1).toDouble(&valueOk);
        if (!keyOk || !valueOk || !std::isfinite(value) || (!monitor && !(value > 0)))
            continue;
        if (!series.contains(name))
            order << name;
        if (monitor)
            monitors.insert(name);
        series[name].append(QCPGraphData(key, value));
    }
    for (int i = 0; i < order.size() && i < ResidualParser::MaxQuantities; ++i) {
        const bool monitor = monitors.contains(order[i]);
        QCPAxisRect *rect = monitor ? monitorRect() : plot_->axisRect();
        QCPGraph *graph = new QuietGraph(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
        QColor colour = LineColours[i % ColourCount];
        colour.setAlpha(70);
        graph->setPen(QPen(colour, 1.0));
        graph->setName(tr("%1 (last run)").arg(order[i]));
        graph->removeFromLegend();
        graph->data()->set(series[order[i]], true);
        graph->setLayer(QStringLiteral("grid"));
        previous_.push_back(graph);
    }
    showMonitorRect(!monitors.isEmpty() || std::any_of(lines_.begin(), lines_.end(), [](const Line &line) { return line.monitor; }));
    arrangeLegend();
    replotSoon();
}

// A dotted line across the plot at the iteration the line came after: red
// for an error or a NaN, amber for a warning.
void ResidualPlot::addMark(const LogMark &logMark)
{
    if (marks_.size() >= MaxKeptMarks)
        return; // a log that warns at every iteration: the first ones say it
    const Mark mark{logMark.kind, anyPoint_ ? lastIteration_ : 0, logMark.line};
    marks_.push_back(mark);
    if (marks_.size() > MaxDrawnMarks)
        return;
    auto *line = new QCPItemStraightLine(plot_);
    line->setPen(QPen(mark.kind == LogMark::Warning ? QColor(230, 150, 0) : QColor(210, 30, 30), 1, Qt::DotLine));
    line->point1->setCoords(mark.iteration, 1);
    line->point2->setCoords(mark.iteration, 10);
    line->setSelectable(false);
}

// The drawn mark within a few pixels of a point, if any.
const ResidualPlot::Mark *ResidualPlot::markNear(const QPoint &point) const
{
    const Mark *nearest = nullptr;
    double best = 5;
    for (std::size_t i = 0; i < marks_.size() && i < MaxDrawnMarks; ++i) {
        const double distance = std::abs(plot_->xAxis->coordToPixel(marks_[i].iteration) - point.x());
        if (distance < best) {
            best = distance;
            nearest = &marks_[i];
        }
    }
    return nearest;
}

qint64 ResidualPlot::iterationNear(const QPoint &point) const
{
    if (lineAt_.isEmpty() || !plot_->axisRect()->rect().contains(point))
        return -1;
    const double key = plot_->xAxis->pixelToCoord(point.x());
    qint64 at = lineAt_.partitionPoint([key](const LineStart &entry) { return entry.iteration < key; });
    if (at == lineAt_.size() || (at > 0 && key - lineAt_.at(at - 1).iteration < lineAt_.at(at).iteration - key))
        --at;
    // Only where the iteration is within a few pixels: not anywhere on an empty stretch.
    if (std::abs(plot_->xAxis->coordToPixel(lineAt_.at(at).iteration) - point.x()) > 8)
        return -1;
    return at;
}

// Hovering: the iteration under the mouse and each quantity's value there.
void ResidualPlot::showValuesAt(const QPoint &point, const QPoint &global)
{
    if (const Mark *mark = plot_->axisRect()->rect().contains(point) ? markNear(point) : nullptr) {
        const QString what = mark->kind == LogMark::Error ? tr("An error") : mark->kind == LogMark::Warning ? tr("A warning") : tr("A NaN");
        const QString after = ticker_->whole ? tr("%1 in the log after iteration %2\nClick for its line") : tr("%1 in the log after time %2\nClick for its line");
        QToolTip::showText(global, after.arg(what, QString::number(mark->iteration, 'g', 10)), plot_);
        return;
    }
    const qint64 at = iterationNear(point);
    if (at < 0) {
        QToolTip::hideText();
        return;
    }
    const double iteration = lineAt_.at(at).iteration;
    QStringList lines{(ticker_->whole ? tr("Iteration %1") : tr("Time %1")).arg(QString::number(iteration, 'g', 10))};
    for (const Line &line : lines_) {
        const qint64 found = line.values.all.lowerBound(iteration);
        if (found < line.values.all.size() && line.values.all.at(found).key == iteration)
            lines << QStringLiteral("%1: %2").arg(line.values.graph->name(), QString::number(line.values.all.at(found).value, 'g', 5));
    }
    lines << tr("Click for its line in the log");
    QToolTip::showText(global, lines.join(QLatin1Char('\n')), plot_);
}

void ResidualPlot::setTarget(double target)
{
    target_ = target > 0 && std::isfinite(target) ? target : 0;
    if (!targetField_->hasFocus() || target_ > 0)
        targetField_->setText(target_ > 0 ? QString::number(target_, 'g', 3) : QString());
    targetLine_->setVisible(target_ > 0);
    if (target_ > 0) {
        targetLine_->point1->setCoords(0, target_);
        targetLine_->point2->setCoords(1, target_);
    }
    showInsight();
    plot_->replot();
}

namespace {
QColor stateColour(ConvergenceWatch::State state)
{
    switch (state) {
    case ConvergenceWatch::State::Converging: return QColor(30, 130, 60);
    case ConvergenceWatch::State::Stalled: return QColor(170, 120, 0);
    case ConvergenceWatch::State::Oscillating: return QColor(150, 100, 170);
    case ConvergenceWatch::State::Diverging:
    case ConvergenceWatch::State::Broken: return QColor(200, 40, 30);
    case ConvergenceWatch::State::Settling: break;
    }
    return QColor(110, 110, 110);
}

} // namespace

// In the words the status line uses for a run's time.
QString ResidualPlot::duration(double seconds)
{
    return describeDuration(std::isfinite(seconds) ? qint64(std::llround(std::clamp(seconds, 0.0, 1e15))) : 0);
}

// One line per state, the names in it, and of the converging ones the
// slowest rate: where the eye already is, under the curves.
namespace {
// How far back from the end a run that ended badly is looked at for a rise.
constexpr int RiseAtEndPoints = 20;
}

// A rate as a person says it: "2.1 decades per 1000 iterations", or of a
// run counted in time, per unit of its time.
QString ResidualPlot::describeRate(double decadesPer1000, bool timed)
{
    const double rate = timed ? decadesPer1000 / 1000 : decadesPer1000;
    const QString number = std::abs(rate) >= 100 ? QString::number(rate, 'f', 0) : QString::number(rate, 'g', 2);
    return timed ? tr("%1 decades per unit of time").arg(number) : tr("%1 decades per 1000 iterations").arg(number);
}

QString ResidualPlot::verdictText() const
{
    using State = ConvergenceWatch::State;
    // Shown while the plot is up and its log has given nothing to draw.
    if (lines_.empty() && ending_.isEmpty())
        return tr("No residuals found in this log yet: the plot reads a table of numbers under a header of names "
                  "(apart by blanks, commas or bars; <i>rms[Rho]</i> read as a log10), "
                  "name = value pairs after a marker (<i>Iter 12</i>, <i>Time = 0.5 s</i>), and solver lines such as "
                  "<i>Solving for p, Initial residual = 1e-3</i>.");
    std::vector<ConvergenceWatch::Verdict> verdicts;
    for (std::size_t i = 0; i < lines_.size(); ++i)
        verdicts.push_back(watch_.verdict(int(i)));
    QStringList lines;
    std::vector<bool> roseAtEnd(lines_.size(), false);
    if (!ending_.isEmpty()) {
        // First how the run ended: no verdict of health stands before it.
        QStringList rose;
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            if (lines_[i].monitor || lines_[i].run)
                continue;
            const double rise = watch_.riseAtEnd(int(i), RiseAtEndPoints);
            roseAtEnd[i] = rise >= 0.5;
            if (roseAtEnd[i])
                rose << tr("%1 up %2 decades").arg(lines_[i].values.graph->name().toHtmlEscaped(), QString::number(rise, 'f', 1));
        }
        QString line = QStringLiteral("<span style=\"color:%1\"><b>%2</b></span>")
                           .arg(stateColour(State::Broken).name(), ending_.toHtmlEscaped());
        if (!rose.isEmpty())
            line += tr(" Over its last %1 values: %2.").arg(RiseAtEndPoints).arg(rose.join(QLatin1String(", ")));
        lines << line;
    }
    // A run counted in time levels off at each step by nature: what is flat
    // or swings there is said as such, periodic where it repeats clearly.
    const bool timed = watch_.timed();
    const QColor periodicColour(0, 120, 140);
    for (State state : {State::Broken, State::Diverging, State::Oscillating, State::Stalled, State::Converging, State::Settling}) {
        QStringList names, periodic;
        double slowest = -1e300;
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            const ConvergenceWatch::Verdict &verdict = verdicts[i];
            if (verdict.state != state || lines_[i].monitor || lines_[i].run)
                continue;
            if (roseAtEnd[i] && (state == State::Converging || state == State::Settling))
                continue; // named above as rising at the end: never "converging" too
            const QString name = lines_[i].values.graph->name().toHtmlEscaped();
            const double period = timed && (state == State::Stalled || state == State::Oscillating) ? watch_.period(int(i)) : 0;
            if (period > 0)
                periodic << tr("%1 (period %2)").arg(name, QString::number(period, 'g', 2));
            else
                names << name;
            slowest = std::max(slowest, verdict.decadesPer1000);
        }
        if (!periodic.isEmpty())
            lines << QStringLiteral("<span style=\"color:%1\"><b>%2</b></span>: %3")
                         .arg(periodicColour.name(), tr("periodic"), periodic.join(QLatin1String(", ")));
        if (names.isEmpty())
            continue;
        const bool level = timed && state == State::Stalled;
        QString line = QStringLiteral("<span style=\"color:%1\"><b>%2</b></span>: %3")
                           .arg(stateColour(level ? State::Settling : state).name(), level ? tr("no trend from step to step") : describeState(state),
                                names.join(QLatin1String(", ")));
        if (state == State::Converging)
            line += tr(" (the slowest falling %1)").arg(describeRate(-slowest, timed));
        lines << line;
    }
    // The monitors: the mean and spread of each, and whether the mean has settled.
    QStringList means;
    for (const Line &line : lines_) {
        if (!line.monitor)
            continue;
        const MovingMean &stats = line.band->stats;
        QString text = line.values.graph->name().toHtmlEscaped();
        if (!stats.full()) {
            means << tr("%1 settling").arg(text);
            continue;
        }
        // The mean to the spread's second digit: no digits of noise.
        const double spread = stats.spread();
        const int decimals = spread > 0 && std::isfinite(spread) && std::isfinite(stats.mean()) ? std::clamp(1 - int(std::floor(std::log10(spread))), 0, 12) : -1;
        const auto number = [decimals](double value) {
            if (decimals < 0)
                return QString::number(value, 'g', 6);
            return QString::number(std::abs(value) < 0.5 * std::pow(10.0, -decimals) ? 0.0 : value, 'f', decimals); // no "-0.00"
        };
        text += QStringLiteral(" %1 ± %2").arg(number(stats.mean()), number(spread));
        if (stats.settled())
            text += tr(", <span style=\"color:%1\">settled</span> since %2")
                        .arg(stateColour(ConvergenceWatch::State::Converging).name(), QString::number(line.band->settledAt, 'g', 10));
        means << text;
    }
    if (!means.isEmpty())
        lines << tr("<b>Monitors</b> (mean ± spread of the last %1): %2").arg(MovingMean::Window).arg(means.join(QLatin1String("; ")));
    return lines.join(QLatin1String("<br>"));
}

QString ResidualPlot::estimateText() const
{
    const ConvergenceWatch::Estimate estimate = watch_.estimate(target_);
    const QString target = QString::number(target_, 'g', 3);
    switch (estimate.kind) {
    case ConvergenceWatch::Estimate::NoTarget: return QString();
    case ConvergenceWatch::Estimate::NotYet: return tr("Too early to tell when %1 is reached.").arg(target);
    case ConvergenceWatch::Estimate::Reached: return tr("Every residual is at or below %1.").arg(target);
    case ConvergenceWatch::Estimate::WillNot: return tr("At this rate %1 will not be reached.").arg(target);
    case ConvergenceWatch::Estimate::Reaches: break;
    }
    if (watch_.timed()) {
        // A time to go, counted in the log's own time: when it is reached.
        double now = 0;
        for (std::size_t i = 0; i < lines_.size(); ++i)
            now = std::max(now, watch_.verdict(int(i)).iteration);
        return tr("%1 at about time %2.").arg(target, QString::number(now + estimate.iterations, 'g', 3));
    }
    QString text = tr("%1 in about %2 iterations").arg(target, QString::number(std::ceil(estimate.iterations), 'f', 0));
    const double pace = iterationsPerSecond();
    if (pace > 0)
        text += tr(" (%1 at the pace of the last minute)").arg(duration(estimate.iterations / pace));
    return text + QLatin1Char('.');
}

// Of the last minute of arrivals, when they came over at least five seconds:
// a log read all at once has no pace.
double ResidualPlot::iterationsPerSecond() const
{
    if (arrivals_.size() < 2)
        return -1;
    const double seconds = (arrivals_.back().first - arrivals_.front().first) / 1000.0;
    const double iterations = arrivals_.back().second - arrivals_.front().second;
    return seconds >= 5 && iterations > 0 ? iterations / seconds : -1;
}

double ResidualPlot::secondsToTarget() const
{
    const ConvergenceWatch::Estimate estimate = watch_.estimate(target_);
    const double pace = iterationsPerSecond();
    return estimate.kind == ConvergenceWatch::Estimate::Reaches && pace > 0 ? estimate.iterations / pace : -1;
}

void ResidualPlot::showInsight()
{
    verdicts_->setText(verdictText());
    verdicts_->setVisible(true);
    estimate_->setText(estimateText());
    const ConvergenceWatch::Alarm now = watch_.alarm();
    const bool changed = now.kind != alarm_.kind || now.quantities != alarm_.quantities;
    alarm_ = now;
    if (changed)
        emit alarmChanged();
}

void ResidualPlot::contextMenuEvent(QContextMenuEvent *event)
{
    showMenu(event->globalPos());
}

void ResidualPlot::showMenu(const QPoint &global)
{
    QMenu menu(this);
    QAction *picture = menu.addAction(tr("Save Picture..."));
    QAction *data = menu.addAction(tr("Save Data..."));
    picture->setEnabled(anyPoint_);
    data->setEnabled(anyPoint_);
    menu.addSeparator();
    QAction *follow = menu.addAction(tr("Follow the Run"));
    follow->setToolTip(followNote_->toolTip());
    follow->setEnabled(!following_);
    QAction *hide = menu.addAction(tr("Hide Plot"));
    QAction *chosen = menu.exec(global);
    if (chosen == hide) {
        emit hideRequested();
    } else if (chosen == follow) {
        setFollowing(true);
        redraw();
    } else if (chosen == picture) {
        const QString path = askSavePath(tr("Save Picture"), tr("PNG Images (*.png)"), QStringLiteral("png"));
        if (!path.isEmpty() && !savePicture(path))
            QMessageBox::warning(this, tr("Save Picture"), tr("The picture could not be saved."));
    } else if (chosen == data) {
        const QString path = askSavePath(tr("Save Data"), tr("CSV Files (*.csv)"), QStringLiteral("csv"));
        if (!path.isEmpty() && !saveData(path))
            QMessageBox::warning(this, tr("Save Data"), tr("The data could not be saved."));
    }
}

// Beside the log, after its script: case.script.log gives case-residuals.csv.
QString ResidualPlot::askSavePath(const QString &title, const QString &filter, const QString &suffix)
{
    QFileDialog dialog(this, title, QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(suffix);
    if (!source_.isEmpty()) {
        const QFileInfo log(source_);
        QString script = log.fileName();
        if (script.endsWith(QLatin1String(".log"), Qt::CaseInsensitive))
            script.chop(4);
        const QString name = QFileInfo(script).completeBaseName();
        dialog.setDirectory(log.absolutePath());
        dialog.selectFile(tr("%1-residuals").arg(name.isEmpty() ? script : name) + QLatin1Char('.') + suffix);
    }
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.selectedFiles().value(0);
}

// A hidden plot is not redrawn; it catches up when shown.
void ResidualPlot::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    redraw();
}

void ResidualPlot::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrangeLegend();
}

// As many names to a row as fit across the plot, each whole.
void ResidualPlot::arrangeLegend()
{
    plot_->legend->simplify(); // no empty rows or columns left by names taken out
    int widest = 0;
    for (int i = 0; i < plot_->legend->itemCount(); ++i) {
        if (QCPAbstractLegendItem *item = plot_->legend->item(i))
            widest = std::max(widest, item->minimumOuterSizeHint().width());
    }
    // An empty legend would hold the axes to its own small width (a grid's
    // column is no wider than its narrowest element allows): out of the
    // layout while it has no names, back below the axes when it has.
    if (widest == 0) {
        if (plot_->legend->layout()) {
            plot_->plotLayout()->take(plot_->legend);
            plot_->plotLayout()->simplify();
        }
        return;
    }
    if (!plot_->legend->layout()) {
        QCPLayoutGrid *layout = plot_->plotLayout();
        layout->addElement(layout->rowCount(), 0, plot_->legend);
        layout->setRowStretchFactor(layout->rowCount() - 1, 0.001);
    }
    const QMargins margins = plot_->legend->margins();
    const int across = width() - margins.left() - margins.right();
    const int columns = std::max(1, (across + plot_->legend->columnSpacing()) / (widest + plot_->legend->columnSpacing()));
    if (columns != plot_->legend->wrap()) {
        plot_->legend->setWrap(columns);
        plot_->legend->setFillOrder(QCPLegend::foColumnsFirst, true); // the names already there move too
    }
}

void ResidualPlot::replotSoon()
{
    if (!isVisible()) {
        // A running timer is not started again, or a steady stream of points would keep putting
        // the update off.
        if (!nextInsight_.isActive())
            nextInsight_.start();
        return;
    }
    if (nextReplot_.isActive())
        return;
    // Waits only for what is left of the interval: if that were 200 ms and the last redraw 150 ms
    // ago, 50 ms. Before the first redraw, or after a longer pause, the wait is 0 and the drawing
    // happens once control is back in the event loop, so calls made until then share one redraw.
    const qint64 wait = sinceReplot_.isValid() ? std::max<qint64>(0, MinReplotIntervalMs - sinceReplot_.elapsed()) : 0;
    nextReplot_.start(int(wait));
}

// Following shows all the data, drawn from the overview; zoomed in, every point.
void ResidualPlot::setFollowing(bool following)
{
    if (following == following_)
        return;
    following_ = following;
    followNote_->setVisible(!following);
    if (!following)
        placeFollowNote();
    for (Line &line : lines_) {
        line.values.refreshOverview();
        if (!following)
            line.values.zoomTo(plot_->xAxis->range());
        line.values.graph->setData(following ? line.values.overview : line.values.zoomed);
    }
}

// A click on a name in the legend hides its lines, or shows them again: the
// axes then span the lines still shown (a lift coefficient of 0.3 beside an
// efficiency of 80 is a flat line until the efficiency is put away). The
// name stays, greyed. Verdicts and data are not changed.
bool ResidualPlot::toggleAt(const QPoint &point)
{
    auto *item = qobject_cast<QCPPlottableLegendItem *>(plot_->layoutElementAt(point));
    if (!item)
        return false;
    for (Line &line : lines_) {
        if (line.values.graph != item->plottable())
            continue;
        const bool shown = !line.values.graph->visible();
        line.values.graph->setVisible(shown);
        if (line.band) {
            for (QCPGraph *graph : {line.band->mean, line.band->upper, line.band->lower})
                graph->setVisible(shown);
            if (line.band->settledLine)
                line.band->settledLine->setVisible(shown && !std::isnan(line.band->settledAt));
        }
        item->setTextColor(shown ? plot_->legend->textColor() : QColor(Qt::gray));
        if (following_)
            follow();
        plot_->replot();
        return true;
    }
    return false;
}

// In the axes' top right corner, clear of the legend and the axis labels.
void ResidualPlot::placeFollowNote()
{
    const QRect axes = plot_->axisRect()->rect();
    followNote_->adjustSize();
    followNote_->move(std::max(axes.left(), axes.right() - followNote_->width() - 4), axes.top() + 4);
}

// Every iteration, the residuals' decades, and the monitors' values.
void ResidualPlot::follow()
{
    if (!anyPoint_)
        return;
    const double last = lastIteration_ > firstIteration_ ? lastIteration_ : firstIteration_ + 1;
    plot_->xAxis->setRange(firstIteration_, last);
    bool anyResidual = false, anyMonitor = false;
    double smallest = 0, largest = 0, low = 0, high = 0;
    for (const Line &line : lines_) {
        if (line.values.all.isEmpty() || line.run || !line.values.graph->visible())
            continue;
        bool &any = line.monitor ? anyMonitor : anyResidual;
        double &from = line.monitor ? low : smallest;
        double &to = line.monitor ? high : largest;
        from = any ? std::min(from, line.values.low) : line.values.low;
        to = any ? std::max(to, line.values.high) : line.values.high;
        any = true;
    }
    if (anyResidual) {
        // Within what the plot's logarithmic axis takes, whatever a log holds
        // (1e-320 is a double too): it refuses a range reaching 1e250, or one
        // whose ends' ratio is no longer a finite double, and keeps the old one.
        const double highest = std::min(std::ceil(std::log10(largest) + 1e-9), 249.0);
        const double lowest = std::max({std::floor(std::log10(smallest)), -300.0, highest - 300.0});
        plot_->yAxis->setRange(std::pow(10.0, lowest), std::pow(10.0, std::max(highest, lowest + 1)));
    }
    if (anyMonitor) {
        // A twentieth of the span above and below; a value that never moved
        // gets a span of its own.
        const double margin = high > low ? high / 20 - low / 20 : std::max(std::abs(high) / 10, 1e-12);
        monitorRect_->axis(QCPAxis::atLeft)->setRange(low - margin, high + margin);
    }
}

std::pair<double, double> ResidualPlot::valueAxisRange() const
{
    return {plot_->yAxis->range().lower, plot_->yAxis->range().upper};
}
