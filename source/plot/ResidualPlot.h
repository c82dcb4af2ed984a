#pragma once

#include "KeyedValues.h"
#include "Convergence.h"
#include "ResidualParser.h"
#include "RunJudge.h"

#include <QElapsedTimer>
#include <QPointF>
#include <QSharedPointer>
#include <QTimer>
#include <QVector>
#include <QWidget>

#include <memory>
#include <utility>
#include <vector>

class IterationTicker;
struct PlotLine;
struct PlotOutline;
class QCPAxisRect;
class QCPGraph;
class QCPItemStraightLine;
class QCPLegend;
class QLabel;
class QLineEdit;
class QToolButton;
class QCustomPlot;

// Residuals against iteration on a logarithmic axis, one line per quantity,
// with a legend. It follows the data as points come in until the user zooms
// (wheel) or pans (drag); a note on the plot then says so, and it, the menu or
// a double-click go back to following. The context menu, wherever the plot is
// right-clicked, saves the picture (PNG) and the data (CSV), named after the
// log, and asks for the plot to be hidden. Hovering shows the values at an iteration; a click (without a
// drag) asks for the log line it was read from.
//
// While it follows, each line is drawn from an overview of at most a few
// thousand points (the smallest and largest value of each stretch of
// iterations), so a redraw costs the same at a thousand iterations as at a
// million; zoomed in, the lines are drawn from every point.
//
// An iteration counter that starts again (a time step's inner iterations)
// continues the axis rather than drawing over what is there. A residual of
// zero, which a logarithmic axis cannot show, is left out.
//
// Values that are no residuals (monitors: force coefficients, flows, see
// ResidualParser::isMonitor, and columns that hover at a level) are drawn on
// a second plot below, with a linear axis and the same iterations: each with
// its moving mean, the band of its spread, and a mark where the mean settled
// (see MovingMean). The residual verdicts and alarms leave them out.
//
// What the lines say (verdicts, alarm, monitors, estimate) is a RunJudge's:
// the run's own (see RunWatch), which the plot is handed with the points
// it placed, and draws what it says. Other runs can be drawn with
// this one, each in a dash of its own (see setCompared).
class ResidualPlot : public QWidget
{
    Q_OBJECT

public:
    explicit ResidualPlot(QWidget *parent = nullptr);
    ~ResidualPlot() override;

    // Points and marks as the run's judge placed them (see RunJudge::addPoints),
    // and that judge as it stood once it had: which quantities there are,
    // which are monitors and which the run's own (a Courant number, a time
    // step: not drawn nor judged, but kept with the data, and shown with the
    // values at an iteration). Only stored here; drawn a moment later.
    void addPlaced(const Placed &placed, std::shared_ptr<const RunJudge> judge);
    // What the run's judge says now; null for nothing to judge.
    void setJudge(std::shared_ptr<const RunJudge> judge);
    std::shared_ptr<const RunJudge> sharedJudge() const { return judge_; }
    // Whether a quantity is drawn as a monitor.
    bool isMonitor(int quantity) const;
    // Whether a quantity is one of the run's own, kept but not drawn.
    bool isRunQuantity(int quantity) const;
    // A monitor's moving mean as it stands; nullptr for a residual.
    const MovingMean *movingMean(int quantity) const;
    // The iteration where a monitor's mean settled; NaN while it is not settled.
    double settledAt(int quantity) const;
    // What the monitors' axis shows now.
    std::pair<double, double> monitorAxisRange() const;
    // The run as the plot draws it while following (at most a few thousand
    // points a quantity): "quantity,iteration,value" lines after a header, a
    // monitor's ending in ",m".
    QByteArray outline() const;
    // An earlier run's outline, drawn faded behind this one's lines (not in
    // the legend, not in the data saved, kept by clear()); empty for none.
    void setPrevious(const QByteArray &outline);
    int previousLineCount() const;

    // Other runs drawn with this one, each from its outline, in a dash of
    // its own and each quantity in its colour here; named in the legend by
    // run, and when hovered. Not in the data saved, kept by clear().
    struct ComparedRun
    {
        QString name;
        QByteArray outline; // as outline() makes it
    };
    static constexpr int MaxCompared = 8;
    // At most MaxCompared are kept, the first ones; empty for none.
    void setCompared(const std::vector<ComparedRun> &runs);
    int comparedCount() const { return int(compared_.size()); }
    // Whether a run compared has a point to draw: something to show with no data of its own.
    bool drawsCompared() const;

    // Warnings, errors and NaN in the log, each at the iteration it came after.
    struct Mark
    {
        LogMark::Kind kind;
        double iteration;
        qint64 line;
    };
    const std::vector<Mark> &marks() const { return marks_; }
    // At most this many are drawn (a line each), and this many kept.
    static constexpr std::size_t MaxDrawnMarks = 300;
    static constexpr std::size_t MaxKeptMarks = 100000;
    void clear();
    bool isEmpty() const;
    // The log the points are read from: what is saved is named after it, beside it.
    void setSourceName(const QString &log);

    QStringList quantities() const;
    QVector<QPointF> series(int quantity) const;

    // Iteration, then a column per quantity; a quantity with no value at an
    // iteration leaves its cell empty.
    QByteArray toCsv() const;
    bool savePicture(const QString &path) const;
    bool saveData(const QString &path) const;

