#include "SlurmArray.h"

#include "CopiedSlurmRun.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

QByteArray arrayScriptText(const QString &solver, const std::vector<JobPlace> &tasks, const QString &templateFolder)
{
    QByteArray text = "#!/bin/sh\n"
                      "# The CFD Script Manager's sweep: task N runs the solver on case N's script, in its folder.\n"
                      "case \"$SLURM_ARRAY_TASK_ID\" in\n";
    for (std::size_t i = 0; i < tasks.size(); ++i)
        text += QByteArray::number(qulonglong(i + 1)) + ") folder=" + shellQuote(tasks[i].folder).toUtf8()
                + " script=" + shellQuote(tasks[i].script).toUtf8() + " ;;\n";
    text += "*) echo \"no case for task $SLURM_ARRAY_TASK_ID\" >&2; exit 1 ;;\n"
            "esac\n"
            "cd \"$folder\" || exit 1\n";
    if (!templateFolder.isEmpty())
        text += "template=" + shellQuote(templateFolder).toUtf8() + "\n"
                "cp -R -l \"$template/.\" . 2>/dev/null || cp -R \"$template/.\" . || exit 1\n";
    text += "exec srun " + shellQuote(solver).toUtf8() + " -script \"$script\" -nolog\n";
    return text;
}

QStringList arrayArguments(const SlurmOptions &options, const QString &name, int count, int atOnce, QString *error)
{
    // The place is only for the job's name and the options; each task goes to its own folder.
    QStringList arguments = sbatchArguments(options, JobPlace{QString(), name, QStringLiteral(".")}, error);
    if (arguments.isEmpty())
        return arguments;
    arguments.removeIf([](const QString &argument) { return argument.startsWith(QLatin1String("--chdir=")); });
    QString array = QStringLiteral("--array=1-") + QString::number(count);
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
    if (submission_)
        submission_->waitForFinished(SlurmRun::SubmissionGraceMs);
    for (QProcess *process : findChildren<QProcess *>()) {
        process->disconnect();
        process->kill();
        process->waitForFinished(1000);
    }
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
    auto *process = new QProcess(this);
    shell_.setCommand(*process, makeRunFolderCommand(base, name, QStringLiteral("mkdir template")));
    process->setStandardInputFile(QProcess::nullDevice());
    connect(process, &QProcess::finished, this, [this, process] { copyFolderMade(process); });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            copyFolderMade(process);
    });
    process->start();
}

void SlurmArray::copyFolderMade(QProcess *process)
{
    process->deleteLater();
    process->disconnect(this);
    const QByteArray err = process->readAllStandardError();
    if (const std::optional<ClusterShell::Failure> failure = shell_.failureOf(*process, err))
        return emit failed(failure->text);
    const QString folder = QString::fromUtf8(process->readAllStandardOutput().trimmed());
    static const QRegularExpression plain(QStringLiteral("^/[A-Za-z0-9._+/@-]+$"));
    if (process->exitCode() != 0 || !plain.match(folder).hasMatch())
        return emit failed(tr("The sweep's folder could not be made on %1: %2").arg(copyHost_->name(), firstSaid(err)));
    remoteFolder_ = folder;
    copyTemplate();
}

QProcess *SlurmArray::startCopy(const QStringList &sources, const QString &remoteFolder)
{
    auto *copy = new QProcess(this);
    copy->setProgram(copyHost_->scpProgram());
    copy->setArguments(copyHost_->uploadArguments(sources, remoteFolder + QLatin1Char('/')));
    copy->setStandardInputFile(QProcess::nullDevice());
    copy->start();
    return copy;
}

// The template's files, once for every case.
void SlurmArray::copyTemplate()
{
    if (templateSources_.isEmpty())
        return copyCases(nullptr);
    QProcess *copy = startCopy(templateSources_, remoteFolder_ + QStringLiteral("/template"));
    connect(copy, &QProcess::finished, this, [this, copy] { copyCases(copy); });
    connect(copy, &QProcess::errorOccurred, this, [this, copy](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            copyCases(copy);
    });
}

