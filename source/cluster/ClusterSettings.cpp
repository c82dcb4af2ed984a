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
    settings.onCluster = values.value(QStringLiteral("target")) == QLatin1String("slurm");
    settings.slurm.partition = values.value(QStringLiteral("partition"));
    settings.slurm.nodes = count(values.value(QStringLiteral("nodes")));
    settings.slurm.tasksPerNode = count(values.value(QStringLiteral("tasks-per-node")));
    settings.slurm.timeLimit = values.value(QStringLiteral("time"));
    settings.slurm.extraOptions = values.value(QStringLiteral("sbatch-options"));
    return settings;
}

bool saveClusterSettings(const ClusterSettings &settings)
{
    if (!settingsFolderExists())
        return false;
    QMap<QString, QString> values;
    values.insert(QStringLiteral("target"), settings.onCluster ? QStringLiteral("slurm") : QStringLiteral("local"));
    values.insert(QStringLiteral("partition"), settings.slurm.partition);
    values.insert(QStringLiteral("nodes"), QString::number(settings.slurm.nodes));
    values.insert(QStringLiteral("tasks-per-node"), QString::number(settings.slurm.tasksPerNode));
    values.insert(QStringLiteral("time"), settings.slurm.timeLimit);
    values.insert(QStringLiteral("sbatch-options"), settings.slurm.extraOptions);
    return writeKeyValueFile(pathOf(".scriptcluster"), values);
}

QString jobBookPath()
{
    return pathOf(".scriptjobs");
}