    // Redraws now; otherwise new points are drawn a moment after they come.
    void redraw();
    // What the value axis shows now.
    std::pair<double, double> valueAxisRange() const;

    // What the residuals are doing (see ConvergenceWatch), shown under the
    // plot: each quantity's state and rate, and the way to the target.
    const ConvergenceWatch &convergence() const { return judge_->convergence(); }
    // As last shown (see alarmChanged).
    ConvergenceWatch::Alarm alarm() const { return alarm_; }
    const RunJudge &judge() const { return *judge_; }
    // The residual every quantity should reach, drawn as a line; 0 for none.
    void setTarget(double target);
    double target() const { return target_; }
    // How the run whose log this is ended, when not cleanly ("The solver
    // stopped abnormally." and why); said first under the plot, with the
    // quantities that rose just before, until told otherwise (the log may be
    // read again from its start after the run ended).
    void setRunEnding(const QString &how);
    // What the verdicts and the estimate say, as shown; the monitors' means under the verdicts.
    QString verdictText() const;
    static QString describeRate(double decadesPer1000, bool timed) { return RunJudge::describeRate(decadesPer1000, timed); }
    QString estimateText() const;
    // The wall time until the target, at the rate and the pace of the last
    // minute; -1 when there is no such estimate.
    double secondsToTarget() const;
    // A span of time as the estimate writes it: "4 s", "2 min 05 s", "1 h 40 min".
    static QString duration(double seconds) { return RunJudge::duration(seconds); }

    QSize sizeHint() const override { return QSize(440, 420); }

signals:
    void hideRequested();
    // The first points since it was cleared.
    void residualsFound();
    // The runs drawn with this one changed (setCompared).
    void comparedChanged();
    // The alarm (broken, diverging, all stalled, or none) changed.
    void alarmChanged();
    // The user set a new target in the field under the plot.
    void targetEdited(double target);
    // A click on the plot at an iteration: where its log line starts in the log file.
    void lineClicked(qint64 position);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void follow();
    void zoomLines();
    void showInsight();
    // The iteration nearest a point on the plot, as an index into lineAt_; -1 if none.
    qint64 iterationNear(const QPoint &point) const;
    void showValuesAt(const QPoint &point, const QPoint &global);
    // Of each compared run, its values by the iteration (or, own false, the nearest of theirs, put in iteration).
    QStringList comparedValuesAt(const QPoint &point, double &iteration, bool own) const;
    void addMark(const PlacedMark &mark);
    const Mark *markNear(const QPoint &point) const;
    void arrangeLegend();
    void legendsToBottom();
    QCPAxisRect *monitorRect();
    void showMonitorRect(bool shown);
    bool anyMonitorDrawn() const;
    void labelIterations();
    void fitTicks();
    void makeMonitor(int quantity);
    void makeRunQuantity(int quantity);
    void markSettled(PlotLine &line, double settledAt);
    void setFollowing(bool following);
    void placeFollowNote();
    bool toggleAt(const QPoint &point);
    void showMenu(const QPoint &global);
    // Asks where to save, proposing a name after the log; the suffix is added
    // to a name typed without one. Empty when the user chose nothing.
    QString askSavePath(const QString &title, const QString &filter, const QString &suffix);
    void replotSoon();
    // A run's lines from its outline: faded behind (the last run), or dashed.
    std::unique_ptr<PlotOutline> drawOutline(const QByteArray &outline, int dash);
    void removeOutline(PlotOutline &drawn);
    // The compared runs' colours as this run's quantities have them, and the legend's names for runs.
    void refreshCompared();
    int colourOf(const QString &quantity, const QStringList &others) const;

    QCustomPlot *plot_;
    QSharedPointer<IterationTicker> ticker_; // both plots' iteration axes
    QCPAxisRect *monitorRect_ = nullptr; // made when the first monitor comes, in the layout while any is drawn
    std::shared_ptr<const RunJudge> judge_; // never null
    double target_ = 0;
    QString ending_;
    std::vector<PlotLine> lines_;
    bool following_ = true;
    QToolButton *followNote_ = nullptr; // on the plot while it does not follow
    QString source_;
    // The extent of the data, kept as it grows so that following it never scans it.
    IterationAxis axis_;
    QTimer nextReplot_;
    QElapsedTimer sinceReplot_;
    QTimer nextInsight_; // while hidden: the verdicts and alarm still kept up, without drawing

    ConvergenceWatch::Alarm alarm_;
    QCPItemStraightLine *targetLine_ = nullptr;
    QLabel *verdicts_ = nullptr;
    QLineEdit *targetField_ = nullptr;
    QLabel *estimate_ = nullptr;
    // Each iteration (on the continued axis) and where its first log line
    // starts (a whole number, held exactly), in order, for a click to find its line.
    KeyedValues lineAt_;
    QPoint pressedAt_;
    std::vector<Mark> marks_;
    std::unique_ptr<PlotOutline> previous_;
    std::vector<std::unique_ptr<PlotOutline>> compared_;
    std::vector<QCPGraph *> legendKeys_; // names in the legend for quantities only compared runs have, and "this run"
    QCPLegend *runLegend_ = nullptr;     // the runs' names, under the quantities', while runs are compared
};
