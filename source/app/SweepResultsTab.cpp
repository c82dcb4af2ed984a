/*
 * Shows one batch, shown_, as a table, a chart and a line of counts. The table reads results_
 * through the sorting proxy sorted_, so a row in view is not a case's index until mapToSource()
 * has turned it into one. Each change of a case updates the counts and buttons at once, while the
 * boxes and the chart wait for chartDue_. Stopping acts on the batch directly; a rerun is only
 * asked for by signal, as the runner is not held here.
 */
#include "SweepResultsTab.h"

#include "ui_SweepResultsTab.h"

#include "CaseFolders.h"
#include "ManagerSettings.h"
#include "Run.h"
#include "SweepBatch.h"
#include "SweepChart.h"
#include "SweepResults.h"

#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QHeaderView>
#include <QMessageBox>
#include <QSaveFile>
#include <QSortFilterProxyModel>
#include <QSplitter>

#include <algorithm>
#include <cmath>

SweepResultsTab::SweepResultsTab(QWidget *parent)
    : QWidget(parent), ui_(std::make_unique<Ui::SweepResultsTab>()), results_(new SweepResults(this)),
      sorted_(new QSortFilterProxyModel(this))
{
    ui_->setupUi(this);
    sorted_->setSourceModel(results_);
    sorted_->setSortRole(SweepResults::SortRole);
    ui_->tvResults->setModel(sorted_);
    // Column -1 means no sorting: the cases stand in the model's own order until a header is
    // clicked.
    ui_->tvResults->sortByColumn(-1, Qt::AscendingOrder);
    ui_->tvResults->verticalHeader()->hide();
    // Rows as tall as their text: more cases in view where the dock is small.
    ui_->tvResults->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    ui_->tvResults->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    ui_->tvResults->horizontalHeader()->setResizeContentsPrecision(50); // a thousand cases are not all measured
    ui_->splResults->setStretchFactor(0, 3);
    ui_->splResults->setStretchFactor(1, 2);
    ui_->splResults->installEventFilter(this); // the chart goes below the table where the panel is narrow
    bool ok = false;
    if (const double kept = managerSetting(QStringLiteral("sweep-split")).toDouble(&ok); ok && kept >= 0.05 && kept <= 0.95)
        split_ = kept;
    // Emitted when the handle is dragged, not for the setSizes() in eventFilter(), so what is
    // stored is the user's own share. Sizes of 300 and 200 give 0.6, stored as "0.6000".
    connect(ui_->splResults, &QSplitter::splitterMoved, this, [this] {
        const QList<int> sizes = ui_->splResults->sizes();
        if (sizes.size() < 2 || sizes[0] + sizes[1] <= 0)
            return;
        split_ = std::clamp(double(sizes[0]) / (sizes[0] + sizes[1]), 0.05, 0.95);
        storeManagerSettings({{QStringLiteral("sweep-split"), QString::number(split_, 'f', 4)}});
    });

    chartDue_.setSingleShot(true);
    chartDue_.setInterval(100);
    // The boxes come first, because updateChart() reads the monitor and parameter from them.
    connect(&chartDue_, &QTimer::timeout, this, [this] {
        updateChoices();
        updateChart();
        updateProgress();
    });
    connect(ui_->pbStopCase, &QPushButton::clicked, this, [this] {
        if (shown_)
            for (int index : selectedCases())
                shown_->stopCase(index);
    });
    connect(ui_->pbStopAll, &QPushButton::clicked, this, [this] {
        if (shown_)
            shown_->stopAll();
    });
    // The signal is handled before emit returns, so the counts read next already show what the
    // rerun changed.
    connect(ui_->pbRerun, &QPushButton::clicked, this, [this] {
        if (shown_)
            emit rerunAsked(shown_);
        updateProgress();
    });
    connect(ui_->pbExport, &QPushButton::clicked, this, &SweepResultsTab::exportCsv);
    connect(ui_->tvResults, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        // The row clicked is the proxy's; cases are indexed by the source row. A case may have no
        // run, and then nothing opens.
        const int row = sorted_->mapToSource(index).row();
        if (shown_ && row >= 0 && row < int(shown_->cases().size()))
            if (Run *run = shown_->cases()[std::size_t(row)].run)
                emit showAsked(run);
    });
    connect(ui_->cbMonitor, &QComboBox::activated, this, &SweepResultsTab::updateChart);
    connect(ui_->cbParameter, &QComboBox::activated, this, &SweepResultsTab::updateChart);
    // Whether Stop for single cases is enabled depends on which rows are selected.
    connect(ui_->tvResults->selectionModel(), &QItemSelectionModel::selectionChanged, this, &SweepResultsTab::updateProgress);
    updateProgress();
}

