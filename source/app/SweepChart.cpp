/*
 * Paints series of points, with spread bars and a legend, straight onto a widget with QPainter.
 * setData() keeps its own copy of the data, each series sorted by x, and asks for a repaint;
 * paintEvent() then works everything out afresh: the data's range, the room the labels need, the
 * mapping from values to pixels, and from these the axes, lines, bars and marks. Nothing worked
 * out while painting is kept, so a resize needs no more than a repaint.
 */
#include "SweepChart.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
// Ticks at 1, 2 or 5 times a power of ten, about count of them over [low, high].
std::vector<double> ticks(double low, double high, int count)
{
    std::vector<double> at;
    const double span = high - low;
    // Written as a negation so that a NaN span is refused too, along with a zero or reversed
    // range; the caller then draws no ticks.
    if (!(span > 0) || !std::isfinite(span))
        return at;
    const double rough = span / std::max(1, count);
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    double step = power;
    // Takes the first round step no smaller than the rough one. For 0 to 10 and a count of 4 the
    // rough step is 2.5 and the power 1, so 1 and 2 are passed over and 5 is taken: ticks at 0, 5
    // and 10.
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
        step = m * power;
        if (step >= rough)
            break;
    }
    // Starts at the first multiple of the step inside the range. The small slack keeps a last tick
    // that rounding has pushed just past high, and a sum that should be zero is stored as 0, not
    // labelled as something like 1e-17.
    for (double t = std::ceil(low / step) * step; t <= high + step * 1e-9; t += step)
        at.push_back(std::fabs(t) < step * 1e-9 ? 0 : t);
    return at;
}

const QColor Colours[] = {QColor(0x1f, 0x77, 0xb4), QColor(0xd6, 0x27, 0x28), QColor(0x2c, 0xa0, 0x2c),
                          QColor(0x94, 0x67, 0xbd), QColor(0xff, 0x7f, 0x0e), QColor(0x8c, 0x56, 0x4b),
                          QColor(0xe3, 0x77, 0xc2), QColor(0x7f, 0x7f, 0x7f)};
} // namespace

SweepChart::SweepChart(QWidget *parent) : QWidget(parent)
{
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
}

void SweepChart::setData(const QString &xTitle, const QString &yTitle, const std::vector<Series> &series,
                         const QStringList &categories)
{
    xTitle_ = xTitle;
    yTitle_ = yTitle;
    series_ = series;
    // The line is drawn in stored order, so points added as cases end would zigzag if they were
    // left unsorted.
    for (Series &one : series_)
        std::sort(one.points.begin(), one.points.end(), [](const Point &a, const Point &b) { return a.x < b.x; });
    categories_ = categories;
    update();
}

