/*
 * Turns the plot's lines into things that outlive them (point lists, CSV, a PNG, a compact text
 * outline) and turns such outlines back into lines of other runs. An outline written by outline()
 * is parsed by readOutline() and drawn by drawOutline(), either as the single last run or as one
 * of the compared runs. The graphs belong to the plot while PlotOutline holds bare pointers to
 * them, so removeOutline() has to run before a PlotOutline is dropped. For compared runs,
 * refreshCompared() then gives out pens and legend names, which must be done before follow() reads
 * each run's key.
 */
#include "ResidualPlot.h"

#include "ResidualPlotLines.h"

#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QSaveFile>
#include <QHash>

#include <algorithm>
#include <cmath>

using namespace plotparts;

// Copies all the stored points of one line, not its overview, so the cost grows with the length of
// the run. An index outside the lines gives an empty list.
QVector<QPointF> ResidualPlot::series(int quantity) const
{
    QVector<QPointF> points;
    if (quantity < 0 || std::size_t(quantity) >= lines_.size())
        return points;
    const PointStore &data = lines_[std::size_t(quantity)].values.all;
    points.reserve(qsizetype(data.size()));
    for (qint64 i = 0; i < data.size(); ++i) {
        const QCPGraphData point = data.at(i);
        points.append(QPointF(point.key, point.value));
    }
    return points;
}

// One row per iteration and one column per line, run quantities included. The lines need not share
// iterations: with A at 1 and 2 and B at 2 only, the rows are "1,a," and "2,a,b", the missing
// value left as an empty field.
QByteArray ResidualPlot::toCsv() const
{
    // Takes its text by value because replace() changes it in place. A name with a comma or quote
    // is wrapped in quotes and its own quotes are doubled: a"b becomes "a""b".
    const auto field = [](QString text) {
        if (text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')))
            text = QLatin1Char('"') + text.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
        return text;
    };
    QStringList header{ticker_->whole ? tr("Iteration") : tr("Time")};
    for (const PlotLine &line : lines_)
        header << field(line.values.graph->name());
    QByteArray csv = header.join(QLatin1Char(',')).toUtf8() + "\r\n";

    // Walk all lines at once, iteration by iteration.
    std::vector<qint64> at(lines_.size(), 0);
    // The store hands out points by value, so each line's current point is parked here to give
    // pointAt() something to point to. That pointer holds good until the next pointAt() for the
    // same line.
    std::vector<QCPGraphData> held(lines_.size());
    const auto pointAt = [&](std::size_t i) -> const QCPGraphData * {
        if (at[i] >= lines_[i].values.all.size())
            return nullptr;
        held[i] = lines_[i].values.all.at(at[i]);
        return &held[i];
    };
    while (true) {
        bool any = false;
        double iteration = 0;
        // The smallest key among the lines' current points is the next row. This relies on each
        // store being in key order.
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
            // Exact comparison is right here, since iteration was copied from one of these very
            // keys. The line it came from matches and moves on, which is what brings the loop to
            // its end. A key held twice by one line gives two rows.
            if (point && point->key == iteration) {
                csv += QByteArray::number(point->value, 'g', 10);
                ++at[i];
            }
        }
        csv += "\r\n";
    }
    return csv;
}

// The picture has the widget's own size, so it keeps the proportions seen on screen.
bool ResidualPlot::savePicture(const QString &path) const
{
    return plot_->savePng(path, width(), height());
}

// QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed write
// leaves an existing file as it was. Opened without text mode, it keeps the CSV's line ends
// unchanged.
bool ResidualPlot::saveData(const QString &path) const
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(toCsv()) >= 0 && file.commit();
}

// A short text form of the run, from each line's stretches rather than all its points, so its size
// stays bounded however long the run. A residual's row reads "Ux",120,0.00345 and a monitor's
// "Cl",120,0.31,m. readOutline() depends on this layout: change both together.
QByteArray ResidualPlot::outline() const
{
    QByteArray text("quantity,iteration,value\n");
    for (const PlotLine &line : lines_) {
        if (line.run)
            continue; // drawn nowhere, so not behind the next run either
        // The name is always quoted and its quotes doubled, so that a comma in it cannot be taken
        // for the end of the field.
        QByteArray name = line.values.graph->name().toUtf8();
        name.replace('"', "\"\"");
        // A monitor's rows say so at their end.
        const QByteArray end = line.monitor ? ",m\n" : "\n";
        for (const QCPGraphData &point : line.values.overviewPoints())
            text += '"' + name + "\"," + QByteArray::number(point.key, 'g', 10) + ',' + QByteArray::number(point.value, 'g', 6) + end;
    }
    return text;
}