SweepResultsTab::~SweepResultsTab() = default;

bool SweepResultsTab::eventFilter(QObject *watched, QEvent *event)
{
    // The splitter already has its new size when this arrives. Below 900 pixels wide the two parts
    // are stacked, and split_ is then applied to the height. With 605 high, a handle of 5 and a
    // share of 0.6, length is 600, the table gets 360 and the chart 240. Sizes are set only when
    // they differ, and the event goes on to the splitter.
    if (watched == ui_->splResults && event->type() == QEvent::Resize) {
        const Qt::Orientation wanted = ui_->splResults->width() < 900 ? Qt::Vertical : Qt::Horizontal;
        // Either way, the table keeps its part (the larger, until the user drags it).
        if (ui_->splResults->orientation() != wanted)
            ui_->splResults->setOrientation(wanted);
        const int length = (wanted == Qt::Vertical ? ui_->splResults->height() : ui_->splResults->width())
                           - ui_->splResults->handleWidth();
        const int table = int(std::lround(length * split_));
        if (ui_->splResults->sizes() != QList<int>{table, length - table})
            ui_->splResults->setSizes({table, length - table});
    }
    return QWidget::eventFilter(watched, event);
}

void SweepResultsTab::showBatch(SweepBatch *batch)
{
    // Drops all connections from the old batch to this tab, the lambdas too, since they were
    // connected with this as context. Without it, a batch still running unseen would keep
    // redrawing the tab, and one shown twice would be connected twice.
    if (shown_)
        shown_->disconnect(this);
    shown_ = batch;
    if (batch) {
        // The count goes with the rows; the chart, redrawn less often, is
        // never put off for good by cases that keep changing.
        connect(batch, &SweepBatch::caseChanged, this, [this] {
            updateProgress();
            if (!chartDue_.isActive())
                chartDue_.start();
        });
        connect(batch, &SweepBatch::ended, this, &SweepResultsTab::updateProgress);
    }
    // The model changes before the counts are updated, because updateProgress() uses the selected
    // rows as indexes into the shown batch's cases.
    results_->setBatch(batch);
    updateChoices();
    updateChart();
    updateProgress();
}

// Gives indexes into the batch's cases, not rows as sorted, in whatever order the selection holds
// them.
QList<int> SweepResultsTab::selectedCases() const
{
    QList<int> rows;
    for (const QModelIndex &index : ui_->tvResults->selectionModel()->selectedRows())
        rows << sorted_->mapToSource(index).row();
    return rows;
}

void SweepResultsTab::updateProgress()
{
    const SweepBatch::Counts counts = shown_ ? shown_->counts() : SweepBatch::Counts();
    ui_->lblProgress->setText(shown_ ? shown_->progressText() : tr("No sweep chosen: make one on the Cases tab."));
    // A sweep run by another window can be looked at and exported, but not stopped or rerun from
    // here.
    const bool here = shown_ && !shown_->isRunElsewhere();
    if (shown_ && shown_->isRunElsewhere())
        ui_->lblProgress->setText(tr("Another window runs this sweep; shown as its file says. %1").arg(shown_->progressText()));
    bool stoppable = false;
    for (int index : selectedCases()) {
        // With no sweep shown, Converged serves as a state that cannot be stopped.
        const SweepBatch::State state = shown_ ? shown_->cases()[std::size_t(index)].state : SweepBatch::State::Converged;
        stoppable = stoppable || state == SweepBatch::State::Going || state == SweepBatch::State::Waiting;
    }
    ui_->pbStopAll->setEnabled(here && (counts.going || counts.waiting));
    ui_->pbStopCase->setEnabled(here && stoppable);
    // Waiting cases count for this button only while none is going. Two waiting and one failed
    // offer both in one text; two waiting alone offer just to run them; two waiting with one going
    // and none failed, stopped or unconverged leave it disabled.
    const bool again = counts.failed || counts.notConverged || counts.stopped;
    const bool waiting = counts.waiting && !counts.going;
    ui_->pbRerun->setEnabled(here && (again || waiting));
    ui_->pbRerun->setText(waiting && again ? tr("R&erun failed and not converged, run the waiting")
                          : waiting        ? tr("R&un the waiting cases")
                                           : tr("R&erun failed and not converged"));
    ui_->pbExport->setEnabled(shown_ != nullptr);
}

