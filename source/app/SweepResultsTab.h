#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace Ui {
class SweepResultsTab;
}
class QSortFilterProxyModel;
class Run;
class SweepBatch;
class SweepResults;

// The sweep's Results tab: how the sweep shown stands, each case's result as
// it ends (sorted as asked), a chart of any monitor against any parameter,
// Stop, Rerun and the results as CSV.
class SweepResultsTab : public QWidget
{
    Q_OBJECT

public:
    explicit SweepResultsTab(QWidget *parent = nullptr);
    ~SweepResultsTab() override;

    // None: no sweep chosen.
    void showBatch(SweepBatch *batch);
    SweepBatch *batch() const { return shown_; }

signals:
    void showAsked(Run *run);
    // The shown batch's failed, not converged and stopped cases to run again, with its waiting ones.
    void rerunAsked(SweepBatch *batch);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateProgress();
    void updateChart();
    void updateChoices();
    QList<int> selectedCases() const;
    void exportCsv();

    std::unique_ptr<Ui::SweepResultsTab> ui_;
    QPointer<SweepBatch> shown_;
    SweepResults *results_;
    QSortFilterProxyModel *sorted_;
    QTimer chartDue_;
    // The table's part of the split between it and the chart, as the user last dragged it.
    double split_ = 0.6;
};
