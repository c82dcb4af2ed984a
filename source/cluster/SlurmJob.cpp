/*
 * Submits one solver run to Slurm with sbatch, then follows the job by running scontrol on a timer
 * and signalling when the answer changes. submit() writes a temporary job script, starts sbatch
 * and, once an id comes back, hands it to follow(), which resets the state and starts polling.
 * pollFinished() reads each answer and stops the timer when the job has ended or Slurm no longer
 * knows it. query_ holds the question under way and serves as the lock between poll() and
 * pollFinished(). The commands report through QProcess signals; only finishSubmission() and the
 * destructor wait.
 */
#include "SlurmJob.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace {
// What a Slurm command said first; the rest is detail.
QByteArray firstLine(const QByteArray &text)
{
    const qsizetype end = text.indexOf('\n');
    return (end < 0 ? text : text.left(end)).trimmed();
}
} // namespace

JobRecord parseJobRecord(const QByteArray &oneLine)
{
    JobRecord record;
    // Fields are Key=Value separated by blanks; a value may hold blanks only in
    // fields we do not read (Command, WorkDir come last and are skipped).
    for (const QByteArray &field : oneLine.simplified().split(' ')) {
        // Only the first '=' splits, so "TRES=cpu=4" has the key TRES and the value "cpu=4". Words
        // with no '=', or with nothing before it, are passed over.
        const qsizetype equals = field.indexOf('=');
        if (equals <= 0)
            continue;
        const QByteArray key = field.left(equals);
        const QByteArray value = field.mid(equals + 1);
        if (key == "JobState") {
            record.stateName = QString::fromLatin1(value);
            static const std::pair<const char *, JobRecord::State> states[] = {
                {"PENDING", JobRecord::Pending},     {"CONFIGURING", JobRecord::Pending},
                {"REQUEUED", JobRecord::Pending},    {"RESIZING", JobRecord::Pending},
                {"RUNNING", JobRecord::Running},     {"COMPLETING", JobRecord::Running},
                {"SUSPENDED", JobRecord::Running},   {"STOPPED", JobRecord::Running},
                {"COMPLETED", JobRecord::Completed}, {"FAILED", JobRecord::Failed},
                {"CANCELLED", JobRecord::Cancelled}, {"TIMEOUT", JobRecord::TimedOut},
                {"NODE_FAIL", JobRecord::NodeFailed}, {"OUT_OF_MEMORY", JobRecord::OutOfMemory}};
            // A state missing from the table stays Other, which hasEnded() counts as an end and
            // which stops the polling. A state in which the job still lives must therefore be
            // listed here.
            record.state = JobRecord::Other;
            for (const auto &[name, state] : states)
                if (value == name)
                    record.state = state;
        } else if (key == "Reason") {
            record.reason = value == "None" ? QString() : QString::fromLatin1(value);
        } else if (key == "ExitCode") {
            // "1:9" gives exit code 1 and signal 9. A missing part reads as 0, because value()
            // returns an empty array past the end.
            const QList<QByteArray> parts = value.split(':'); // code:signal
            record.exitCode = parts.value(0).toInt();
            record.signal = parts.value(1).toInt();
        } else if (key == "UserId") {
            // For "user(1001)" open is 4 and the closing bracket is at 9, so four characters,
            // "1001", are taken. Without brackets both searches give -1, the length becomes -1 and
            // the whole value is read as a number.
            const qsizetype open = value.indexOf('(');
            record.userId = value.mid(open + 1, value.indexOf(')') - open - 1).toUInt();
        }
    }
    return record;
}