void SweepResultsTab::updateChoices()
{
    const QStringList monitors = shown_ ? shown_->monitors() : QStringList();
    const QStringList parameters = shown_ ? shown_->parameters() : QStringList();
    // An unchanged list leaves its box alone, as this runs again and again while cases change.
    // Otherwise the text chosen before is chosen again, or the first item if it is gone.
    auto refill = [](QComboBox *box, const QStringList &items) {
        QStringList now;
        for (int i = 0; i < box->count(); ++i)
            now << box->itemText(i);
        if (now == items)
            return;
        const QString current = box->currentText();
        QSignalBlocker quiet(box);
        box->clear();
        box->addItems(items);
        box->setCurrentIndex(std::max(0, int(items.indexOf(current))));
    };
    refill(ui_->cbMonitor, monitors);
    refill(ui_->cbParameter, parameters);
}

void SweepResultsTab::updateChart()
{
    if (!shown_) {
        ui_->chart->setData(QString(), QString(), {});
        return;
    }
    const QString monitor = ui_->cbMonitor->currentText();
    // This is -1 when the box is empty; value() then gives empty text, where indexing would read
    // out of range.
    const int parameter = ui_->cbParameter->currentIndex();
    const std::vector<SweepBatch::Case> &cases = shown_->cases();
    // Judged over every case, with or without a result, so the axis does not change its kind as
    // results come in. One value that is no number is enough: 0.1, 0.2 and coarse become
    // categories at 0, 1 and 2, in order of first appearance.
    bool numeric = true;
    QStringList categories;
    QHash<QString, int> categoryAt; // thousands of cases: each value looked up, not searched for
    for (const SweepBatch::Case &one : cases) {
        const QString value = one.values.values.value(parameter);
        bool ok = false;
        value.toDouble(&ok);
        numeric = numeric && ok;
        if (!categoryAt.contains(value)) {
            categoryAt.insert(value, int(categories.size()));
            categories << value;
        }
    }
    std::vector<SweepChart::Series> series;
    QHash<QString, qsizetype> seriesAt;
    for (const SweepBatch::Case &one : cases) {
        // A case without this monitor, or without a finite mean, gets no point, though its value
        // keeps its place among the categories.
        const auto it = std::find_if(one.result.monitors.begin(), one.result.monitors.end(),
                                     [&monitor](const CaseResult::Monitor &m) { return m.name == monitor; });
        if (it == one.result.monitors.end() || !std::isfinite(it->mean))
            continue;
        // The other parameters' values name the series. With U, h and k charted against U, cases
        // with h 0.1 and k 2 share "h=0.1, k=2". With a single parameter the name is empty and
        // there is one series.
        QStringList others;
        for (qsizetype p = 0; p < shown_->parameters().size(); ++p) {
            if (p != parameter)
                others << shown_->parameters()[p] + QLatin1Char('=') + one.values.values.value(p);
        }
        const QString name = others.join(QLatin1String(", "));
        const auto known = seriesAt.constFind(name);
        // An index rather than a pointer, since series may move its elements as it grows.
        const qsizetype s = known != seriesAt.constEnd() ? *known : qsizetype(series.size());
        if (known == seriesAt.constEnd()) {
            seriesAt.insert(name, s);
            series.push_back({name, {}});
        }
        const QString value = one.values.values.value(parameter);
        SweepChart::Point point;
        point.x = numeric ? value.toDouble() : double(categoryAt.value(value));
        point.y = it->mean;
        // A spread that is not finite is drawn as none; the mean is still worth its point.
        point.spread = std::isfinite(it->spread) ? it->spread : 0;
        point.converged = one.state == SweepBatch::State::Converged;
        series[std::size_t(s)].points.push_back(point);
    }
    ui_->chart->setData(shown_->parameters().value(parameter), monitor, series, numeric ? QStringList() : categories);
}

void SweepResultsTab::exportCsv()
{
    if (!shown_)
        return;
    const QString suggested = CaseFolder::sweepFolderOf(shown_->templateScript()) + QLatin1Char('/')
                              + QFileInfo(shown_->file()).completeBaseName() + QLatin1String("-results.csv");
    const QString path = QFileDialog::getSaveFileName(this, tr("Export the results"), suggested, tr("CSV (*.csv)"));
    if (path.isEmpty())
        return;
    QSaveFile out(path);
    const QByteArray text = shown_->resultsCsv().toUtf8();
    // QSaveFile replaces the target only on commit(). A failed open or short write skips that, so
    // a file already there keeps its old contents.
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit())
        QMessageBox::warning(this, tr("Sweep"), tr("%1 could not be written: %2").arg(QDir::toNativeSeparators(path), out.errorString()));
}
