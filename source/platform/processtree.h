#pragma once

// Keeps a solver and every process it starts together, so that they end
// together: when the manager ends them, and when the manager itself dies,
// however it dies (a signal, a lost display, a crash).

#include <QString>
#include <QStringList>

class QProcess;

// Starts program in process as QProcess::start does (read-write), with the
// process and its descendants held as one tree.
void startProcessTree(QProcess &process, const QString &program, const QStringList &arguments);

// Kills the tree started in process, the processes its root left behind
// included, and waits for the root to finish. The tree is forgotten then: a
// second call sends nothing to processes that only share its old ids. Called
// as soon as the root has finished, it ends what the root left behind while
// they still hold the tree's id.
void endProcessTree(QProcess &process);

// The signal that ended a process that crashed; 0 where a crash is no signal
// (Windows tells it by a status code in place of the exit code).
int crashSignal(const QProcess &process);
