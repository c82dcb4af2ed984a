#pragma once

#include <QStringList>
#include <QWidget>

#include <vector>

// A monitor against a parameter over a sweep's cases: each case ended a
// point at its value, with its spread as a bar, the points of one series
// (the cases alike in every other parameter) joined in order. A case that
// did not converge is drawn hollow.
class SweepChart : public QWidget
{
    Q_OBJECT

public:
    struct Point
    {
        double x = 0;
        double y = 0;
        double spread = 0;
        bool converged = true;
    };
    struct Series
    {
        QString name; // empty for the only one
        std::vector<Point> points;
    };

    explicit SweepChart(QWidget *parent = nullptr);

    // categories: the x axis's names where the parameter is no number (x is
    // then the index); empty for a numeric axis.
    void setData(const QString &xTitle, const QString &yTitle, const std::vector<Series> &series,
                 const QStringList &categories = {});
    const std::vector<Series> &series() const { return series_; }

    QSize sizeHint() const override { return {360, 260}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString xTitle_, yTitle_;
    std::vector<Series> series_;
    QStringList categories_;
};
