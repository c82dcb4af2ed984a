/*
 * Log text goes through the parser to the judge, and the same points then go to a thinned copy
 * that can be written as CSV. Points parsed elsewhere join at the same step, so both routes feed
 * one judge and one outline. Input must come in log order, because the thinning and the outline's
 * axis carry state from one batch to the next.
 */
#include "ResidualReading.h"

#include <cmath>

void ResidualReading::feed(const char *text, qint64 size, qint64 at)
{
    parser_.feed(text, size, at);
    addRead(parser_);
}

void ResidualReading::addRead(ResidualParser &parser)
{
    std::vector<bool> monitors, run, residuals;
    for (int i = 0; i < parser.quantities().size(); ++i) {
        monitors.push_back(parser.isMonitor(i));
        run.push_back(parser.isRunQuantity(i));
        residuals.push_back(parser.isResidual(i));
    }
    // The judge gets the counting and the known residuals before the points, so it judges this
    // batch by what the parser knows now.
    const std::vector<LogMark> marks = parser.takeMarks();
    judge_.setCounting(parser.counting());
    judge_.setKnownResiduals(residuals);
    points_.clear();
    parser.takePoints(points_);
    take(parser.quantities(), points_, marks, monitors, run);
}

void ResidualReading::addPoints(const QStringList &quantities, const std::vector<ResidualPoint> &points,
                                const std::vector<LogMark> &marks, const std::vector<bool> &monitors,
                                const std::vector<bool> &runQuantities)
{
    take(quantities, points, marks, monitors, runQuantities);
}

void ResidualReading::take(const QStringList &quantities, const std::vector<ResidualPoint> &points,
                           const std::vector<LogMark> &marks, const std::vector<bool> &monitors,
                           const std::vector<bool> &runQuantities)
{
    if (placing_)
        judge_.addPoints(quantities, points, monitors, runQuantities, marks, placed_);
    else
        judge_.addPoints(quantities, points, monitors, runQuantities);
    thin(points);
}

// Whether placing is on outlasts this; only what was placed and not yet taken is dropped.
void ResidualReading::clear()
{
    parser_.clear();
    judge_.clear();
    placed_ = Placed();
    thin_.clear();
    axis_.clear();
}

void ResidualReading::setPlacing(bool placing)
{
    placing_ = placing;
    if (!placing)
        placed_ = Placed();
}

void ResidualReading::thin(const std::vector<ResidualPoint> &points)
{
    for (const ResidualPoint &point : points) {
        // Non-finite values are placed on the axis too, but only finite ones extend its reach or
        // enter the outline.
        const double iteration = axis_.place(point.iteration);
        if (!std::isfinite(point.value))
            continue;
        axis_.reach(iteration);
        if (thin_.size() <= std::size_t(point.quantity))
            thin_.resize(std::size_t(point.quantity) + 1);
        Thin &thin = thin_[std::size_t(point.quantity)];
        // With stride 4 and skipped at 1, the counts 1, 2 and 3 are passed over and 4 is kept.
        if (thin.skipped++ % thin.stride != 0)
            continue;
        thin.points.emplace_back(iteration, point.value);
        // At 2048 points a quantity is halved to 1024, so memory stays bounded however long the
        // run.
        if (thin.points.size() >= 2 * OutlinePoints) {
            // Every other point goes, and from now on every other new one.
            std::size_t kept = 0;
            for (std::size_t i = 0; i < thin.points.size(); i += 2)
                thin.points[kept++] = thin.points[i];
            thin.points.resize(kept);
            thin.stride *= 2;
            thin.skipped = 1;
        }
    }
}

QByteArray ResidualReading::outline() const
{
    QByteArray text("quantity,iteration,value\n");
    const QStringList names = judge_.quantities();
    for (std::size_t q = 0; q < thin_.size() && q < std::size_t(names.size()); ++q) {
        if (judge_.isRunQuantity(int(q)))
            continue;
        const bool monitor = judge_.isMonitor(int(q));
        QByteArray name = names[int(q)].toUtf8();
        // A quote inside a quoted CSV field is doubled: a"b is written "a""b".
        name.replace('"', "\"\"");
        const QByteArray end = monitor ? ",m\n" : "\n";
        for (const auto &[iteration, value] : thin_[q].points) {
            // Monitors may be zero or negative; residuals must be positive to be written.
            if (!monitor && !(value > 0))
                continue;
            text += '"' + name + "\"," + QByteArray::number(iteration, 'g', 10) + ','
                    + QByteArray::number(value, 'g', 6) + end;
        }
    }
    return text;
}
