#include "ResidualPlot.h"

#include <qcustomplot.h>

#include <QContextMenuEvent>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QSaveFile>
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
}

ResidualPlot::ResidualPlot(QWidget *parent)
    : QWidget(parent)
    , plot_(new QCustomPlot(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(plot_);
    setMinimumSize(240, 160);

    plot_->xAxis->setLabel(tr("Iteration"));
    plot_->yAxis->setLabel(tr("Residual"));
    plot_->yAxis->setScaleType(QCPAxis::stLogarithmic);
    plot_->yAxis->setTicker(QSharedPointer<QCPAxisTicker>(new QCPAxisTickerLog));
    plot_->yAxis->setNumberFormat(QStringLiteral("eb"));
    plot_->yAxis->setNumberPrecision(0);
    plot_->yAxis->setRange(1e-6, 1);
    plot_->xAxis->setRange(0, 10);
    plot_->legend->setVisible(true);
    plot_->legend->setBrush(QColor(255, 255, 255, 210));
    plot_->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignRight);
    plot_->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    plot_->setNoAntialiasingOnDrag(true);
    plot_->setContextMenuPolicy(Qt::NoContextMenu); // ours, below

    // Zooming or dragging means the user looks at something: stop following.
    connect(plot_, &QCustomPlot::mouseWheel, this, [this] { following_ = false; });
    connect(plot_, &QCustomPlot::mouseMove, this, [this](QMouseEvent *event) {
        if (event->buttons() & Qt::LeftButton)
            following_ = false;
    });
    connect(plot_, &QCustomPlot::mouseDoubleClick, this, [this] {
        following_ = true;
        follow();
        plot_->replot();
    });
}

void ResidualPlot::addPoints(const QStringList &quantities, const std::vector<ResidualPoint> &points)
{
    while (graphs_.size() < std::size_t(quantities.size())) {
        const int index = int(graphs_.size());
        QCPGraph *graph = plot_->addGraph();
        graph->setName(quantities.at(index));
        QPen pen(LineColours[index % ColourCount], 1.5);
        pen.setStyle(LineStyles[(index / ColourCount) % 4]);
        graph->setPen(pen);
        graph->setAdaptiveSampling(true); // draws what the pixels can show, not every point
        graphs_.push_back(graph);
    }

    // Per quantity, in the order they came; sorted unless the iteration went back.
    std::vector<QVector<double>> keys(graphs_.size()), values(graphs_.size());
    for (const ResidualPoint &point : points) {
        if (!(point.value > 0) || std::size_t(point.quantity) >= graphs_.size())
            continue;
        keys[std::size_t(point.quantity)].append(point.iteration);
        values[std::size_t(point.quantity)].append(point.value);
        if (!anyPoint_) {
            firstIteration_ = lastIteration_ = point.iteration;
            smallest_ = largest_ = point.value;
            anyPoint_ = true;
        }
        firstIteration_ = std::min(firstIteration_, point.iteration);
        lastIteration_ = std::max(lastIteration_, point.iteration);
        smallest_ = std::min(smallest_, point.value);
        largest_ = std::max(largest_, point.value);
    }
    for (std::size_t i = 0; i < graphs_.size(); ++i) {
        if (keys[i].isEmpty())
            continue;
        QCPGraphDataContainer &data = *graphs_[i]->data();
        const bool sorted = std::is_sorted(keys[i].cbegin(), keys[i].cend())
                            && (data.isEmpty() || (data.constEnd() - 1)->key <= keys[i].first());
        graphs_[i]->addData(keys[i], values[i], sorted);
    }
    if (following_)
        follow();
    plot_->replot(QCustomPlot::rpQueuedReplot);
}

void ResidualPlot::clear()
{
    plot_->clearGraphs();
    graphs_.clear();
    anyPoint_ = false;
    following_ = true;
    plot_->yAxis->setRange(1e-6, 1);
    plot_->xAxis->setRange(0, 10);
    plot_->replot(QCustomPlot::rpQueuedReplot);
}

bool ResidualPlot::isEmpty() const
{
    return !anyPoint_;
}

QStringList ResidualPlot::quantities() const
{
    QStringList names;
    for (const QCPGraph *graph : graphs_)
        names << graph->name();
    return names;
}

QVector<QPointF> ResidualPlot::series(int quantity) const
{
    QVector<QPointF> points;
    if (quantity < 0 || std::size_t(quantity) >= graphs_.size())
        return points;
    const QCPGraphDataContainer &data = *graphs_[std::size_t(quantity)]->data();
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
    for (const QCPGraph *graph : graphs_)
        header << field(graph->name());
    QByteArray csv = header.join(QLatin1Char(',')).toUtf8() + "\r\n";

    // Walk all series at once, iteration by iteration.
    std::vector<QCPGraphDataContainer::const_iterator> at, end;
    for (const QCPGraph *graph : graphs_) {
        at.push_back(graph->data()->constBegin());
        end.push_back(graph->data()->constEnd());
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
    return plot_->savePng(path);
}

bool ResidualPlot::saveData(const QString &path) const
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(toCsv()) >= 0 && file.commit();
}

void ResidualPlot::redraw()
{
    plot_->replot();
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

// Shows all the data: every iteration, and the values' decades with a margin.
void ResidualPlot::follow()
{
    if (!anyPoint_)
        return;
    const double last = lastIteration_ > firstIteration_ ? lastIteration_ : firstIteration_ + 1;
    plot_->xAxis->setRange(firstIteration_, last);
    plot_->yAxis->setRange(std::pow(10.0, std::floor(std::log10(smallest_))),
                           std::pow(10.0, std::ceil(std::log10(largest_) + 1e-9)));
}
