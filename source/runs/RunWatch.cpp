#include "RunWatch.h"

#include "platform/plainfile.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>

RunWatch::RunWatch(const QString &log)
    : log_(log)
{
}

void RunWatch::startOver()
{
    position_ = 0;
    parser_.clear();
    judge_.clear();
    thin_.clear();
    axis_.clear();
}

bool RunWatch::poll(qint64 maxBytes)
{
    const QFileInfo info(log_);
    if (!info.isFile())
        return false;
    if (info.size() < position_)
        startOver(); // emptied or cut: a new run's log, or the same one written again
    if (info.size() == position_)
        return false;
    QFile file;
    if (!openPlainFile(file, log_, QIODevice::ReadOnly) || !file.seek(position_))
        return false;
    const QByteArray text = file.read(std::min(maxBytes, info.size() - position_));
    if (text.isEmpty())
        return false;
    parser_.feed(text.constData(), text.size(), position_);
    position_ += text.size();
    take();
    return position_ < info.size();
}

void RunWatch::take()
{
    std::vector<bool> monitors, run, residuals;
    for (int i = 0; i < parser_.quantities().size(); ++i) {
        monitors.push_back(parser_.isMonitor(i));
        run.push_back(parser_.isRunQuantity(i));
        residuals.push_back(parser_.isResidual(i));
    }
    parser_.takeMarks(); // marks are for the plot that draws them
    const std::vector<ResidualPoint> points = parser_.takePoints();
    judge_.setCounting(parser_.counting());
    judge_.setKnownResiduals(residuals);
    judge_.addPoints(parser_.quantities(), points, monitors, run);

    for (const ResidualPoint &point : points) {
        const double iteration = axis_.place(point.iteration);
        if (!std::isfinite(point.value))
            continue;
        axis_.reach(iteration);
        if (thin_.size() <= std::size_t(point.quantity))
            thin_.resize(std::size_t(point.quantity) + 1);
        Thin &thin = thin_[std::size_t(point.quantity)];
        if (thin.skipped++ % thin.stride != 0)
            continue;
        thin.points.emplace_back(iteration, point.value);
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

QByteArray RunWatch::outline() const
{
    QByteArray text("quantity,iteration,value\n");
    const QStringList names = judge_.quantities();
    for (std::size_t q = 0; q < thin_.size() && q < std::size_t(names.size()); ++q) {
        if (judge_.isRunQuantity(int(q)))
            continue;
        const bool monitor = judge_.isMonitor(int(q));
        QByteArray name = names[int(q)].toUtf8();
        name.replace('"', "\"\"");
        const QByteArray end = monitor ? ",m\n" : "\n";
        for (const auto &[iteration, value] : thin_[q].points) {
            if (!monitor && !(value > 0))
                continue;
            text += '"' + name + "\"," + QByteArray::number(iteration, 'g', 10) + ','
                    + QByteArray::number(value, 'g', 6) + end;
        }
    }
    return text;
}