namespace {
// One quantity's rows of an outline, in the order they came.
struct OutlineSeries
{
    QString name;
    bool monitor = false;
    QVector<QCPGraphData> points;
};

// Groups an outline's rows by quantity, in order of first appearance. Rows that do not parse are
// skipped one by one, so a damaged outline still gives what can be read of it.
std::vector<OutlineSeries> readOutline(const QByteArray &outline)
{
    std::vector<OutlineSeries> series;
    QHash<QString, std::size_t> indexOf;
    for (const QByteArray &row : outline.split('\n').mid(1)) {
        // The numbers hold no quotes, so the last quote in the row closes the name, whatever the
        // name contains. In "Ux",120,0.003 it is at 3: the name is the 2 characters from 1, and
        // the fields start at 5, past the quote and comma.
        const qsizetype close = row.lastIndexOf('"');
        if (!row.startsWith('"') || close <= 0)
            continue;
        const QString name = QString::fromUtf8(row.mid(1, close - 1).replace("\"\"", "\""));
        const QList<QByteArray> fields = row.mid(close + 2).split(',');
        const bool monitor = fields.value(2) == "m";
        bool keyOk = false, valueOk = false;
        const double key = fields.value(0).toDouble(&keyOk);
        const double value = fields.value(1).toDouble(&valueOk);
        // A residual must be above zero because it goes on a logarithmic axis; a monitor may be
        // zero or negative.
        if (!keyOk || !valueOk || !std::isfinite(value) || (!monitor && !(value > 0)))
            continue;
        auto found = indexOf.constFind(name);
        if (found == indexOf.constEnd()) {
            // Past the limit new names are dropped, while rows of names already known are still
            // taken.
            if (series.size() >= std::size_t(ResidualParser::MaxQuantities))
                continue;
            found = indexOf.insert(name, series.size());
            series.push_back({name, false, {}});
        }
        // Looked up by index, not by a kept pointer, because push_back may move the whole vector.
        OutlineSeries &one = series[*found];
        one.monitor = one.monitor || monitor;
        one.points.append(QCPGraphData(key, value));
    }
    return series;
}
} // namespace

