/*
 * Turns a solver, a script and the user's options into what sbatch needs: absolute paths, an
 * argument list and the text of the job script. The functions keep no state. One JobPlace feeds
 * both the arguments and the script text, so the job's name, its starting folder and its one step
 * agree.
 */
#include "SlurmJobScript.h"

#include "SshHost.h"

#include <QFileInfo>
#include <QObject>
#include <QProcess>

#include <algorithm>

JobPlace localPlace(const QString &solver, const QString &script)
{
    const QFileInfo scriptFile(script);
    return {QFileInfo(solver).absoluteFilePath(), scriptFile.absoluteFilePath(), scriptFile.absolutePath()};
}

QStringList sbatchArguments(const SlurmOptions &options, const JobPlace &place, QString *error)
{
    const QString name = place.script.section(QLatin1Char('/'), -1);
    QStringList arguments{QStringLiteral("--parsable"), QStringLiteral("--job-name=") + name,
                          QStringLiteral("--chdir=") + place.folder,
                          // The job's own output goes nowhere, as a local solver's does.
                          QStringLiteral("--output=/dev/null"), QStringLiteral("--error=/dev/null")};
    if (!options.partition.trimmed().isEmpty())
        arguments << QStringLiteral("--partition=") + options.partition.trimmed();
    // Zero or a negative count is raised to 1, so both options can be passed every time.
    arguments << QStringLiteral("--nodes=%1").arg(std::max(1, options.nodes))
              << QStringLiteral("--ntasks-per-node=%1").arg(std::max(1, options.tasksPerNode));
    if (!options.timeLimit.trimmed().isEmpty())
        arguments << QStringLiteral("--time=") + options.timeLimit.trimmed();
    // Anything that is not an option would be taken for a job script.
    for (const QString &option : QProcess::splitCommand(options.extraOptions)) {
        // Checked word by word after the split: --mem=4G passes, but --mem 4G is refused because
        // 4G stands alone.
        if (!option.startsWith(QLatin1Char('-'))) {
            if (error)
                *error = QObject::tr("The extra sbatch options must each start with -: %1").arg(option);
            return {};
        }
        arguments << option;
    }
    return arguments;
}

QByteArray jobScriptText(const JobPlace &place)
{
    // exec puts srun in the shell's place, so srun's exit status becomes the job script's own.
    return "#!/bin/sh\n"
           "# The CFD Script Manager's job: one step that runs the solver on the script.\n"
           "exec srun " + shellQuote(place.solver).toUtf8() + " -script " + shellQuote(place.script).toUtf8()
           + " -nolog\n";
}
