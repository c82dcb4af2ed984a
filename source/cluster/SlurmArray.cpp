/*
 * Submits many solver runs as one Slurm job array and polls until no task is left waiting. When
 * the files are copied, submit() has the host make a folder, uploads the template and then the
 * cases, and only then calls sbatch; each step begins when the one before reports success, and a
 * failure ends the chain with failed(). Otherwise sbatch is called straight away. The id it
 * answers with starts the polling, where started_ remembers which tasks were already told. An
 * array built from an earlier id goes directly to watch().
 */
#include "SlurmArray.h"

#include "ClusterCommand.h"
#include "CopiedSlurmRun.h"
#include "SessionUpload.h"
#include "SlurmQueue.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

QByteArray arrayScriptText(const QString &solver, const std::vector<JobPlace> &tasks, const QString &templateFolder)
{
    QByteArray text = "#!/bin/sh\n"
                      "# The CFD Script Manager's sweep: task N runs the solver on case N's script, in its folder.\n"
                      "case \"$SLURM_ARRAY_TASK_ID\" in\n";
    // Counted from 1 to match --array=1-N: tasks[0] becomes the line starting "1) folder=". The
    // order of tasks is therefore their numbering, which taskFolder() relies on too.
    for (std::size_t i = 0; i < tasks.size(); ++i)
        text += QByteArray::number(qulonglong(i + 1)) + ") folder=" + shellQuote(tasks[i].folder).toUtf8()
                + " script=" + shellQuote(tasks[i].script).toUtf8() + " ;;\n";
    // An unknown number or a folder that cannot be entered ends the task, so the solver never runs
    // in the wrong place.
    text += "*) echo \"no case for task $SLURM_ARRAY_TASK_ID\" >&2; exit 1 ;;\n"
            "esac\n"
            "cd \"$folder\" || exit 1\n";
    // cp -l makes hard links, which fail for instance across file systems; the second cp then
    // makes real copies. The "/." takes the folder's contents, hidden files included, and not the
    // folder itself.
    if (!templateFolder.isEmpty())
        text += "template=" + shellQuote(templateFolder).toUtf8() + "\n"
                "cp -R -l \"$template/.\" . 2>/dev/null || cp -R \"$template/.\" . || exit 1\n";
    // exec replaces the shell, so srun's exit status becomes the task's.
    text += "exec srun " + shellQuote(solver).toUtf8() + " -script \"$script\" -nolog\n";
    return text;
}

QStringList arrayArguments(const SlurmOptions &options, const QString &name, int count, int atOnce, QString *error)
{
    // The place is only for the job's name and the options; each task goes to its own folder.
    QStringList arguments = sbatchArguments(options, JobPlace{QString(), name, QStringLiteral(".")}, error);
    if (arguments.isEmpty())
        return arguments;
    // A single working folder cannot suit all tasks; the script's own cd takes its place.
    arguments.removeIf([](const QString &argument) { return argument.startsWith(QLatin1String("--chdir=")); });
    QString array = QStringLiteral("--array=1-") + QString::number(count);
    // For count 12 and atOnce 4 this gives --array=1-12%4; for atOnce 0 it stays --array=1-12.
    if (atOnce > 0)
        array += QLatin1Char('%') + QString::number(atOnce);
    arguments << array;
    return arguments;
}

SlurmArray::SlurmArray(const SlurmOptions &options, const ClusterShell &shell, const QString &solver,
                       const std::vector<JobPlace> &tasks, int atOnce, QObject *parent)
    : QObject(parent), options_(options), shell_(shell), solver_(solver), tasks_(tasks), atOnce_(atOnce),
      count_(int(tasks.size()))
{
    pollTimer_.setInterval(shell_.pollIntervalMs());
    connect(&pollTimer_, &QTimer::timeout, this, &SlurmArray::poll);
}

// tasks_ starts empty, because the paths on the cluster are known only once the host has made the
// folder; copyCases fills it. That is why the count is taken from the scripts here.
SlurmArray::SlurmArray(const SlurmOptions &options, const SshHost &host, const QString &base, const QString &solver,
                       const QStringList &templateSources, const QStringList &scripts, int atOnce, QObject *parent)
    : SlurmArray(options, ClusterShell(host), solver, {}, atOnce, parent)
{
    copyHost_ = host;
    base_ = base.trimmed().isEmpty() ? QStringLiteral("~/cfd-runs") : base.trimmed();
    templateSources_ = templateSources;
    scripts_ = scripts;
    count_ = int(scripts.size());
}

SlurmArray::SlurmArray(const ClusterShell &shell, const QString &jobId, int count, QObject *parent)
    : QObject(parent), shell_(shell), count_(count), jobId_(jobId)
{
    pollTimer_.setInterval(shell_.pollIntervalMs());
    connect(&pollTimer_, &QTimer::timeout, this, &SlurmArray::poll);
}

SlurmArray::~SlurmArray()
{
    // Comes before the disconnect below, so submissionFinished is still connected while sbatch is
    // given this time to answer.
    if (submission_)
        submission_->waitForFinished(SlurmRun::SubmissionGraceMs);
    // Child commands are deleted in ~QObject, after this class's members are gone; a late
    // finished() must not reach slots that use them.
    for (ClusterCommand *command : findChildren<ClusterCommand *>())
        command->disconnect();
}