// Of each case, what differs from the template: its script and its record,
// gathered in a folder of their own here and copied in one go.
void SlurmArray::copyCases(QProcess *templateCopy)
{
    if (templateCopy) {
        templateCopy->deleteLater();
        templateCopy->disconnect(this);
        const QString failure = copyHost_->copyFailure(*templateCopy, templateCopy->readAllStandardError(),
                                                       tr("The script's folder could not be copied to %1: %2")
                                                           .arg(copyHost_->name(), QStringLiteral("%1")));
        if (!failure.isEmpty())
            return emit failed(failure);
    }
    staged_ = std::make_unique<QTemporaryDir>();
    QStringList sources;
    for (const QString &script : std::as_const(scripts_)) {
        const QFileInfo info(script);
        const QString name = info.absoluteDir().dirName();
        const QString stage = staged_->filePath(name);
        QDir().mkpath(stage);
        QFile::copy(info.absoluteFilePath(), stage + QLatin1Char('/') + info.fileName());
        QFile::copy(info.absolutePath() + QStringLiteral("/case.json"), stage + QStringLiteral("/case.json"));
        sources << stage;
        const QString folder = remoteFolder_ + QLatin1Char('/') + name;
        taskFolders_ << folder;
        tasks_.push_back({solver_, folder + QLatin1Char('/') + info.fileName(), folder});
    }
    QProcess *copy = startCopy(sources, remoteFolder_);
    connect(copy, &QProcess::finished, this, [this, copy] { copied(copy); });
    connect(copy, &QProcess::errorOccurred, this, [this, copy](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            copied(copy);
    });
}

void SlurmArray::copied(QProcess *process)
{
    process->deleteLater();
    process->disconnect(this);
    staged_.reset();
    const QString failure = copyHost_->copyFailure(
        *process, process->readAllStandardError(),
        tr("The cases could not be copied to %1: %2").arg(copyHost_->name(), QStringLiteral("%1")));
    if (!failure.isEmpty())
        return emit failed(failure);
    submitTasks();
}

void SlurmArray::submitTasks()
{
    if (!shell_.isRemote() && SlurmRun::sbatchPath().isEmpty()) {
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
    submission_ = new QProcess(this);
    shell_.setCommand(*submission_,
                      QStringList{shell_.isRemote() ? QStringLiteral("sbatch") : SlurmRun::sbatchPath()} + arguments);
    connect(submission_, &QProcess::finished, this, &SlurmArray::submissionFinished);
    connect(submission_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            submissionFinished();
    });
    submission_->start();
    submission_->write(arrayScriptText(solver_, tasks_, copyHost_ ? remoteFolder_ + QStringLiteral("/template") : QString()));
    submission_->closeWriteChannel();
}

void SlurmArray::submissionFinished()
{
    QProcess *process = std::exchange(submission_, nullptr);
    if (!process)
        return;
    process->deleteLater();
    const QByteArray answer = process->readAllStandardOutput().trimmed();
    const QByteArray err = process->readAllStandardError().trimmed();
    const QString id = QString::fromLatin1(answer.split(';').first());
    bool number = false;
    id.toULongLong(&number);
    if (const std::optional<ClusterShell::Failure> failure = shell_.failureOf(*process, err))
        return emit failed(failure->text);
    if (process->error() == QProcess::FailedToStart)
        return emit failed(tr("sbatch could not be started."));
    if (process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0 || !number) {
        const QString said = firstSaid(err);
        return emit failed(said.isEmpty() ? tr("sbatch did not submit the job array.") : said);
    }
    jobId_ = id;
    emit submitted();
    watch();
}

void SlurmArray::watch()
{
    poll();
    pollTimer_.start();
}

void SlurmArray::cancel(int task)
{
    if (!jobId_.isEmpty())
        shell_.startDetached({QStringLiteral("scancel"), taskId(task)});
}

void SlurmArray::cancelAll()
{
    if (!jobId_.isEmpty())
        shell_.startDetached({QStringLiteral("scancel"), jobId_});
}

// Every task's state in one question; a task no longer pending is told once.
void SlurmArray::poll()
{
    if (query_ || jobId_.isEmpty())
        return;
    query_ = new QProcess(this);
    shell_.setCommand(*query_, {QStringLiteral("squeue"), QStringLiteral("-h"), QStringLiteral("-r"), QStringLiteral("-t"),
                                QStringLiteral("all"), QStringLiteral("-j"), jobId_, QStringLiteral("-o"), QStringLiteral("%K|%T")});
    query_->setStandardInputFile(QProcess::nullDevice());
    connect(query_, &QProcess::finished, this, &SlurmArray::pollFinished);
    connect(query_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            pollFinished();
    });
    query_->start();
}

void SlurmArray::pollFinished()
{
    QProcess *query = std::exchange(query_, nullptr);
    if (!query)
        return;
    query->deleteLater();
    const QByteArray out = query->readAllStandardOutput();
    const QByteArray err = query->readAllStandardError();
    if (shell_.failureOf(*query, err) || query->error() == QProcess::FailedToStart)
        return; // asked again at the next poll
    QList<int> started;
    const bool known = query->exitStatus() == QProcess::NormalExit && query->exitCode() == 0;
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
    for (int task : started)
        started_.insert(task);
    if (started_.size() >= count_)
        pollTimer_.stop();
    if (!started.isEmpty())
        emit tasksStarted(started);
}
