#include "ResidualPlot.h"

#include "ResidualPlotLines.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

using namespace plotparts;

namespace {
const std::shared_ptr<const RunJudge> &nothingJudged()
{
    static const std::shared_ptr<const RunJudge> none = std::make_shared<const RunJudge>();
    return none;
}
} // namespace


// Solid always (dashes tell runs apart): after the ten colours, darker
// ones, then lighter ones.
QPen plotparts::quantityPen(int index, double width)
{
    const QColor colour = LineColours[index % ColourCount];
    const int round = (index / ColourCount) % 3;
    return QPen(round == 0 ? colour : round == 1 ? colour.darker(160) : colour.lighter(140), width);
}

ResidualPlot::ResidualPlot(QWidget *parent)
    : QWidget(parent)
    , plot_(new QCustomPlot(this))
    , ticker_(QSharedPointer<IterationTicker>::create())
    , judge_(nothingJudged())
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
    // Compact, so that a dozen names take a few rows at the dock's first size.
    QFont legendFont = plot_->legend->font();
    legendFont.setPointSizeF(legendFont.pointSizeF() * 0.9);
    plot_->legend->setFont(legendFont);
    plot_->legend->setIconSize(24, 10);
    plot_->legend->setRowSpacing(0);
    plot_->legend->setColumnSpacing(4); // the columns spread across the width anyway
    connect(plot_, &QCustomPlot::afterLayout, this, &ResidualPlot::fitTicks);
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
            emit lineClicked(qint64(lineAt_.valueAt(at)));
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

ResidualPlot::~ResidualPlot() = default;

void ResidualPlot::setJudge(std::shared_ptr<const RunJudge> judge)
{
    judge_ = judge ? std::move(judge) : nothingJudged();
    replotSoon();
}

void ResidualPlot::addPlaced(const Placed &placed, std::shared_ptr<const RunJudge> judge)
{
    const bool wasEmpty = isEmpty();
    judge_ = judge ? std::move(judge) : nothingJudged();
    const QStringList names = judge_->quantities();
    const std::size_t before = lines_.size();
    while (lines_.size() < std::size_t(names.size())) {
        const int index = int(lines_.size());
        PlotLine &line = lines_.emplace_back();
        line.values.graph = new QuietGraph(plot_->xAxis, plot_->yAxis);
        line.values.graph->setName(names.at(index));
        line.values.graph->setPen(quantityPen(index, 1.0));
        line.values.graph->setData(following_ ? line.values.overview : line.values.zoomed);
    }
    if (lines_.size() != before) {
        if (!compared_.empty())
            refreshCompared();
        arrangeLegend();
    }
    // As the judge has them once it took these points: a monitor found late
    // has its band from its first value either way.
    for (std::size_t index = 0; index < lines_.size(); ++index) {
        if (judge_->isMonitor(int(index)) && !lines_[index].monitor)
            makeMonitor(int(index));
        else if (judge_->isRunQuantity(int(index)) && !lines_[index].run && !lines_[index].monitor)
            makeRunQuantity(int(index));
    }
    if (ticker_->whole && !judge_->countsWhole()) {
        ticker_->whole = false; // a time, not a count
        labelIterations();
    }
    for (const PlacedPoint &point : placed.points) {
        if (std::size_t(point.quantity) >= lines_.size())
            continue;
        PlotLine &line = lines_[std::size_t(point.quantity)];
        if (point.run || line.run) {
            // At its step on the axis, for the data and the values shown there; drawn nowhere.
            line.values.add(QCPGraphData(point.iteration, point.value));
            continue;
        }
        line.values.add(QCPGraphData(point.iteration, point.value));
        if (line.monitor)
            line.band->add(point.iteration, point.value);
        axis_.reach(point.iteration);
        if (point.line >= 0 && (lineAt_.isEmpty() || lineAt_.keyAt(lineAt_.size() - 1) < point.iteration))
            lineAt_.append(point.iteration, double(point.line));
    }
    for (const PlacedMark &mark : placed.marks)
        addMark(mark);
    for (std::size_t index = 0; index < lines_.size(); ++index) {
        PlotLine &line = lines_[index];
        if (line.monitor && (line.band->settledLine || !std::isnan(judge_->settledAt(int(index)))))
            markSettled(line, judge_->settledAt(int(index)));
    }
    if (wasEmpty && !isEmpty())
        emit residualsFound();
    replotSoon();
}

// The quantity's line goes to the monitors' plot with its mean and band, and
// the residual verdicts forget it.
void ResidualPlot::makeMonitor(int quantity)
{
    PlotLine &line = lines_[std::size_t(quantity)];
    line.monitor = true;
    QCPAxisRect *rect = monitorRect();
    QCPAxis *x = rect->axis(QCPAxis::atBottom);
    QCPAxis *y = rect->axis(QCPAxis::atLeft);
    line.values.graph->setKeyAxis(x);
    line.values.graph->setValueAxis(y);
    const QColor colour = line.values.graph->pen().color();
    line.band = std::make_unique<PlotBand>();
    PlotBand &band = *line.band;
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
    for (qint64 i = 0; i < line.values.all.size(); ++i) {
        const QCPGraphData point = line.values.all.at(i);
        band.add(point.key, point.value);
    }
    showMonitorRect(true);
}