QString SlurmArray::taskId(int task) const
{
    return jobId_ + QLatin1Char('_') + QString::number(task);
}

void SlurmArray::submit()
{
    if (!copyHost_)
        return submitTasks();
    // A new folder under base, made and named by the host's shell (which alone
    // knows "~"); the base and the name are arguments, never part of the command.
    QString base = base_;
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QString name = runFolderName(QFileInfo(scripts_.value(0)).fileName() + QLatin1String(".cases"),
                                       QDateTime::currentDateTime());
    // The template folder has to exist before copyTemplate, whose upload begins with a cd into it.
    ClusterCommand *command = shell_.run(makeRunFolderCommand(base, name, QStringLiteral("mkdir template")), this);
    connect(command, &ClusterCommand::finished, this, [this, command] { copyFolderMade(command); });
}

void SlurmArray::copyFolderMade(ClusterCommand *command)
{
    command->deleteLater();
    if (const std::optional<ClusterCommand::Failure> failure = command->failure())
        return emit failed(failure->text);
    const QString folder = QString::fromUtf8(command->output().trimmed());
    // The answer becomes part of every later path, so only one plain absolute path is accepted. A
    // greeting printed before it, a second line or a space makes the match fail, even if the
    // command succeeded.
    static const QRegularExpression plain(QStringLiteral("^/[A-Za-z0-9._+/@-]+$"));
    if (!command->succeeded() || !plain.match(folder).hasMatch())
        return emit failed(tr("The sweep's folder could not be made on %1: %2")
                               .arg(copyHost_->name(), firstSaid(command->errorOutput())));
    remoteFolder_ = folder;
    copyTemplate();
}

// Uploads sources into remoteFolder, each under its own last name, then calls then with the
// failure text, empty on success. This is how the copying steps are chained.
void SlurmArray::startCopy(const QStringList &sources, const QString &remoteFolder,
                           void (SlurmArray::*then)(const QString &))
{
    auto *upload = new SessionUpload(shell_.session(), sources, remoteFolder, this);
    connect(upload, &SessionUpload::finished, this, [this, upload, then](const QString &failure) {
        // Deleted later and not at once, since the upload is still emitting the signal handled
        // here.
        upload->deleteLater();
        (this->*then)(failure);
    });
    // Has to follow the connect: if the first file cannot be opened, finished() is emitted within
    // this very call.
    upload->start();
}

// The template's files, once for every case.
void SlurmArray::copyTemplate()
{
    // Without sources the template folder stays empty, and the tasks' cp from it simply brings
    // nothing.
    if (templateSources_.isEmpty())
        return copyCases();
    startCopy(templateSources_, remoteFolder_ + QStringLiteral("/template"), &SlurmArray::templateCopied);
}

void SlurmArray::templateCopied(const QString &failure)
{
    if (!failure.isEmpty())
        return emit failed(tr("The script's folder could not be copied to %1: %2").arg(copyHost_->name(), failure));
    copyCases();
}

// Of each case, what differs from the template: its script and its record,
// gathered in a folder of their own here and copied in one go.
void SlurmArray::copyCases()
{
    // Kept in a member because the upload goes on reading these files after this method returns;
    // copied() removes them.
    staged_ = std::make_unique<QTemporaryDir>();
    QStringList sources;
    for (const QString &script : std::as_const(scripts_)) {
        const QFileInfo info(script);
        // The case folder's name serves both here and on the host, so the scripts' folders need
        // different names. /home/u/sweep/case_01/run.py is staged in case_01 and runs as
        // case_01/run.py under remoteFolder_.
        const QString name = info.absoluteDir().dirName();
        const QString stage = staged_->filePath(name);
        QDir().mkpath(stage);
        QFile::copy(info.absoluteFilePath(), stage + QLatin1Char('/') + info.fileName());
        QFile::copy(info.absolutePath() + QStringLiteral("/case.json"), stage + QStringLiteral("/case.json"));
        sources << stage;
        const QString folder = remoteFolder_ + QLatin1Char('/') + name;
        // Filled in step with tasks_, so that entry i of both belongs to task i + 1.
        taskFolders_ << folder;
        tasks_.push_back({solver_, folder + QLatin1Char('/') + info.fileName(), folder});
    }
    startCopy(sources, remoteFolder_, &SlurmArray::copied);
}

void SlurmArray::copied(const QString &failure)
{
    // Done before the check, so the staged files go away on failure too.
    staged_.reset();
    if (!failure.isEmpty())
        return emit failed(tr("The cases could not be copied to %1: %2").arg(copyHost_->name(), failure));
    submitTasks();
}