// A run's lines from its outline: the last run behind the current lines, in
// their colours but faint and thin; a compared one among them, in its dash.
std::unique_ptr<PlotOutline> ResidualPlot::drawOutline(const QByteArray &outline, int dash)
{
    auto drawn = std::make_unique<PlotOutline>();
    drawn->dash = dash;
    // Made once, on first need, just below "main", so that this run's lines are drawn over the
    // compared ones.
    if (dash >= 0 && !plot_->layer(QStringLiteral("compared")))
        plot_->addLayer(QStringLiteral("compared"), plot_->layer(QStringLiteral("main")), QCustomPlot::limBelow);
    const std::vector<OutlineSeries> series = readOutline(outline);
    for (std::size_t i = 0; i < series.size(); ++i) {
        const OutlineSeries &one = series[i];
        // monitorRect() makes the second plot if there is none yet, but does not place it in the
        // layout; the callers do that afterwards with showMonitorRect().
        QCPAxisRect *rect = one.monitor ? monitorRect() : plot_->axisRect();
        QCPGraph *graph = new QuietGraph(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
        // The plot enters a new graph in its own legend by itself. Other runs are named there by
        // refreshCompared() instead, if at all.
        graph->removeFromLegend();
        // The true says the points are already sorted by key, which saves a sort; it holds because
        // outline() writes each line's points in the order they came.
        graph->data()->set(one.points, true);
        if (dash < 0) {
            QColor colour = LineColours[i % ColourCount];
            colour.setAlpha(70);
            graph->setPen(QPen(colour, 1.0));
            graph->setName(tr("%1 (last run)").arg(one.name));
            graph->setLayer(QStringLiteral("grid"));
        } else {
            // No pen yet: refreshCompared() sets it, as the colour depends on this run's lines and
            // on the other runs. The bare quantity name is kept in quantities as well, where
            // toggleAt() looks for it.
            graph->setName(one.name);
            graph->setLayer(QStringLiteral("compared"));
        }
        drawn->graphs.push_back(graph);
        drawn->quantities << one.name;
        // The extent is gathered here once, so that follow() can span the run without walking its
        // points. Residuals and monitors are kept apart because they have separate value axes.
        for (const QCPGraphData &point : one.points) {
            const auto take = [](bool &any, double &from, double &to, double value) {
                from = any ? std::min(from, value) : value;
                to = any ? std::max(to, value) : value;
                any = true;
            };
            take(drawn->any, drawn->first, drawn->last, point.key);
            if (one.monitor)
                take(drawn->anyMonitor, drawn->monitorLow, drawn->monitorHigh, point.value);
            else
                take(drawn->anyResidual, drawn->low, drawn->high, point.value);
        }
    }
    return drawn;
}

// removeGraph() deletes the graph, so the pointers are cleared afterwards. The plot takes a graph
// out of its own legend only; the key's entry in runLegend_ has to go first, or it would refer to
// a deleted graph.
void ResidualPlot::removeOutline(PlotOutline &drawn)
{
    for (QCPGraph *graph : drawn.graphs)
        plot_->removeGraph(graph);
    if (drawn.key) {
        drawn.key->removeFromLegend(runLegend_);
        plot_->removeGraph(drawn.key);
    }
    drawn.graphs.clear();
    drawn.key = nullptr;
}

// Graphs of other runs are told apart by their axis: one whose key axis is not the main plot's was
// put on the monitors' plot by drawOutline().
bool ResidualPlot::anyMonitorDrawn() const
{
    const auto onMonitors = [this](const std::unique_ptr<PlotOutline> &drawn) {
        return drawn && std::any_of(drawn->graphs.begin(), drawn->graphs.end(),
                                    [this](QCPGraph *graph) { return graph->keyAxis() != plot_->xAxis; });
    };
    return onMonitors(previous_) || std::any_of(compared_.begin(), compared_.end(), onMonitors)
           || std::any_of(lines_.begin(), lines_.end(), [](const PlotLine &line) { return line.monitor; });
}

// Replaces the last run's faint lines; an outline without usable rows just removes them. The axes
// are left as they are, since follow() does not count the last run.
void ResidualPlot::setPrevious(const QByteArray &outline)
{
    if (previous_)
        removeOutline(*previous_);
    previous_ = drawOutline(outline, -1);
    showMonitorRect(anyMonitorDrawn());
    arrangeLegend();
    replotSoon();
}

int ResidualPlot::previousLineCount() const
{
    return previous_ ? int(previous_->graphs.size()) : 0;
}

// Replaces the whole set of compared runs; those past MaxCompared are ignored. refreshCompared()
// must come before follow(), which asks each run's key whether it is visible, and that key does
// not exist until then.
void ResidualPlot::setCompared(const std::vector<ComparedRun> &runs)
{
    for (const std::unique_ptr<PlotOutline> &drawn : compared_)
        removeOutline(*drawn);
    compared_.clear();
    for (std::size_t i = 0; i < runs.size() && i < std::size_t(MaxCompared); ++i) {
        // Dashes repeat once they run out: with the 8 in RunDashes, a ninth run would have the
        // first one's dash again.
        compared_.push_back(drawOutline(runs[i].outline, int(i) % RunDashCount));
        compared_.back()->name = runs[i].name;
    }
    refreshCompared();
    showMonitorRect(anyMonitorDrawn());
    arrangeLegend();
    if (following_)
        follow();
    replotSoon();
    emit comparedChanged();
}

// Runs whose outlines gave no points do not count, even though they are in the list.
bool ResidualPlot::drawsCompared() const
{
    return std::any_of(compared_.begin(), compared_.end(), [](const std::unique_ptr<PlotOutline> &drawn) {
        return std::any_of(drawn->graphs.begin(), drawn->graphs.end(),
                           [](const QCPGraph *graph) { return !graph->data()->isEmpty(); });
    });
}

// This run's colour for a quantity; one only the compared runs have takes
// the next colours after this run's, in the order others names them.
int ResidualPlot::colourOf(const QString &quantity, const QStringList &others) const
{
    for (std::size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].values.graph->name() == quantity)
            return int(i);
    // One only a compared run has: its place among those, or the next colour.
    const int other = int(others.indexOf(quantity));
    // With 5 lines in this run and others naming k and omega, omega gets 5 + 1 = 6. A name in
    // neither gets the colour after them all, so a result of at least lines_.size() means the
    // quantity is not this run's.
    return int(lines_.size()) + (other >= 0 ? other : int(others.size()));
}