void SweepChart::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics metrics = fontMetrics();
    const QColor ink = palette().color(QPalette::Text);
    const QColor faint = palette().color(QPalette::Mid);

    // The range starts inside out, so the first point sets both ends; with no points at all it
    // stays so, which is the test for the message below.
    double xLow = std::numeric_limits<double>::max(), xHigh = std::numeric_limits<double>::lowest();
    double yLow = xLow, yHigh = xHigh;
    for (const Series &one : series_) {
        for (const Point &p : one.points) {
            xLow = std::min(xLow, p.x);
            xHigh = std::max(xHigh, p.x);
            yLow = std::min(yLow, p.y - p.spread);
            yHigh = std::max(yHigh, p.y + p.spread);
        }
    }
    if (xLow > xHigh) {
        painter.setPen(faint);
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap,
                         yTitle_.isEmpty() ? tr("Each case's monitors are drawn here as it ends.")
                                           : tr("No case with %1 has ended yet.").arg(yTitle_));
        return;
    }
    // Each name gets a slot one unit wide around its index: three names span -0.5 to 2.5. Slots of
    // names without a point yet keep their place.
    if (!categories_.isEmpty()) {
        xLow = -0.5;
        xHigh = categories_.size() - 0.5;
    }
    // A single x value has no width, and px() below would divide by zero.
    if (xHigh - xLow <= 0) {
        xLow -= 1;
        xHigh += 1;
    }
    // Values as good as equal get a band of 5% of their size: all at 200 gives 190 to 210. The
    // floor of 1e-9 serves values at zero, where 5% would be nothing.
    if (yHigh - yLow <= std::fabs(yHigh) * 1e-9) {
        const double pad = std::max(std::fabs(yHigh) * 0.05, 1e-9);
        yLow -= pad;
        yHigh += pad;
    }
    const double yPad = (yHigh - yLow) * 0.06;
    yLow -= yPad;
    yHigh += yPad;
    const double xPad = categories_.isEmpty() ? (xHigh - xLow) * 0.04 : 0;
    xLow -= xPad;
    xHigh += xPad;

    // The y ticks come before the plot's rectangle because its left edge depends on the widest
    // label.
    const std::vector<double> yTicks = ticks(yLow, yHigh, std::max(2, height() / 50));
    int labelWidth = 0;
    for (double t : yTicks)
        labelWidth = std::max(labelWidth, metrics.horizontalAdvance(QString::number(t, 'g', 4)));
    const int legendHeight = series_.size() > 1 ? metrics.height() + 4 : 0;
    const QRect plot(labelWidth + metrics.height() + 10, 8 + legendHeight,
                     std::max(10, width() - labelWidth - metrics.height() - 22),
                     std::max(10, height() - 2 * metrics.height() - 20 - legendHeight));
    auto px = [&](double x) { return plot.left() + (x - xLow) / (xHigh - xLow) * plot.width(); };
    // Pixels grow downwards, so y is measured up from the bottom edge.
    auto py = [&](double y) { return plot.bottom() - (y - yLow) / (yHigh - yLow) * plot.height(); };

    painter.setPen(faint);
    painter.drawRect(plot);
    painter.setPen(ink);
    for (double t : yTicks) {
        const double y = py(t);
        painter.setPen(faint);
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.left() + 4, y));
        painter.setPen(ink);
        painter.drawText(QRectF(0, y - metrics.height() / 2.0, plot.left() - 4, metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, QString::number(t, 'g', 4));
    }
    if (categories_.isEmpty()) {
        for (double t : ticks(xLow, xHigh, std::max(2, plot.width() / 70))) {
            const double x = px(t);
            painter.setPen(faint);
            painter.drawLine(QPointF(x, plot.bottom()), QPointF(x, plot.bottom() - 4));
            painter.setPen(ink);
            painter.drawText(QRectF(x - 40, plot.bottom() + 2, 80, metrics.height()), Qt::AlignHCenter | Qt::AlignTop,
                             QString::number(t, 'g', 4));
        }
    } else {
        for (qsizetype i = 0; i < categories_.size(); ++i)
            painter.drawText(QRectF(px(double(i)) - 60, plot.bottom() + 2, 120, metrics.height()),
                             Qt::AlignHCenter | Qt::AlignTop, metrics.elidedText(categories_[i], Qt::ElideRight, 120));
    }
    painter.drawText(QRectF(plot.left(), plot.bottom() + metrics.height() + 4, plot.width(), metrics.height()),
                     Qt::AlignHCenter, xTitle_);
    painter.save();
    painter.translate(2, plot.center().y());
    painter.rotate(-90);
    painter.drawText(QRectF(-plot.height() / 2.0, 0, plot.height(), metrics.height()), Qt::AlignHCenter, yTitle_);
    painter.restore();

    // The margin of 6 pixels leaves marks on the very edge whole, their radius being 3.5.
    painter.setClipRect(plot.adjusted(-6, -6, 6, 6));
    int legendX = plot.left();
    for (std::size_t s = 0; s < series_.size(); ++s) {
        const Series &one = series_[s];
        const QColor colour = Colours[s % std::size(Colours)];
        QPainterPath line;
        for (std::size_t i = 0; i < one.points.size(); ++i) {
            const QPointF at(px(one.points[i].x), py(one.points[i].y));
            i == 0 ? line.moveTo(at) : line.lineTo(at);
        }
        painter.setPen(QPen(colour, 1.5));
        // The marks of the series before leave a brush set, and drawPath() would fill the area
        // under the line with it.
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(line);
        for (const Point &p : one.points) {
            const QPointF at(px(p.x), py(p.y));
            if (p.spread > 0) {
                const double top = py(p.y + p.spread), bottom = py(p.y - p.spread);
                painter.drawLine(QPointF(at.x(), top), QPointF(at.x(), bottom));
                painter.drawLine(QPointF(at.x() - 3, top), QPointF(at.x() + 3, top));
                painter.drawLine(QPointF(at.x() - 3, bottom), QPointF(at.x() + 3, bottom));
            }
            // A hollow mark is filled with the background, which hides the line running beneath
            // it.
            painter.setBrush(p.converged ? QBrush(colour) : QBrush(palette().color(QPalette::Base)));
            painter.drawEllipse(at, 3.5, 3.5);
        }
        if (series_.size() > 1) {
            painter.save();
            // The legend lies above the plot, outside the clip; restore() brings the clip back for
            // the next series.
            painter.setClipping(false);
            painter.setBrush(colour);
            painter.drawEllipse(QPointF(legendX + 4, 8 + metrics.height() / 2.0), 3.5, 3.5);
            painter.setPen(ink);
            const QString name = metrics.elidedText(one.name, Qt::ElideRight, 160);
            painter.drawText(QPointF(legendX + 11, 8 + metrics.ascent()), name);
            legendX += 20 + metrics.horizontalAdvance(name);
            painter.restore();
        }
    }
}