void SlurmArray::submitTasks()
{
    if (!shell_.isRemote() && SlurmRun::sbatchPath().isEmpty()) {
        // Delayed to the event loop, so that failed() does not arrive while the caller is still
        // inside submit().
        QTimer::singleShot(0, this, [this] { emit failed(tr("sbatch was not found.")); });
        return;
    }
    QString error;
    const QString name = tasks_.empty() ? QString() : tasks_.front().script.section(QLatin1Char('/'), -1);
    const QStringList arguments = arrayArguments(options_, name, count_, atOnce_, &error);
    if (arguments.isEmpty()) {
        QTimer::singleShot(0, this, [this, error] { emit failed(error); });
        return;
    }
    // On the host sbatch is found by its name, here by its full path. The template folder is
    // passed only when files were copied; without it the script leaves out the cp lines.
    submission_ = shell_.run(QStringList{shell_.isRemote() ? QStringLiteral("sbatch") : SlurmRun::sbatchPath()} + arguments,
                             this,
                             arrayScriptText(solver_, tasks_, copyHost_ ? remoteFolder_ + QStringLiteral("/template") : QString()));
    connect(submission_, &ClusterCommand::finished, this, &SlurmArray::submissionFinished);
}

void SlurmArray::submissionFinished()
{
    // Cleared at once, so that the destructor does not wait for a command that has ended.
    ClusterCommand *command = std::exchange(submission_, nullptr);
    if (!command)
        return;
    command->deleteLater();
    const QByteArray answer = command->output().trimmed();
    const QByteArray err = command->errorOutput().trimmed();
    // sbatch may add the cluster's name after a semicolon: "812;alpha" gives 812.
    const QString id = QString::fromLatin1(answer.split(';').first());
    bool number = false;
    id.toULongLong(&number);
    if (const std::optional<ClusterCommand::Failure> failure = command->failure())
        return emit failed(failure->text);
    if (command->end() == ClusterCommand::End::NotStarted)
        return emit failed(tr("sbatch could not be started."));
    // Success alone is not enough: without a number there would be nothing to poll or cancel.
    if (!command->succeeded() || !number) {
        const QString said = firstSaid(err);
        return emit failed(said.isEmpty() ? tr("sbatch did not submit the job array.") : said);
    }
    // Set before submitted(), so that its receivers can already read jobId() and taskId().
    jobId_ = id;
    emit submitted();
    watch();
}

void SlurmArray::watch()
{
    // The first question is asked now; the timer alone would delay it by a whole interval.
    poll();
    pollTimer_.start();
}

void SlurmArray::cancel(int task)
{
    if (!jobId_.isEmpty())
        shell_.send({QStringLiteral("scancel"), taskId(task)});
}

void SlurmArray::cancelAll()
{
    // The id without a task suffix stands for the whole array.
    if (!jobId_.isEmpty())
        shell_.send({QStringLiteral("scancel"), jobId_});
}

// Every task's state in one question; a task no longer pending is told once.
void SlurmArray::poll()
{
    // One question at a time: if the answer takes longer than the interval, that tick is passed
    // over.
    if (query_ || jobId_.isEmpty())
        return;
    // -r gives each task its own line and -t all includes ended ones; a line reads like
    // "3|PENDING".
    query_ = shell_.run({QStringLiteral("squeue"), QStringLiteral("-h"), QStringLiteral("-r"), QStringLiteral("-t"),
                         QStringLiteral("all"), QStringLiteral("-j"), jobId_, QStringLiteral("-o"), QStringLiteral("%K|%T")},
                        this, QByteArray(), shell_.isRemote() ? SlurmQueue::RemoteQueryTimeoutMs : SlurmQueue::QueryTimeoutMs);
    connect(query_, &ClusterCommand::finished, this, &SlurmArray::pollFinished);
}

void SlurmArray::pollFinished()
{
    ClusterCommand *query = std::exchange(query_, nullptr);
    if (!query)
        return;
    query->deleteLater();
    const QByteArray out = query->output();
    const QByteArray err = query->errorOutput();
    // No answer says nothing about the tasks, so none may be counted as started.
    if (query->failure() || query->end() == ClusterCommand::End::NotStarted)
        return; // asked again at the next poll
    QList<int> started;
    const bool known = query->succeeded();
    if (known) {
        // With -r each pending task has a line of its own; a task no longer
        // listed is over and forgotten by Slurm, which its follower will find.
        QSet<int> pending;
        for (const QByteArray &line : out.split('\n')) {
            const QList<QByteArray> fields = line.trimmed().split('|');
            bool number = false;
            const int task = fields.size() == 2 ? fields[0].toInt(&number) : 0;
            if (number && fields[1] == "PENDING")
                pending.insert(task);
        }
        for (int task = 1; task <= count_; ++task)
            if (!pending.contains(task) && !started_.contains(task))
                started << task;
    } else if (err.contains("Invalid job id")) {
        // Slurm no longer knows the array (it ended long ago).
        for (int task = 1; task <= count_; ++task)
            if (!started_.contains(task))
                started << task;
    }
    // Recorded before the signal, so that no later poll tells them again. After any other squeue
    // error the list is empty and the timer asks again.
    for (int task : started)
        started_.insert(task);
    // Once every task has been told there is nothing left to ask about the array as a whole.
    if (started_.size() >= count_)
        pollTimer_.stop();
    if (!started.isEmpty())
        emit tasksStarted(started);
}
