#pragma once

// What Slurm says of jobs, parsed: scontrol's and squeue's records of a job,
// accounting's (sacct) of one over, and what an ended job used.

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>

// One job as Slurm describes it (scontrol show job -o, or sacct).
struct JobRecord
{
    enum State { Unknown, Pending, Running, Completed, Failed, Cancelled, TimedOut, NodeFailed, OutOfMemory, Other };
    State state = Unknown;
    QString stateName; // Slurm's own word, for the states without a text of ours
    QString reason;    // why a pending job waits; "None" is left out
    int exitCode = 0; // the job's shell's, as it said it
    int signal = 0;   // that ended the job or, from an exit code of 128 + n, its step
    uint userId = 0;
    QDateTime submitTime; // Slurm's times, in the controller's local time;
    QDateTime startTime;  // invalid where Slurm says "Unknown" or "None"
    QDateTime endTime;    // of a job going: when its limit would end it
    qint64 timeLimitSeconds = -1; // -1: none known, or UNLIMITED
    qint64 runTimeSeconds = -1;

    bool hasEnded() const { return state != Unknown && state != Pending && state != Running; }
};

JobRecord parseJobRecord(const QByteArray &oneLine);
// A duration as Slurm writes one ([days-]hours:minutes:seconds, minutes:seconds,
// minutes, days-hours): its seconds, or -1 (UNLIMITED, or not a duration).
qint64 parseSlurmDuration(const QByteArray &text);
// sacct -n -P -X -o State,ExitCode,Start,End: the job's line, once it is
// over; Unknown when accounting has no such job.
JobRecord parseAccountingRecord(const QByteArray &lines);

// sacct -n -P -X -o JobID,State,ExitCode,Start,End: the records by job id.
QHash<QString, JobRecord> parseAccountingLines(const QByteArray &lines);

// squeue's lines (the fields of queueFormat()) as records, by job id; an
// array's task is "<job>_<task>".
QHash<QString, JobRecord> parseQueueLines(const QByteArray &lines);
// What squeue -O is asked for: each field's suffix names the next, so a line
// reads as scontrol's "Key=Value" pairs after the job's id.
QString queueFormat();

// What an ended job used of what it asked for, as accounting (sacct) has it.
struct JobUsage
{
    qint64 elapsedSeconds = -1;
    qint64 timeLimitSeconds = -1; // -1: none
    double cpuSeconds = -1;       // user and system time of all its steps
    int cpus = 0;                 // allocated
    qint64 memoryAsked = 0;       // bytes; 0: none asked
    qint64 peakMemory = -1;       // bytes: the largest resident size of its steps; -1: not known

    bool isKnown() const { return elapsedSeconds >= 0; }
};

// The fields sacct is asked for (-n -P, steps included) to fill a JobUsage.
QString usageFields();
// sacct's lines of job jobId: the allocation's line and its steps'; unknown
// where accounting has no ended record of it (yet).
JobUsage parseUsage(const QByteArray &lines, const QString &jobId);
// "used 23 % of the CPU time asked for; peak memory 3.1 of 16 GB; ran 12 min
// of the 4 h 00 min asked for", as far as it is known.
QString describeUsage(const JobUsage &usage);
