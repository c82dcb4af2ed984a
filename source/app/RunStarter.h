#pragma once

#include "JobBook.h"
#include "SweepBatch.h"

#include <QObject>
#include <QString>

class OrvScriptEditorOptions;
class QWidget;
class Run;
class RunList;

// Makes a script's run where the options say (the solver on this computer,
// or a job on the cluster) from an empty log, and puts it in the list of
// runs; the sweep's cases the same way. The runs are the window's children.
class RunStarter : public QObject
{
    Q_OBJECT

public:
    RunStarter(QWidget *window, RunList *runs, const OrvScriptEditorOptions *options);

    // The cluster jobs that a new session follows again.
    JobBook &jobBook() { return jobBook_; }
    // Whether a run may be made now (the solver it needs was found); if not, refused says why.
    bool ready();
    // A run of script in the list, not yet started; none, and refused says why, if it cannot be made.
    Run *make(const QString &script);
    // Makes a sweep's cases as single runs are made, each told of by caseTaken.
    SweepBatch::Runner caseRunner();

signals:
    void refused(const QString &text, const QString &detail);
    void caseTaken(Run *run);

private:
    Run *makeCase(const QString &script, QString *problem);
    Run *takeCase(Run *run);

    QWidget *window_;
    RunList *runs_;
    const OrvScriptEditorOptions *options_;
    JobBook jobBook_;
    QString solverPath_;
    QString solverSearch_; // where the solver was looked for, when it was not found
};
