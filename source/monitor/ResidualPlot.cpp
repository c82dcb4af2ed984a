#include "ResidualPlot.h"

#include <qcustomplot.h>

#include <QContextMenuEvent>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QSaveFile>
#include <QToolTip>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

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

// Iterations are counted: ticks on whole numbers only, written out in full.
class IterationTicker : public QCPAxisTicker
{
protected:
    double getTickStep(const QCPRange &range) override
    {
        const double step = QCPAxisTicker::getTickStep(range);
        return step < 1 ? 1 : std::floor(step); // 2.5 becomes 2, 25 stays
    }
};

// While points stream in, the plot is redrawn a few times a second, not after every slice.
constexpr qint64 MinReplotIntervalMs = 200;
// An overview line has at most two points per stretch, far more than a plot has pixels.
constexpr std::size_t MaxStretches = 2048;
}

struct ResidualPlot::Line
{
    // The smallest and largest value over a stretch of consecutive points.
    struct Stretch
    {
        QCPGraphData low, high;
        qint64 points;
    };

    QCPGraph *graph = nullptr;
    QSharedPointer<Container> all = QSharedPointer<Container>::create();
    QSharedPointer<Container> overview = QSharedPointer<Container>::create();
    std::vector<Stretch> stretches;
    qint64 pointsPerStretch = 1;
    bool overviewStale = false;

