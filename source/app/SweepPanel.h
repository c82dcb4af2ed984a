#pragma once

#include "SweepBatch.h"
#include "SweepPlan.h"

#include <QDockWidget>
#include <QPointer>
#include <QTimer>

namespace Ui {
class SweepPanel;
}
class CaseFolders;
class QFileSystemWatcher;
class QLineEdit;
class QMainWindow;
class QSortFilterProxyModel;
class RunList;
class SweepResults;

// Many cases from one script, in a dock: the script's parameters, their
// values (lists and ranges, typed, pasted or read from CSV) as a table of
// cases checked as it changes, the cases' folders made and run; then each
// case's result as it ends, a chart of any monitor against any parameter,
// Stop, Rerun and the results as CSV. The batches are the panel's; their
// runs are the list's.
class SweepPanel : public QDockWidget
{
    Q_OBJECT

public:
    SweepPanel(RunList *runs, QMainWindow *window);
    ~SweepPanel() override;

    // How the window runs a case, and follows one of an earlier session.
    void setRunner(const SweepBatch::Runner &runner) { runner_ = runner; }

    // The script chosen: a template (or a case of one) shows its parameters and its sweeps.
    void setScript(const QString &script);
    QString templateScript() const { return template_; }
    SweepBatch *batch() const { return shown_; }
    const SweepPlan &plan() const { return plan_; }
    Ui::SweepPanel *ui() const { return ui_.get(); }
    QLineEdit *listField(const QString &parameter) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    // A sweep ended: its script's name, and its counts in words.
    void batchEnded(const QString &title, const QString &counts);
    void showAsked(Run *run);

private:
    void load(const QString &script);
    void fill();
    void paste();
    void readCsv();
    void putTable(const SweepTable &table);
    SweepTable table() const;
    void check();
    void make();
    void measured();
    void made();
    void showBatch(SweepBatch *batch);
    void adopt(SweepBatch *batch);
    void listBatches();
    void updateProgress();
    void updateChart();
    void updateChoices();
    QList<int> selectedCases() const;
    void exportCsv();

    RunList *runs_;
    std::unique_ptr<Ui::SweepPanel> ui_;
    SweepBatch::Runner runner_;
    QString chosen_;
    QString template_;
    SweepTemplate script_;
    SweepPlan plan_;
    QTimer checking_;
    QPointer<CaseFolders> making_;
    std::vector<SweepBatch *> batches_; // every batch loaded or made, children of the panel
    QPointer<SweepBatch> shown_;
    SweepResults *results_;
    QSortFilterProxyModel *sorted_;
    QTimer chartDue_;
    QFileSystemWatcher *watcher_; // the template, read again when it is saved
    // The table's part of the split between it and the chart, as the user last dragged it.
    double split_ = 0.6;
};
