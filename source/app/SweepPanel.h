#pragma once

#include "SweepBatch.h"
#include "SweepPlan.h"

#include <QDockWidget>

#include <memory>

namespace Ui {
class SweepPanel;
}
class QFileSystemWatcher;
class QMainWindow;
class RunList;

// Many cases from one script, in a dock: the template chosen and its sweeps,
// a tab to make a sweep's cases (SweepCasesTab) and one for the results of
// the sweep shown (SweepResultsTab). The batches are the panel's, made or
// read again from their files; their runs are the list's.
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
    // The sweep shown on the Results tab; none before one is made or chosen.
    SweepBatch *batch() const;
    // The cases the Cases tab's table makes.
    const SweepPlan &plan() const;

signals:
    // A sweep ended: its script's name, and its counts in words.
    void batchEnded(const QString &title, const QString &counts);
    void showAsked(Run *run);

private:
    void load(const QString &script);
    void made(const QString &templateScript, const SweepPlan &plan, int atOnce);
    void showBatch(SweepBatch *batch);
    void adopt(SweepBatch *batch);
    void listBatches();
    QString goingCase(const QString &templateScript, const QStringList &names) const;

    RunList *runs_;
    std::unique_ptr<Ui::SweepPanel> ui_;
    SweepBatch::Runner runner_;
    QString chosen_;
    std::vector<SweepBatch *> batches_; // every batch loaded or made, children of the panel
    QFileSystemWatcher *watcher_; // the template, read again when it is saved
};
