#pragma once

// What is submitted to Slurm for a run: the user's options, sbatch's
// arguments, and the job script that runs the solver on the script.

#include <QByteArray>
#include <QString>
#include <QStringList>

// What the user sets for a job on the cluster.
struct SlurmOptions
{
    QString partition;    // empty: the cluster's default
    int nodes = 1;
    int tasksPerNode = 1;
    QString timeLimit;    // in sbatch's form (minutes, h:mm:ss, d-hh); empty: the partition's
    QString extraOptions; // further sbatch options, split as a command line is, each starting with '-'
};

// Where a job's files are, as the cluster sees them.
struct JobPlace
{
    QString solver;
    QString script;
    QString folder; // where the job starts: the script's folder
};

// The place of a script on this computer's own cluster: the paths as they are
// here, made absolute, since the job starts in the script's folder.
JobPlace localPlace(const QString &solver, const QString &script);

// sbatch's arguments for a job named after the script that starts in folder;
// the job script itself comes on sbatch's standard input. Empty, with why in
// error, when the extra options are not options.
QStringList sbatchArguments(const SlurmOptions &options, const JobPlace &place, QString *error);

// The job script: its one step runs the solver on the script, with the three
// arguments of a local run. The paths are quoted words, never shell syntax.
QByteArray jobScriptText(const JobPlace &place);
