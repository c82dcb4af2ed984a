// The plot's axes and what they span, following the run or zoomed, and its legend.
#include "ResidualPlot.h"

#include "ResidualPlotLines.h"

#include <QFontMetrics>
#include <QToolButton>

#include <algorithm>
#include <cmath>

using namespace plotparts;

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
    y->ticker()->setTickStepStrategy(QCPAxisTicker::tssMeetTickCount); // as many numbers as fit, see fitTicks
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
    if (shown) {
        layout->addElement(layout->rowCount(), 0, monitorRect_);
        layout->setRowStretchFactor(layout->rowCount() - 1, 0.6);
    } else {
        layout->take(monitorRect_);
        layout->simplify();
    }
    monitorRect_->setVisible(shown);
    // The iterations are named under the lowest plot.
    labelIterations();
    legendsToBottom();
}

// The legends below the plots: the quantities' names, then the runs'.
void ResidualPlot::legendsToBottom()
{
    QCPLayoutGrid *layout = plot_->plotLayout();
    std::vector<QCPLegend *> in;
    for (QCPLegend *legend : {plot_->legend, runLegend_}) {
        if (legend && legend->layout()) {
            layout->take(legend);
            in.push_back(legend);
        }
    }
    layout->simplify();
    for (QCPLegend *legend : in) {
        layout->addElement(layout->rowCount(), 0, legend);
        layout->setRowStretchFactor(layout->rowCount() - 1, 0.001);
    }
}

// Under the lowest plot: "Iteration", or "Time" for a log counted in time, and the numbers.
void ResidualPlot::labelIterations()
{
    const QString name = ticker_->whole ? tr("Iteration") : tr("Time");
    const bool below = monitorRect_ && monitorRect_->layout();
    plot_->xAxis->setLabel(below ? QString() : name);
    // The same iterations under both plots: numbered once, under the lower.
    plot_->xAxis->setTickLabels(!below);
    plot_->axisRect()->setAutoMargins(below ? QCP::msLeft | QCP::msRight | QCP::msTop : QCP::msAll);
    plot_->axisRect()->setMargins(QMargins(0, 0, 0, below ? 6 : 0));
    if (monitorRect_)
        monitorRect_->axis(QCPAxis::atBottom)->setLabel(name);
}

// As many numbers up each axis as stand clear of one another at its height,
// and never more than the ticker's usual five.
void ResidualPlot::fitTicks()
{
    bool changed = false;
    for (QCPAxisRect *rect : {plot_->axisRect(), monitorRect_}) {
        if (!rect || !rect->layout())
            continue;
        QCPAxis *axis = rect->axis(QCPAxis::atLeft);
        const int line = std::max(1, QFontMetrics(axis->tickLabelFont()).height());
        // A logarithmic ticker's decades come out at most one more than asked;
        // a linear one's steps, one more or one fewer.
        const int apart = axis->scaleType() == QCPAxis::stLogarithmic ? 2 * line : 3 * line / 2;
        const int count = std::clamp(rect->height() / apart, 1, 5);
        if (axis->ticker()->tickCount() != count) {
            axis->ticker()->setTickCount(count);
            changed = true;
        }
    }
    if (changed)
        replotSoon();
}

std::pair<double, double> ResidualPlot::monitorAxisRange() const
{
    if (!monitorRect_)
        return {0, 0};
    const QCPRange range = monitorRect_->axis(QCPAxis::atLeft)->range();
    return {range.lower, range.upper};
}

// Zoomed in or dragged: each line drawn from its points around the view.
void ResidualPlot::zoomLines()
{
    if (following_)
        return;
    const QCPRange view = plot_->xAxis->range();
    for (PlotLine &line : lines_)
        line.values.zoomTo(view);
}

// As many names to a row as fit across the plot, each whole.
void ResidualPlot::arrangeLegend()
{
    if (runLegend_) {
        // A long run name shortened in its middle, so that four fit across.
        const QFontMetrics metrics(runLegend_->font());
        const int room = std::max(14 * metrics.averageCharWidth(), width() / 4 - runLegend_->iconSize().width() - 24);
        for (const std::unique_ptr<PlotOutline> &run : compared_)
            if (run->key)
                run->key->setName(metrics.elidedText(run->name, Qt::ElideMiddle, room));
    }
    bool moved = false;
    for (QCPLegend *legend : {plot_->legend, runLegend_}) {
        if (!legend)
            continue;
        legend->simplify(); // no empty rows or columns left by names taken out
        int widest = 0;
        for (int i = 0; i < legend->itemCount(); ++i) {
            if (QCPAbstractLegendItem *item = legend->item(i))
                widest = std::max(widest, item->minimumOuterSizeHint().width());
        }
        // An empty legend would hold the axes to its own small width (a grid's
        // column is no wider than its narrowest element allows): out of the
        // layout while it has no names, back below the axes when it has.
        if (widest == 0) {
            if (legend->layout()) {
                plot_->plotLayout()->take(legend);
                plot_->plotLayout()->simplify();
            }
            continue;
        }
        if (!legend->layout()) {
            QCPLayoutGrid *layout = plot_->plotLayout();
            layout->addElement(layout->rowCount(), 0, legend);
            layout->setRowStretchFactor(layout->rowCount() - 1, 0.001);
            moved = true;
        }
        const QMargins margins = legend->margins();
        const int across = width() - margins.left() - margins.right();
        const int columns = std::max(1, (across + legend->columnSpacing()) / (widest + legend->columnSpacing()));
        if (columns != legend->wrap()) {
            legend->setWrap(columns);
            legend->setFillOrder(QCPLegend::foColumnsFirst, true); // the names already there move too
        }
    }
    if (moved && runLegend_ && runLegend_->layout())
        legendsToBottom();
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
    for (PlotLine &line : lines_) {
        line.values.refreshOverview();
        if (!following)
            line.values.zoomTo(plot_->xAxis->range());
        line.values.graph->setData(following ? line.values.overview : line.values.zoomed);
    }
}

// In the axes' top right corner, clear of the legend and the axis labels.
void ResidualPlot::placeFollowNote()
{
    const QRect axes = plot_->axisRect()->rect();
    followNote_->adjustSize();
    followNote_->move(std::max(axes.left(), axes.right() - followNote_->width() - 4), axes.top() + 4);
}

// Every iteration, the residuals' decades, and the monitors' values, of
// this run and the runs compared with it (not of the last run behind).
void ResidualPlot::follow()
{
    bool anyIteration = axis_.any(), anyResidual = false, anyMonitor = false;
    double first = axis_.first(), last = axis_.last();
    double smallest = 0, largest = 0, low = 0, high = 0;
    const auto take = [](bool &any, double &from, double &to, double low, double high) {
        from = any ? std::min(from, low) : low;
        to = any ? std::max(to, high) : high;
        any = true;
    };
    for (const PlotLine &line : lines_) {
        if (line.values.all.isEmpty() || line.run || !line.values.graph->visible())
            continue;
        if (line.monitor)
            take(anyMonitor, low, high, line.values.low, line.values.high);
        else
            take(anyResidual, smallest, largest, line.values.low, line.values.high);
    }
    for (const std::unique_ptr<PlotOutline> &run : compared_) {
        if (!run->any || !run->key->visible())
            continue;
        take(anyIteration, first, last, run->first, run->last);
        if (run->anyResidual)
            take(anyResidual, smallest, largest, run->low, run->high);
        if (run->anyMonitor)
            take(anyMonitor, low, high, run->monitorLow, run->monitorHigh);
    }
    if (!anyIteration)
        return;
    plot_->xAxis->setRange(first, last > first ? last : first + 1);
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