// An empty list is the sign of refusal; a good one holds at least --parsable. The order matters at
// the end: sbatch's options, then the job script, then the two paths the script receives as $1 and
// $2.
QStringList sbatchArguments(const SlurmOptions &options, const QString &jobScript, const QString &solver,
                            const QString &script, QString *error)
{
    const QFileInfo scriptFile(script);
    QStringList arguments{QStringLiteral("--parsable"), QStringLiteral("--job-name=") + scriptFile.fileName(),
                          QStringLiteral("--chdir=") + scriptFile.absolutePath(),
                          // The job's own output goes nowhere, as a local solver's does.
                          QStringLiteral("--output=/dev/null"), QStringLiteral("--error=/dev/null")};
    if (!options.partition.trimmed().isEmpty())
        arguments << QStringLiteral("--partition=") + options.partition.trimmed();
    arguments << QStringLiteral("--nodes=%1").arg(std::max(1, options.nodes))
              << QStringLiteral("--ntasks-per-node=%1").arg(std::max(1, options.tasksPerNode));
    if (!options.timeLimit.trimmed().isEmpty())
        arguments << QStringLiteral("--time=") + options.timeLimit.trimmed();
    // Before the job script, anything that is not an option would be taken for it.
    for (const QString &option : QProcess::splitCommand(options.extraOptions)) {
        // An option and its value must be one word: "--mem 4G" splits into two and is refused at
        // "4G", while "--mem=4G" passes.
        if (!option.startsWith(QLatin1Char('-'))) {
            if (error)
                *error = QObject::tr("The extra sbatch options must each start with -: %1").arg(option);
            return {};
        }
        arguments << option;
    }
    arguments << jobScript << solver << script;
    return arguments;
}

// The quotes around $1 and $2 keep a path with blanks in one piece. With exec, srun takes the
// shell's place, so its exit code becomes the script's.
QByteArray jobScriptText()
{
    return "#!/bin/sh\n"
           "# The CFD Script Manager's job: one step that runs the solver ($1) on the\n"
           "# script ($2). The paths are arguments only; no shell reads them as a command.\n"
           "exec srun \"$1\" -script \"$2\" -nolog\n";
}

SlurmJob::SlurmJob(QObject *parent)
    : QObject(parent)
{
    pollTimer_.setInterval(PollIntervalMs);
    connect(&pollTimer_, &QTimer::timeout, this, &SlurmJob::poll);
    queryTimeout_.setSingleShot(true);
    // A query may outlast several ticks of the poll timer (10000 ms against 2000); poll() skips
    // those ticks while query_ is set.
    queryTimeout_.setInterval(QueryTimeoutMs);
    connect(&queryTimeout_, &QTimer::timeout, this, [this] {
        if (query_)
            query_->kill(); // reported as not answering when it ends
    });
}

// The queries die with this; the job does not.
SlurmJob::~SlurmJob()
{
    // Disconnected before the kill, since waitForFinished() can emit finished, and the slots
    // behind it would then work on an object being destroyed.
    for (QProcess *process : findChildren<QProcess *>()) {
        process->disconnect(this);
        process->kill();
        process->waitForFinished(1000);
    }
}

QString SlurmJob::sbatchPath()
{
    return QStandardPaths::findExecutable(QStringLiteral("sbatch"));
}

QProcess *SlurmJob::startCommand(const QString &name, const QStringList &arguments)
{
    auto *process = new QProcess(this);
    process->setProgram(name);
    process->setArguments(arguments);
    // With the null device as input, a command that reads its input meets the end at once instead
    // of waiting for someone to type.
    process->setStandardInputFile(QProcess::nullDevice());
    process->start();
    return process;
}

// A missing sbatch, an unwritable job script and a bad extra option are reported through
// submitFailed before this returns, so the signals must be connected first.
void SlurmJob::submit(const SlurmOptions &options, const QString &solver, const QString &script)
{
    const QString sbatch = sbatchPath();
    if (sbatch.isEmpty()) {
        emit submitFailed(tr("sbatch was not found."));
        return;
    }
    // sbatch reads the job script when it submits; the file is gone after.
    auto *jobScript = new QTemporaryFile(this);
    jobScript->setFileTemplate(QDir::tempPath() + QStringLiteral("/cfd-job-XXXXXX.sh"));
    // Without the flush the text could still sit in this process's buffer when sbatch opens the
    // file.
    if (!jobScript->open() || jobScript->write(jobScriptText()) < 0 || !jobScript->flush()) {
        emit submitFailed(tr("The job script could not be written."));
        return;
    }
    QString error;
    const QStringList arguments = sbatchArguments(options, jobScript->fileName(), solver, script, &error);
    if (arguments.isEmpty()) {
        emit submitFailed(error);
        return;
    }
    submitting_ = true;
    QProcess *process = startCommand(sbatch, arguments);
    submission_ = process;
    connect(process, &QProcess::finished, this, [this, process, jobScript] {
        // Cleared before any signal goes out, so that a slot asking isSubmitting() gets the new
        // state.
        submitting_ = false;
        submission_ = nullptr;
        process->deleteLater();
        jobScript->deleteLater();
        const QByteArray answer = process->readAllStandardOutput().trimmed();
        // "4711;cluster" gives "4711". An empty answer still splits into one empty part, so
        // first() has something to return, and the number test below turns it down.
        const QString id = QString::fromLatin1(answer.split(';').first()); // "id" or "id;cluster"
        bool number = false;
        id.toULongLong(&number);
        if (process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0 || !number) {
            const QByteArray said = firstLine(process->readAllStandardError().trimmed());
            emit submitFailed(said.isEmpty() ? tr("sbatch did not submit the job.")
                                             : tr("Slurm refused the job: %1").arg(QString::fromLocal8Bit(said)));
            return;
        }
        // jobId() does not return the new id until follow() has run, so slots of submitted must
        // use the argument. The cancel comes last because cancel() needs jobId_.
        emit submitted(id);
        follow(id);
        if (cancelWhenSubmitted_)
            cancel();
    });
    // A process that never started emits no finished, so the submission is closed here. Other
    // errors are left to the handler above.
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        submitting_ = false;
        submission_ = nullptr;
        process->deleteLater();
        emit submitFailed(tr("sbatch could not be started."));
    });
}