// The Courant number or the time step: no residual to judge, no monitor of the
// flow; its values stay with the data, out of the plots and the legend.
void ResidualPlot::makeRunQuantity(int quantity)
{
    PlotLine &line = lines_[std::size_t(quantity)];
    line.run = true;
    line.values.graph->setVisible(false);
    line.values.graph->removeFromLegend();
    arrangeLegend();
}

// A line across the monitors' plot where the mean settled, in its colour.
void ResidualPlot::markSettled(PlotLine &line, double settledAt)
{
    PlotBand &band = *line.band;
    band.settledAt = settledAt;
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
    return judge_->isMonitor(quantity);
}

bool ResidualPlot::isRunQuantity(int quantity) const
{
    return judge_->isRunQuantity(quantity);
}

const MovingMean *ResidualPlot::movingMean(int quantity) const
{
    return judge_->movingMean(quantity);
}

double ResidualPlot::settledAt(int quantity) const
{
    return judge_->settledAt(quantity);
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
    for (const PlotLine &line : lines_) {
        plot_->removeGraph(line.values.graph);
        if (line.band) {
            for (QCPGraph *graph : {line.band->mean, line.band->upper, line.band->lower})
                plot_->removeGraph(graph);
        }
    }
    lines_.clear();
    judge_ = nothingJudged();
    axis_.clear();
    lineAt_.clear();
    marks_.clear();
    for (int i = plot_->itemCount() - 1; i >= 0; --i) {
        if (plot_->item(i) != targetLine_)
            plot_->removeItem(i);
    }
    following_ = true;
    followNote_->hide();
    ticker_->whole = true;
    labelIterations();
    plot_->yAxis->setRange(1e-6, 1);
    plot_->xAxis->setRange(0, 10);
    if (!compared_.empty())
        refreshCompared();
    showMonitorRect(anyMonitorDrawn());
    arrangeLegend();
    if (!compared_.empty())
        follow();
    showInsight();
    replotSoon();
}

bool ResidualPlot::isEmpty() const
{
    return !axis_.any();
}

QStringList ResidualPlot::quantities() const
{
    QStringList names;
    for (const PlotLine &line : lines_)
        names << line.values.graph->name();
    return names;
}

void ResidualPlot::redraw()
{
    nextReplot_.stop();
    sinceReplot_.start();
    if (following_) {
        for (PlotLine &line : lines_)
            line.values.refreshOverview();
        follow();
    } else {
        zoomLines();
    }
    showInsight();
    plot_->replot(QCustomPlot::rpQueuedRefresh); // painted with the rest of the window
}

void ResidualPlot::setTarget(double target)
{
    target_ = target > 0 && std::isfinite(target) ? target : 0;
    const double set = target_;
    if (!targetField_->hasFocus() || set > 0)
        targetField_->setText(set > 0 ? QString::number(set, 'g', 3) : QString());
    targetLine_->setVisible(set > 0);
    if (set > 0) {
        targetLine_->point1->setCoords(0, set);
        targetLine_->point2->setCoords(1, set);
    }
    showInsight();
    plot_->replot();
}

void ResidualPlot::setSourceName(const QString &log)
{
    source_ = log;
    showInsight();
}

QString ResidualPlot::verdictText() const
{
    // Without a log (a past run drawn from what was kept of it) there is nowhere
    // residuals could have been looked for.
    if (source_.isEmpty() && isEmpty() && ending_.isEmpty())
        return QString();
    return judge_->verdictText(ending_);
}

QString ResidualPlot::estimateText() const
{
    return judge_->estimateText(target_);
}

double ResidualPlot::secondsToTarget() const
{
    return judge_->secondsToTarget(target_);
}

void ResidualPlot::showInsight()
{
    const QString verdict = verdictText();
    verdicts_->setText(verdict);
    verdicts_->setVisible(!verdict.isEmpty());
    estimate_->setText(estimateText());
    const ConvergenceWatch::Alarm now = judge_->alarm();
    const bool changed = now.kind != alarm_.kind || now.quantities != alarm_.quantities;
    alarm_ = now;
    if (changed)
        emit alarmChanged();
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

void ResidualPlot::replotSoon()
{
    if (!isVisible()) {
        if (!nextInsight_.isActive())
            nextInsight_.start();
        return;
    }
    if (nextReplot_.isActive())
        return;
    const qint64 wait = sinceReplot_.isValid() ? std::max<qint64>(0, MinReplotIntervalMs - sinceReplot_.elapsed()) : 0;
    nextReplot_.start(int(wait));
}
