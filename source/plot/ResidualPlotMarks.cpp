#include "ResidualPlot.h"

#include "ResidualPlotLines.h"

#include <QToolTip>

#include <algorithm>
#include <cmath>

using namespace plotparts;

// A dotted line across the plot at the iteration the line came after: red
// for an error or a NaN, amber for a warning.
void ResidualPlot::addMark(const PlacedMark &placed)
{
    if (marks_.size() >= MaxKeptMarks)
        return; // a log that warns at every iteration: the first ones say it
    const Mark mark{placed.kind, placed.iteration, placed.line};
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
    qint64 at = lineAt_.lowerBound(key);
    if (at == lineAt_.size() || (at > 0 && key - lineAt_.keyAt(at - 1) < lineAt_.keyAt(at) - key))
        --at;
    // Only where the iteration is within a few pixels: not anywhere on an empty stretch.
    if (std::abs(plot_->xAxis->coordToPixel(lineAt_.keyAt(at)) - point.x()) > 8)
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
    // This run's iteration under the mouse, or else the compared runs' nearest.
    const qint64 at = iterationNear(point);
    double iteration = at >= 0 ? lineAt_.keyAt(at) : plot_->xAxis->pixelToCoord(point.x());
    const QStringList compared = comparedValuesAt(point, iteration, at >= 0);
    if (at < 0 && compared.isEmpty()) {
        QToolTip::hideText();
        return;
    }
    QStringList lines{(ticker_->whole ? tr("Iteration %1") : tr("Time %1")).arg(QString::number(iteration, 'g', 10))};
    if (at >= 0) {
        for (const PlotLine &line : lines_) {
            const qint64 found = line.values.all.lowerBound(iteration);
            if (found < line.values.all.size() && line.values.all.at(found).key == iteration)
                lines << QStringLiteral("%1: %2").arg(line.values.graph->name(), QString::number(line.values.all.at(found).value, 'g', 5));
        }
    }
    lines << compared;
    if (at >= 0)
        lines << tr("Click for its line in the log");
    QToolTip::showText(global, lines.join(QLatin1Char('\n')), plot_);
}

// Each compared run shown, by name, with its quantities' values nearest an
// iteration (within a few pixels: an outline holds a few thousand points of
// a run). With no iteration of this run there, the nearest of theirs.
QStringList ResidualPlot::comparedValuesAt(const QPoint &point, double &iteration, bool own) const
{
    if (compared_.empty() || !plot_->axisRect()->rect().contains(point))
        return {};
    const auto nearest = [&](const QCPGraph *graph) {
        const QCPGraphDataContainer &data = *graph->data();
        auto found = data.findBegin(iteration, false);
        if (found != data.constEnd() && found != data.constBegin()
            && iteration - (found - 1)->key < found->key - iteration)
            --found;
        if (found == data.constEnd() && found != data.constBegin())
            --found;
        if (found == data.constEnd() || std::abs(plot_->xAxis->coordToPixel(found->key) - point.x()) > 8)
            return data.constEnd();
        return found;
    };
    if (!own) {
        // No iteration of this run here: the nearest of the runs compared.
        double best = 9;
        for (const std::unique_ptr<PlotOutline> &run : compared_) {
            for (const QCPGraph *graph : run->graphs) {
                const auto found = nearest(graph);
                if (!graph->visible() || found == graph->data()->constEnd())
                    continue;
                const double distance = std::abs(plot_->xAxis->coordToPixel(found->key) - point.x());
                if (distance < best) {
                    best = distance;
                    iteration = found->key;
                }
            }
        }
        if (best > 8)
            return {};
    }
    QStringList lines;
    for (const std::unique_ptr<PlotOutline> &run : compared_) {
        QStringList values;
        for (std::size_t i = 0; i < run->graphs.size(); ++i) {
            const auto found = nearest(run->graphs[i]);
            if (run->graphs[i]->visible() && found != run->graphs[i]->data()->constEnd())
                values << QStringLiteral("%1 %2").arg(run->quantities.at(qsizetype(i)), QString::number(found->value, 'g', 4));
        }
        // Six values to a line: a run with a dozen quantities stays readable.
        for (qsizetype i = 0; i < values.size(); i += 6) {
            const QString part = values.mid(i, 6).join(QLatin1String(", ")) + (i + 6 < values.size() ? QLatin1String(",") : QLatin1String(""));
            lines << (i == 0 ? tr("%1: %2").arg(run->name, part) : QLatin1String("    ") + part);
        }
    }
    return lines;
}

// A click on a name in the legend hides its lines, or shows them again: the
// axes then span the lines still shown (a lift coefficient of 0.3 beside an
// efficiency of 80 is a flat line until the efficiency is put away). The
// name stays, greyed. A quantity's name puts it away in every run drawn, a
// compared run's name all its lines. Verdicts and data are not changed.
bool ResidualPlot::toggleAt(const QPoint &point)
{
    auto *item = qobject_cast<QCPPlottableLegendItem *>(plot_->layoutElementAt(point));
    if (!item)
        return false;
    auto *graph = qobject_cast<QCPGraph *>(item->plottable());
    if (!graph)
        return false;
    const bool shown = !graph->visible();
    graph->setVisible(shown);
    item->setTextColor(shown ? plot_->legend->textColor() : QColor(Qt::gray));
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        PlotLine &line = lines_[i];
        if (line.values.graph != graph)
            continue;
        if (line.band) {
            for (QCPGraph *part : {line.band->mean, line.band->upper, line.band->lower})
                part->setVisible(shown);
            if (line.band->settledLine)
                line.band->settledLine->setVisible(shown && !std::isnan(line.band->settledAt));
        }
    }
    const bool runName = std::any_of(compared_.begin(), compared_.end(),
                                      [graph](const std::unique_ptr<PlotOutline> &run) { return run->key == graph; });
    for (const std::unique_ptr<PlotOutline> &run : compared_) {
        for (std::size_t i = 0; i < run->graphs.size(); ++i) {
            const bool ofRun = graph == run->key;
            const bool ofQuantity = !runName && graph->name() == run->quantities.at(qsizetype(i));
            if (ofRun || ofQuantity)
                run->graphs[i]->setVisible(shown);
        }
    }
    if (following_)
        follow();
    plot_->replot();
    return true;
}