// Clearing answered_ makes the first answer count as a change even if it equals the empty record.
// The direct poll() spares the wait for the first tick.
void SlurmJob::follow(const QString &jobId)
{
    jobId_ = jobId;
    record_ = JobRecord();
    gone_ = false;
    answered_ = false;
    poll();
    pollTimer_.start();
}

// finished is delivered inside waitForFinished(), so when sbatch answers in time its handler has
// already run, and the id is set, on return.
void SlurmJob::finishSubmission(int ms)
{
    if (submission_)
        submission_->waitForFinished(ms);
}

// Without an id only the wish is kept, and only while a submission is under way; otherwise the
// flag becomes false and nothing is cancelled later.
void SlurmJob::cancel()
{
    if (jobId_.isEmpty()) {
        cancelWhenSubmitted_ = submitting_;
        return;
    }
    QProcess *process = startCommand(QStringLiteral("scancel"), {jobId_});
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
    // A scancel that cannot start emits no finished, so the error signal must free it too. If both
    // come, deleteLater() still deletes once.
    connect(process, &QProcess::errorOccurred, process, &QObject::deleteLater);
    poll();
}

void SlurmJob::poll()
{
    if (query_ || jobId_.isEmpty())
        return; // one question at a time
    query_ = startCommand(QStringLiteral("scontrol"), {QStringLiteral("show"), QStringLiteral("job"), QStringLiteral("-o"), jobId_});
    connect(query_, &QProcess::finished, this, &SlurmJob::pollFinished);
    // Without this a missing scontrol would leave query_ set, and poll() would turn back at every
    // later tick.
    connect(query_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            pollFinished();
    });
    queryTimeout_.start();
}

void SlurmJob::pollFinished()
{
    queryTimeout_.stop();
    QProcess *query = query_;
    // Cleared before anything is emitted, so the next poll can ask. The process itself lives until
    // the event loop runs again, which leaves its output readable below.
    query_ = nullptr;
    query->deleteLater();
    const QByteArray out = query->readAllStandardOutput();
    const QByteArray err = query->readAllStandardError().trimmed();
    if (query->exitStatus() != QProcess::NormalExit || query->exitCode() != 0 || !out.contains("JobState=")) {
        if (err.contains("Invalid job id")) {
            // Finished long ago (Slurm forgets ended jobs after a while), or never ours.
            gone_ = true;
            pollTimer_.stop();
            emit jobUnknown();
            return;
        }
        answered_ = false; // the next answer is news, whatever it says
        emit notAnswering(QString::fromLocal8Bit(firstLine(err)));
        return;
    }
    const JobRecord record = parseJobRecord(out);
    // Only the state and the reason make news; a new exit code alone is stored without a signal.
    // After a silence the same record is told again, because answered_ was cleared.
    const bool changed = !answered_ || record.state != record_.state || record.reason != record_.reason;
    answered_ = true;
    record_ = record;
    if (record_.hasEnded())
        pollTimer_.stop();
    if (changed)
        emit recordChanged(record_);
}
