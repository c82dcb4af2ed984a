#pragma once

#include "ClusterSettings.h"
#include "JobBook.h"

#include <QString>

class QObject;
class Run;
class SlurmRun;

// The path at which the cluster sees localFile, a file under the shared
// folder localFolder that the cluster sees as clusterFolder; empty when the
// file is not under it.
QString sharedClusterPath(const QString &localFile, const QString &localFolder, const QString &clusterFolder);

// The solver the cluster runs when none is set.
QString defaultClusterSolver();

// Whether Run needs the solver installed here (and found in the registry).
bool needsLocalSolver(const ClusterSettings &settings);

// A new run of script where settings say, not yet started; none, with why in
// problem, when the settings cannot place it.
Run *makeRun(const ClusterSettings &settings, const QString &solver, const QString &script, const JobBook &book,
             QObject *parent, QString *problem);

// The job remembered for script, to be asked about again; none when it
// cannot be (Slurm is not on this computer, or ssh is not).
SlurmRun *followJob(const RememberedJob &job, const QString &script, const JobBook &book, QObject *parent);
