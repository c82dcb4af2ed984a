#pragma once

#include "ResidualParser.h"

#include <QElapsedTimer>
#include <QPointF>
#include <QSharedPointer>
#include <QTimer>
#include <QVector>
#include <QWidget>

#include <utility>
#include <vector>

class QCPGraph;
class QCPGraphData;
class QCustomPlot;
template <class DataType> class QCPDataContainer;

// Residuals against iteration on a logarithmic axis, one line per quantity,
// with a legend. It follows the data as points come in until the user zooms
// (wheel) or pans (drag); a double-click goes back to following. The context
// menu saves the picture (PNG) and the data (CSV), and asks for the plot to be
// hidden.
//
// While it follows, each line is drawn from an overview of at most a few
// thousand points (the smallest and largest value of each stretch of
// iterations), so a redraw costs the same at a thousand iterations as at a
// million; zoomed in, the lines are drawn from every point.
//
// An iteration counter that starts again (a time step's inner iterations)
// continues the axis rather than drawing over what is there. Values that a
// logarithmic axis cannot show (zero and below) are left out.
class ResidualPlot : public QWidget
{
    Q_OBJECT

public:
    explicit ResidualPlot(QWidget *parent = nullptr);
    ~ResidualPlot() override;

    // Adds points; quantities names them by index (a parser's list).
    void addPoints(const QStringList &quantities, const std::vector<ResidualPoint> &points);
    void clear();
    bool isEmpty() const;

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

    QSize sizeHint() const override { return QSize(440, 320); }

signals:
    void hideRequested();

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    using Container = QCPDataContainer<QCPGraphData>;
    struct Line;

    void follow();
    void arrangeLegend();
    double iterationOf(double counted);
    void setFollowing(bool following);
    void replotSoon();

    QCustomPlot *plot_;
    std::vector<Line> lines_;
    bool following_ = true;
    // The extent of the data, kept as it grows so that following it never scans it.
    double firstIteration_ = 0, lastIteration_ = 0;
    double smallest_ = 0, largest_ = 0;
    double lastCounted_ = 0; // the iteration as the log gave it, last time
    double shift_ = 0;       // added to it since the counter last started again
    bool anyPoint_ = false;
    QTimer nextReplot_;
    QElapsedTimer sinceReplot_;
};
