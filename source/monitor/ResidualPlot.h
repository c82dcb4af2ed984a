#pragma once

#include "ResidualParser.h"

#include <QPointF>
#include <QVector>
#include <QWidget>

#include <vector>

class QCustomPlot;
class QCPGraph;

// Residuals against iteration on a logarithmic axis, one line per quantity,
// with a legend. It follows the data as points come in until the user zooms
// (wheel) or pans (drag); a double-click goes back to following. The context
// menu saves the picture (PNG) and the data (CSV), and asks for the plot to be
// hidden.
//
// Values that a logarithmic axis cannot show (zero and below) are left out.
class ResidualPlot : public QWidget
{
    Q_OBJECT

public:
    explicit ResidualPlot(QWidget *parent = nullptr);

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

    // Replots now (the plot otherwise redraws on the next turn of the event loop).
    void redraw();

    QSize sizeHint() const override { return QSize(440, 320); }

signals:
    void hideRequested();

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void follow();

    QCustomPlot *plot_;
    std::vector<QCPGraph *> graphs_;
    bool following_ = true;
    // The extent of the data, kept as it grows so that following it never scans it.
    double firstIteration_ = 0, lastIteration_ = 0;
    double smallest_ = 0, largest_ = 0;
    bool anyPoint_ = false;
};