// The legend names the quantities by colour (this run's lines, and those
// only the compared runs have), then the runs by dash: "this run" solid,
// each compared one in its own.
void ResidualPlot::refreshCompared()
{
    // The keys are built afresh each time. Some are in the plot's legend and some in runLegend_,
    // and only the plot's own is tidied by removeGraph().
    for (QCPGraph *key : legendKeys_) {
        if (runLegend_)
            key->removeFromLegend(runLegend_);
        plot_->removeGraph(key);
    }
    legendKeys_.clear();
    for (const std::unique_ptr<PlotOutline> &run : compared_) {
        if (run->key) {
            run->key->removeFromLegend(runLegend_);
            plot_->removeGraph(run->key);
        }
        run->key = nullptr;
    }
    // With nothing compared runLegend_ is now empty but still in the layout; arrangeLegend() takes
    // it out.
    if (compared_.empty())
        return;
    if (!runLegend_) {
        runLegend_ = new QCPLegend;
        runLegend_->setBorderPen(Qt::NoPen);
        runLegend_->setMargins(QMargins(6, 0, 6, 4));
        runLegend_->setIconSize(30, 10); // room for each dash to show
        runLegend_->setRowSpacing(0);
        runLegend_->setColumnSpacing(plot_->legend->columnSpacing());
        runLegend_->setSelectableParts(QCPLegend::spNone);
        runLegend_->setFont(plot_->legend->font());
    }
    if (!runLegend_->layout()) {
        // In the layout, and so in the plot, before it takes names.
        plot_->plotLayout()->addElement(plot_->plotLayout()->rowCount(), 0, runLegend_);
        plot_->plotLayout()->setRowStretchFactor(plot_->plotLayout()->rowCount() - 1, 0.001);
        runLegend_->setLayer(QStringLiteral("legend"));
    }
    QStringList others;
    for (const std::unique_ptr<PlotOutline> &run : compared_)
        for (const QString &name : run->quantities)
            if (!others.contains(name) && colourOf(name, {}) >= int(lines_.size()))
                others << name;
    // A graph without points, there only for its name and pen in a legend. The plot has already
    // put it in its own legend, so a key for the runs' legend is moved over.
    const auto key = [this](const QString &name, const QPen &pen, QCPLegend *legend) {
        QCPGraph *graph = new QuietGraph(plot_->xAxis, plot_->yAxis);
        graph->setName(name);
        graph->setPen(pen);
        if (legend != plot_->legend) {
            graph->removeFromLegend();
            graph->addToLegend(legend);
        }
        return graph;
    };
    // Named exactly as the quantity, because toggleAt() finds the lines to hide by comparing this
    // name with each run's quantities.
    for (int i = 0; i < others.size(); ++i)
        legendKeys_.push_back(key(others[i], quantityPen(int(lines_.size()) + i, 1.5), plot_->legend));
    const QColor ink(70, 70, 70);
    legendKeys_.push_back(key(tr("this run"), QPen(ink, 1.5), runLegend_));
    for (const std::unique_ptr<PlotOutline> &run : compared_) {
        QPen pen(ink, 1.5);
        pen.setDashPattern(RunDashes[run->dash]);
        run->key = key(run->name, pen, runLegend_); // shortened to fit by arrangeLegend
        for (std::size_t i = 0; i < run->graphs.size(); ++i) {
            // Colour tells the quantity and dash the run, so the same quantity has one colour in
            // all the compared runs. The dash is a valid index here because setCompared() gives
            // none below zero.
            QPen line = quantityPen(colourOf(run->quantities.at(qsizetype(i)), others), 1.2);
            line.setDashPattern(RunDashes[run->dash]);
            run->graphs[i]->setPen(line);
        }
    }
}

void ResidualPlot::contextMenuEvent(QContextMenuEvent *event)
{
    showMenu(event->globalPos());
}

// exec() waits for the choice and returns null when the menu is dismissed, in which case no branch
// applies. Saving is offered only once the run has an iteration.
void ResidualPlot::showMenu(const QPoint &global)
{
    QMenu menu(this);
    QAction *picture = menu.addAction(tr("Save Picture..."));
    QAction *data = menu.addAction(tr("Save Data..."));
    picture->setEnabled(axis_.any());
    data->setEnabled(axis_.any());
    menu.addSeparator();
    QAction *follow = menu.addAction(tr("Follow the Run"));
    follow->setToolTip(followNote_->toolTip());
    follow->setEnabled(!following_);
    QAction *hide = menu.addAction(tr("Hide Plot"));
    QAction *chosen = menu.exec(global);
    if (chosen == hide) {
        emit hideRequested();
    } else if (chosen == follow) {
        // setFollowing() only switches the lines to their overviews; redraw() is asked for
        // separately.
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
        // Only the last suffix goes: wing.v2.py.log is cut to wing.v2.py and then to wing.v2. A
        // name such as .script has nothing before its dot, so it is used whole.
        const QString name = QFileInfo(script).completeBaseName();
        dialog.setDirectory(log.absolutePath());
        dialog.selectFile(tr("%1-residuals").arg(name.isEmpty() ? script : name) + QLatin1Char('.') + suffix);
    }
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.selectedFiles().value(0);
}
