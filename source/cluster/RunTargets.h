#pragma once

#include "ClusterSettings.h"
#include "JobBook.h"

#include <QString>

class QObject;
class Run;
class SlurmArray;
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

// Many scripts as one job array where settings place runs on a cluster whose
// folders they can be reached in (Slurm here, or over SSH through a shared
// folder), not yet submitted; none otherwise, with why in problem when the
// settings cannot place them, or an empty problem when runs go elsewhere (on
// this computer, or copied to the cluster one by one).
// Over SSH with the files copied, the template's files (templateSources,
// local paths) are copied once, and of each case its script and record.
SlurmArray *makeArray(const ClusterSettings &settings, const QString &solver, const QStringList &scripts,
                      const QStringList &templateSources, int atOnce, QObject *parent, QString *problem);
// An array submitted before, through host (empty: Slurm here), watched again.
SlurmArray *watchArray(const QString &jobId, const QString &host, int count, QObject *parent);
// The run of one task of an array (counted from 1), on script, not yet started.
SlurmRun *followTask(const SlurmArray &array, int task, const QString &script, const JobBook &book, QObject *parent);

// The job remembered for script, to be asked about again; none when it
// cannot be (Slurm is not on this computer, or ssh is not).
SlurmRun *followJob(const RememberedJob &job, const QString &script, const JobBook &book, QObject *parent);