    void add(const QCPGraphData &point)
    {
        all->add(point);
        addToStretches(point);
        overviewStale = true;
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

ResidualPlot::ResidualPlot(QWidget *parent)
    : QWidget(parent)
    , plot_(new QCustomPlot(this))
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
    plot_->xAxis->setTicker(QSharedPointer<QCPAxisTicker>(new IterationTicker));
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
    plot_->setContextMenuPolicy(Qt::NoContextMenu); // ours, below

    nextReplot_.setObjectName(QStringLiteral("plotReplot"));
    nextReplot_.setSingleShot(true);
    connect(&nextReplot_, &QTimer::timeout, this, &ResidualPlot::redraw);
    nextInsight_.setSingleShot(true);
    nextInsight_.setInterval(int(MinReplotIntervalMs));
    connect(&nextInsight_, &QTimer::timeout, this, &ResidualPlot::showInsight);

    // Zooming or dragging means the user looks at something: stop following.
    connect(plot_, &QCustomPlot::mouseWheel, this, [this] { setFollowing(false); });
    connect(plot_, &QCustomPlot::mousePress, this, [this](QMouseEvent *event) {
        if (event->button() == Qt::LeftButton) {
            setFollowing(false);
            pressedAt_ = event->position().toPoint();
        }
    });
    // A click where the mouse went down: the log line of the nearest iteration.
    connect(plot_, &QCustomPlot::mouseRelease, this, [this](QMouseEvent *event) {
        if (event->button() != Qt::LeftButton || (event->position().toPoint() - pressedAt_).manhattanLength() > 3)
            return;
        if (const Mark *mark = plot_->axisRect()->rect().contains(pressedAt_) ? markNear(pressedAt_) : nullptr) {
            emit lineClicked(mark->line);
            return;
        }
        const qsizetype at = iterationNear(pressedAt_);
        if (at >= 0)
            emit lineClicked(lineAt_[std::size_t(at)].second);
    });
    plot_->setMouseTracking(true);
    connect(plot_, &QCustomPlot::mouseMove, this, [this](QMouseEvent *event) {
        if (event->buttons() == Qt::NoButton)
            showValuesAt(event->position().toPoint(), event->globalPosition().toPoint());
    });
    connect(plot_, &QCustomPlot::mouseDoubleClick, this, [this] {
        setFollowing(true);
        redraw();
    });
}

ResidualPlot::~ResidualPlot() = default;

void ResidualPlot::addPoints(const QStringList &quantities, const std::vector<ResidualPoint> &points,
                             const std::vector<LogMark> &marks)
{
    auto nextMark = marks.begin();
    while (lines_.size() < std::size_t(quantities.size())) {
        const int index = int(lines_.size());
        Line &line = lines_.emplace_back();
        line.graph = new QuietGraph(plot_->xAxis, plot_->yAxis);
        line.graph->setName(quantities.at(index));
        QPen pen(LineColours[index % ColourCount], 1.5);
        pen.setStyle(LineStyles[(index / ColourCount) % 4]);
        line.graph->setPen(pen);
        line.graph->setData(following_ ? line.overview : line.all);
        arrangeLegend();
    }

    for (std::size_t index = 0; index < points.size(); ++index) {
        for (; nextMark != marks.end() && nextMark->afterPoints <= index; ++nextMark)
            addMark(*nextMark);
        const ResidualPoint &point = points[index];
        if (std::size_t(point.quantity) >= lines_.size())
            continue;
        watch_.add(point.quantity, point.iteration, point.value);
        if (!(point.value > 0) || !std::isfinite(point.value))
            continue;
        Line &line = lines_[std::size_t(point.quantity)];
        const double iteration = iterationOf(point.iteration);
        line.add(QCPGraphData(iteration, point.value));
        if (!anyPoint_) {
            firstIteration_ = lastIteration_ = iteration;
            smallest_ = largest_ = point.value;
            anyPoint_ = true;
        }
        firstIteration_ = std::min(firstIteration_, iteration);
        lastIteration_ = std::max(lastIteration_, iteration);
        if (point.line >= 0 && (lineAt_.empty() || lineAt_.back().first < iteration))
            lineAt_.emplace_back(iteration, point.line);
        smallest_ = std::min(smallest_, point.value);
        largest_ = std::max(largest_, point.value);
    }
    for (; nextMark != marks.end(); ++nextMark)
        addMark(*nextMark);
    if (anyPoint_) {
        arrivals_.emplace_back(clock_.elapsed(), lastIteration_);
        // A minute of arrivals is enough to know the pace.
        while (arrivals_.size() > 2 && arrivals_.front().first < arrivals_.back().first - 60000)
            arrivals_.pop_front();
    }
    replotSoon();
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
void ResidualPlot::clear()
{
    for (const Line &line : lines_)
        plot_->removeGraph(line.graph);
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
    plot_->yAxis->setRange(1e-6, 1);
    plot_->xAxis->setRange(0, 10);
    arrangeLegend();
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
        names << line.graph->name();
    return names;
}

QVector<QPointF> ResidualPlot::series(int quantity) const
{
    QVector<QPointF> points;
    if (quantity < 0 || std::size_t(quantity) >= lines_.size())
        return points;
    const Container &data = *lines_[std::size_t(quantity)].all;
    points.reserve(data.size());
    for (auto it = data.constBegin(); it != data.constEnd(); ++it)
        points.append(QPointF(it->key, it->value));
    return points;
}

QByteArray ResidualPlot::toCsv() const
{
    const auto field = [](QString text) {
        if (text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')))
            text = QLatin1Char('"') + text.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
        return text;
    };
    QStringList header{tr("Iteration")};
    for (const Line &line : lines_)
        header << field(line.graph->name());
    QByteArray csv = header.join(QLatin1Char(',')).toUtf8() + "\r\n";

    // Walk all lines at once, iteration by iteration.
    std::vector<Container::const_iterator> at, end;
    for (const Line &line : lines_) {
        at.push_back(line.all->constBegin());
        end.push_back(line.all->constEnd());
    }
    while (true) {
        bool any = false;
        double iteration = 0;
        for (std::size_t i = 0; i < at.size(); ++i) {
            if (at[i] != end[i] && (!any || at[i]->key < iteration)) {
                iteration = at[i]->key;
                any = true;
            }
        }
        if (!any)
            break;
        csv += QByteArray::number(iteration, 'g', 10);
        for (std::size_t i = 0; i < at.size(); ++i) {
            csv += ',';
            if (at[i] != end[i] && at[i]->key == iteration) {
                csv += QByteArray::number(at[i]->value, 'g', 10);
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
            line.refreshOverview();
        follow();
    }
    showInsight();
    plot_->replot();
}

QByteArray ResidualPlot::outline() const
{
    QByteArray text("quantity,iteration,value\n");
    for (const Line &line : lines_) {
        QByteArray name = line.graph->name().toUtf8();
        name.replace('"', "\"\"");
        for (const QCPGraphData &point : line.overviewPoints())
            text += '"' + name + "\"," + QByteArray::number(point.key, 'g', 10) + ',' + QByteArray::number(point.value, 'g', 6) + '\n';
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
    QStringList order;
    for (const QByteArray &row : outline.split('\n').mid(1)) {
        const qsizetype close = row.lastIndexOf('"');
        if (!row.startsWith('"') || close <= 0)
            continue;
        const QString name = QString::fromUtf8(row.mid(1, close - 1).replace("\"\"", "\""));
        const QList<QByteArray> numbers = row.mid(close + 2).split(',');
        bool keyOk = false, valueOk = false;
        const double key = numbers.value(0).toDouble(&keyOk);
        const double value = numbers.value(1).toDouble(&valueOk);
        if (!keyOk || !valueOk || !(value > 0) || !std::isfinite(value))
            continue;
        if (!series.contains(name))
            order << name;
        series[name].append(QCPGraphData(key, value));
    }
    for (int i = 0; i < order.size() && i < ResidualParser::MaxQuantities; ++i) {
        QCPGraph *graph = new QuietGraph(plot_->xAxis, plot_->yAxis);
        QColor colour = LineColours[i % ColourCount];
        colour.setAlpha(70);
        graph->setPen(QPen(colour, 1.0));
        graph->setName(tr("%1 (last run)").arg(order[i]));
        graph->removeFromLegend();
        graph->data()->set(series[order[i]], true);
        arrangeLegend();
        graph->setLayer(QStringLiteral("grid"));
        previous_.push_back(graph);
    }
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

qsizetype ResidualPlot::iterationNear(const QPoint &point) const
{
    if (lineAt_.empty() || !plot_->axisRect()->rect().contains(point))
        return -1;
    const double key = plot_->xAxis->pixelToCoord(point.x());
    auto it = std::lower_bound(lineAt_.begin(), lineAt_.end(), key,
                               [](const std::pair<double, qint64> &entry, double k) { return entry.first < k; });
    if (it == lineAt_.end() || (it != lineAt_.begin() && key - std::prev(it)->first < it->first - key))
        --it;
    // Only where the iteration is within a few pixels: not anywhere on an empty stretch.
    if (std::abs(plot_->xAxis->coordToPixel(it->first) - point.x()) > 8)
        return -1;
    return it - lineAt_.begin();
}

// Hovering: the iteration under the mouse and each quantity's value there.
void ResidualPlot::showValuesAt(const QPoint &point, const QPoint &global)
{
    if (const Mark *mark = plot_->axisRect()->rect().contains(point) ? markNear(point) : nullptr) {
        const QString what = mark->kind == LogMark::Error ? tr("An error") : mark->kind == LogMark::Warning ? tr("A warning") : tr("A NaN");
        QToolTip::showText(global, tr("%1 in the log after iteration %2\nClick for its line").arg(what, QString::number(mark->iteration, 'g', 10)), plot_);
        return;
    }
    const qsizetype at = iterationNear(point);
    if (at < 0) {
        QToolTip::hideText();
        return;
    }
    const double iteration = lineAt_[std::size_t(at)].first;
    QStringList lines{tr("Iteration %1").arg(QString::number(iteration, 'g', 10))};
    for (const Line &line : lines_) {
        const auto found = line.all->findBegin(iteration, false);
        if (found != line.all->constEnd() && found->key == iteration)
            lines << QStringLiteral("%1: %2").arg(line.graph->name(), QString::number(found->value, 'g', 5));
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

QString ResidualPlot::duration(double seconds)
{
    const qint64 whole = qint64(std::llround(seconds));
    if (whole >= 3600)
        return QStringLiteral("%1:%2 h").arg(whole / 3600).arg((whole / 60) % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2 min").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

// One line per state, the names in it, and of the converging ones the
// slowest rate: where the eye already is, under the curves.
QString ResidualPlot::verdictText() const
{
    using State = ConvergenceWatch::State;
    std::vector<ConvergenceWatch::Verdict> verdicts;
    for (std::size_t i = 0; i < lines_.size(); ++i)
        verdicts.push_back(watch_.verdict(int(i)));
    QStringList lines;
    for (State state : {State::Broken, State::Diverging, State::Oscillating, State::Stalled, State::Converging, State::Settling}) {
        QStringList names;
        double slowest = -1e300;
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            const ConvergenceWatch::Verdict &verdict = verdicts[i];
            if (verdict.state != state)
                continue;
            names << lines_[i].graph->name().toHtmlEscaped();
            slowest = std::max(slowest, verdict.decadesPer1000);
        }
        if (names.isEmpty())
            continue;
        QString line = QStringLiteral("<span style=\"color:%1\"><b>%2</b></span>: %3")
                           .arg(stateColour(state).name(), describeState(state), names.join(QLatin1String(", ")));
        if (state == State::Converging)
            line += tr(" (slowest %1 decades per 1000 iterations)").arg(QString::number(slowest, 'f', 2));
        lines << line;
    }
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
    verdicts_->setVisible(!lines_.empty());
    estimate_->setText(estimateText());
    const ConvergenceWatch::Alarm now = watch_.alarm();
    const bool changed = now.kind != alarm_.kind || now.quantities != alarm_.quantities;
    alarm_ = now;
    if (changed)
        emit alarmChanged();
}

void ResidualPlot::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    QAction *picture = menu.addAction(tr("Save Picture..."));
    QAction *data = menu.addAction(tr("Save Data..."));
    picture->setEnabled(anyPoint_);
    data->setEnabled(anyPoint_);
    menu.addSeparator();
    QAction *hide = menu.addAction(tr("Hide Plot"));
    QAction *chosen = menu.exec(event->globalPos());
    if (chosen == hide) {
        emit hideRequested();
    } else if (chosen == picture) {
        const QString path = QFileDialog::getSaveFileName(this, tr("Save Picture"), QString(), tr("PNG Images (*.png)"));
        if (!path.isEmpty() && !savePicture(path))
            QMessageBox::warning(this, tr("Save Picture"), tr("The picture could not be saved."));
    } else if (chosen == data) {
        const QString path = QFileDialog::getSaveFileName(this, tr("Save Data"), QString(), tr("CSV Files (*.csv)"));
        if (!path.isEmpty() && !saveData(path))
            QMessageBox::warning(this, tr("Save Data"), tr("The data could not be saved."));
    }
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
        plot_->plotLayout()->addElement(1, 0, plot_->legend);
        plot_->plotLayout()->setRowStretchFactor(1, 0.001);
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
        if (!nextInsight_.isActive())
            nextInsight_.start();
        return;
    }
    if (nextReplot_.isActive())
        return;
    const qint64 wait = sinceReplot_.isValid() ? std::max<qint64>(0, MinReplotIntervalMs - sinceReplot_.elapsed()) : 0;
    nextReplot_.start(int(wait));
}

// Following shows all the data, drawn from the overview; zoomed in, every point.
void ResidualPlot::setFollowing(bool following)
{
    if (following == following_)
        return;
    following_ = following;
    for (Line &line : lines_) {
        line.refreshOverview();
        line.graph->setData(following ? line.overview : line.all);
    }
}

// Every iteration, and the values' decades.
void ResidualPlot::follow()
{
    if (!anyPoint_)
        return;
    const double last = lastIteration_ > firstIteration_ ? lastIteration_ : firstIteration_ + 1;
    plot_->xAxis->setRange(firstIteration_, last);
    // Within what the plot's logarithmic axis takes, whatever a log holds
    // (1e-320 is a double too): it refuses a range reaching 1e250, or one
    // whose ends' ratio is no longer a finite double, and keeps the old one.
    const double highest = std::min(std::ceil(std::log10(largest_) + 1e-9), 249.0);
    const double lowest = std::max({std::floor(std::log10(smallest_)), -300.0, highest - 300.0});
    plot_->yAxis->setRange(std::pow(10.0, lowest), std::pow(10.0, std::max(highest, lowest + 1)));
}

std::pair<double, double> ResidualPlot::valueAxisRange() const
{
    return {plot_->yAxis->range().lower, plot_->yAxis->range().upper};
}
