/*
 * Chooses, from the cluster settings or the record of an earlier submission, the object that runs
 * or follows a script: here, through Slurm here, or through Slurm over SSH with the files shared
 * or copied. The make functions branch on the target, then on the host's validity, then on copying
 * against sharing, and explain a refusal through problem; the follow and watch functions just
 * return null. Scripts in a shared folder are translated by sharedClusterPath, whose empty result
 * means that the cluster cannot reach them. Starting or submitting what is returned is left to the
 * caller.
 */
#include "RunTargets.h"

#include "CopiedSlurmRun.h"
#include "LocalRun.h"
#include "SlurmArray.h"
#include "platform/sshclient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {
// Free functions have no tr() of their own, so the texts are looked up under this fixed context;
// under another one the translations would not be found and the source text would show.
QString tr(const char *text)
{
    return QCoreApplication::translate("OrvExternalScriptEditor", text);
}
} // namespace

// Works on the text of the paths alone, without resolving links. With localFolder /home/u/share,
// clusterFolder /data/share/ and the file /home/u/share/case1/run.py, relative is case1/run.py and
// the result /data/share/case1/run.py.
QString sharedClusterPath(const QString &localFile, const QString &localFolder, const QString &clusterFolder)
{
    if (localFolder.trimmed().isEmpty() || clusterFolder.trimmed().isEmpty())
        return QString();
    const QString relative = QDir(QDir::cleanPath(QFileInfo(localFolder.trimmed()).absoluteFilePath()))
                                 .relativeFilePath(QFileInfo(localFile).absoluteFilePath());
    // relativeFilePath climbs out with ".." for a file elsewhere and stays absolute for one on
    // another Windows drive. Testing for "../" with its slash still accepts a folder whose name
    // merely starts with two dots.
    if (relative.isEmpty() || relative == QLatin1String("..") || relative.startsWith(QLatin1String("../"))
        || QDir::isAbsolutePath(relative))
        return QString();
    QString cluster = clusterFolder.trimmed();
    // A lone "/" is kept, and the return adds a slash only where none is left, so the root gives
    // /case1/run.py and not //case1/run.py.
    while (cluster.size() > 1 && cluster.endsWith(QLatin1Char('/')))
        cluster.chop(1);
    return cluster + (cluster.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + relative;
}

namespace {
// Why script cannot be reached through the shared folder settings name.
QString sharedFolderProblem(const ClusterSettings &settings)
{
    return settings.ssh.localFolder.trimmed().isEmpty()
               ? tr("No shared folder is set for the cluster: choose one in Options, or copy the script.")
               : tr("The script is not in the folder shared with the cluster (%1).").arg(settings.ssh.localFolder);
}

QString clusterSolverOf(const ClusterSettings &settings)
{
    return settings.ssh.solver.trimmed().isEmpty() ? defaultClusterSolver() : settings.ssh.solver.trimmed();
}
} // namespace

QString defaultClusterSolver()
{
    return QStringLiteral("Avantix");
}

// Slurm on this computer counts too, because its job is given the solver found here; over SSH the
// solver comes from the settings instead.
bool needsLocalSolver(const ClusterSettings &settings)
{
    return settings.target != ClusterSettings::SlurmOverSsh;
}

// The null result is the sign of failure: problem is written only then, and not cleared
// beforehand.
Run *makeRun(const ClusterSettings &settings, const QString &solver, const QString &script, const JobBook &book,
             QObject *parent, QString *problem)
{
    switch (settings.target) {
    case ClusterSettings::Local:
        return new LocalRun(solver, script, parent);
    case ClusterSettings::Slurm:
        return new SlurmRun(settings.slurm, solver, script, book, parent);
    case ClusterSettings::SlurmOverSsh:
        break;
    }
    const SshHost host(settings.ssh.host);
    if (!host.problem().isEmpty()) {
        *problem = host.problem();
        return nullptr;
    }
    const QString clusterSolver = clusterSolverOf(settings);
    // Copying wins over sharing: the shared folder settings are not even looked at then.
    if (settings.ssh.copy)
        return new CopiedSlurmRun(settings.slurm, host, settings.ssh.runBase, clusterSolver, script, book, parent);
    const QString clusterScript = sharedClusterPath(script, settings.ssh.localFolder, settings.ssh.clusterFolder);
    if (clusterScript.isEmpty()) {
        *problem = sharedFolderProblem(settings);
        return nullptr;
    }
    // The job runs in the script's own folder: section() drops the last name, so
    // /data/share/case1/run.py gives /data/share/case1. The run gets the local script as well as
    // this place.
    const JobPlace place{clusterSolver, clusterScript, clusterScript.section(QLatin1Char('/'), 0, -2)};
    return new SlurmRun(settings.slurm, ClusterShell(host), place, script, book, parent);
}

SlurmRun *followJob(const RememberedJob &job, const QString &script, const JobBook &book, QObject *parent)
{
    if (job.host.isEmpty())
        return SlurmRun::sbatchPath().isEmpty() ? nullptr : new SlurmRun(job, ClusterShell(), script, book, parent);
    const SshHost host(job.host);
    if (!host.problem().isEmpty() || sshProgram().isEmpty())
        return nullptr;
    // A remembered run folder marks a job whose files were copied, so its results have to come
    // back from there.
    if (!job.runFolder.isEmpty())
        return new CopiedSlurmRun(job, host, script, book, parent);
    return new SlurmRun(job, ClusterShell(host), script, book, parent);
}

SlurmArray *makeArray(const ClusterSettings &settings, const QString &solver, const QStringList &scripts,
                      const QStringList &templateSources, int atOnce, QObject *parent, QString *problem)
{
    // Cleared first, because a local target returns null without a reason and a text left from an
    // earlier call would look like a refusal.
    problem->clear();
    std::vector<JobPlace> places;
    if (settings.target == ClusterSettings::Local)
        return nullptr;
    if (settings.target == ClusterSettings::Slurm) {
        if (solver.isEmpty()) {
            *problem = tr("The solver was not found.");
            return nullptr;
        }
        for (const QString &script : scripts)
            places.push_back(localPlace(solver, script));
        // The array's script names one solver for all tasks, so the first place's is enough.
        return new SlurmArray(settings.slurm, ClusterShell(), places.front().solver, places, atOnce, parent);
    }
    const SshHost host(settings.ssh.host);
    if (!host.problem().isEmpty()) {
        *problem = host.problem();
        return nullptr;
    }
    if (settings.ssh.copy)
        return new SlurmArray(settings.slurm, host, settings.ssh.runBase, clusterSolverOf(settings), templateSources,
                              scripts, atOnce, parent);
    // One script out of reach refuses the whole array. None can be skipped, since a task's number
    // is its script's position in the list, counted from 1.
    for (const QString &script : scripts) {
        const QString clusterScript = sharedClusterPath(script, settings.ssh.localFolder, settings.ssh.clusterFolder);
        if (clusterScript.isEmpty()) {
            *problem = sharedFolderProblem(settings);
            return nullptr;
        }
        places.push_back({QString(), clusterScript, clusterScript.section(QLatin1Char('/'), 0, -2)});
    }
    return new SlurmArray(settings.slurm, ClusterShell(host), clusterSolverOf(settings), places, atOnce, parent);
}

// The array knows only its id and count. If its files were copied, setTaskFolders has to be called
// before followTask, which otherwise finds no folder and makes a plain run.
SlurmArray *watchArray(const QString &jobId, const QString &host, int count, QObject *parent)
{
    if (host.isEmpty())
        return SlurmRun::sbatchPath().isEmpty() ? nullptr : new SlurmArray(ClusterShell(), jobId, count, parent);
    const SshHost sshHost(host);
    if (!sshHost.problem().isEmpty() || sshProgram().isEmpty())
        return nullptr;
    return new SlurmArray(ClusterShell(sshHost), jobId, count, parent);
}

SlurmRun *followTask(const SlurmArray &array, int task, const QString &script, const JobBook &book, QObject *parent)
{
    SlurmRun *run = nullptr;
    if (const SshHost *host = array.shell().host(); host && !array.taskFolder(task).isEmpty())
        run = new CopiedSlurmRun(RememberedJob{array.taskId(task), host->name(), array.taskFolder(task)}, *host, script,
                                 book, parent); // its log streamed back from its folder there
    else
        run = new SlurmRun(SlurmOptions(), array.shell(), JobPlace(), script, book, parent);
    // Gives the run its job id; a plain run was built above with empty options and place, so this
    // is what ties it to the task.
    run->takeSubmitted(array.taskId(task));
    return run;
}
