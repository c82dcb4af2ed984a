#pragma once

#include "Run.h"

class QProcess;

// The solver on this computer: its process, and every process it starts, held
// as one tree. The tree ends with Stop, with this object (so with the window),
// and when the solver ends (what it left behind goes with it, as a cluster
// step's leftovers do). Once the solver has ended its tree is forgotten, so
// nothing is ever sent to processes that only share its old ids.
class LocalRun : public Run
{
    Q_OBJECT

public:
    LocalRun(const QString &solver, const QString &script, QObject *parent);
    ~LocalRun() override;

    void start() override;
    void stop() override;
    bool endsWithItsObject() const override { return true; }

    // The solver's process object, while the run lasts and after.
    QProcess *process() const { return solver_; }

private:
    void solverFinished();

    QString solverPath_;
    QProcess *solver_;
};
