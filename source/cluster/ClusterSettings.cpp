/*
 * Maps the cluster settings to and from a key=value file in the editor's settings folder. Loading
 * turns missing or unusable entries into usable defaults where a number or a choice is expected,
 * and passes other texts through as they are. Saving writes the same keys, so a key or word
 * changed in one function must change in the other.
 */
#include "ClusterSettings.h"

#include "EditorSettings.h"
#include "KeyValueFile.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString pathOf(const char *name)
{
    return settingsDirectory() + QDir::separator() + QLatin1String(name);
}

bool settingsFolderExists()
{
    return QFileInfo(settingsDirectory()).isDir();
}

// Gives at least 1: empty text, "abc", "0", "-3" and a number too large for int all become 1,
// while "4" stays 4.
int count(const QString &text)
{
    bool number = false;
    const int value = text.toInt(&number);
    return number && value >= 1 ? value : 1;
}

} // namespace

ClusterSettings loadClusterSettings()
{
    const QMap<QString, QString> values = readKeyValueFile(pathOf(".scriptcluster"));
    ClusterSettings settings;
    const QString target = values.value(QStringLiteral("target"));
    // Any word other than these two, including a missing entry, means running locally.
    settings.target = target == QLatin1String("slurm") ? ClusterSettings::Slurm
                      : target == QLatin1String("ssh") ? ClusterSettings::SlurmOverSsh
                                                       : ClusterSettings::Local;
    settings.slurm.partition = values.value(QStringLiteral("partition"));
    settings.slurm.nodes = count(values.value(QStringLiteral("nodes")));
    settings.slurm.tasksPerNode = count(values.value(QStringLiteral("tasks-per-node")));
    settings.slurm.timeLimit = values.value(QStringLiteral("time"));
    settings.slurm.extraOptions = values.value(QStringLiteral("sbatch-options"));
    settings.ssh.host = values.value(QStringLiteral("ssh-host"));
    settings.ssh.copy = values.value(QStringLiteral("ssh-files")) == QLatin1String("copy");
    settings.ssh.localFolder = values.value(QStringLiteral("ssh-local-folder"));
    settings.ssh.clusterFolder = values.value(QStringLiteral("ssh-cluster-folder"));
    settings.ssh.runBase = values.value(QStringLiteral("ssh-run-folder"));
    settings.ssh.solver = values.value(QStringLiteral("ssh-solver"));
    return settings;
}

bool saveClusterSettings(const ClusterSettings &settings)
{
    // Leaves without writing when the folder is absent, rather than creating it.
    if (!settingsFolderExists())
        return false;
    QMap<QString, QString> values;
    // Indexed by the Target enum, so the order must follow Local, Slurm, SlurmOverSsh:
    // SlurmOverSsh is 2 and gives "ssh".
    static const char *const targets[] = {"local", "slurm", "ssh"};
    values.insert(QStringLiteral("target"), QLatin1String(targets[settings.target]));
    values.insert(QStringLiteral("partition"), settings.slurm.partition);
    values.insert(QStringLiteral("nodes"), QString::number(settings.slurm.nodes));
    values.insert(QStringLiteral("tasks-per-node"), QString::number(settings.slurm.tasksPerNode));
    values.insert(QStringLiteral("time"), settings.slurm.timeLimit);
    values.insert(QStringLiteral("sbatch-options"), settings.slurm.extraOptions);
    values.insert(QStringLiteral("ssh-host"), settings.ssh.host);
    // Loading tests only for "copy"; "shared" is read back as false like any other word.
    values.insert(QStringLiteral("ssh-files"), settings.ssh.copy ? QStringLiteral("copy") : QStringLiteral("shared"));
    values.insert(QStringLiteral("ssh-local-folder"), settings.ssh.localFolder);
    values.insert(QStringLiteral("ssh-cluster-folder"), settings.ssh.clusterFolder);
    values.insert(QStringLiteral("ssh-run-folder"), settings.ssh.runBase);
    values.insert(QStringLiteral("ssh-solver"), settings.ssh.solver);
    return writeKeyValueFile(pathOf(".scriptcluster"), values);
}

QString jobBookPath()
{
    return pathOf(".scriptjobs");
}
