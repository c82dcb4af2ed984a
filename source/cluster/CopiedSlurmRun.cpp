/*
 * Runs a script on the cluster from a fresh copy of its folder. The steps form a chain, each
 * started by the answer to the one before: prepare() has the host make the run folder,
 * folderMade() records its path, starts following the log and uploads the files, and copied()
 * submits the job. A failure ends the chain with CouldNotStart, and a stop asked for meanwhile is
 * noticed when the next answer arrives. At the other end, finish() holds the run's end back until
 * the log stream has fetched its last bytes.
 */
#include "CopiedSlurmRun.h"

#include "ClusterCommand.h"
#include "LogStream.h"
#include "SessionUpload.h"
#include "SshSession.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {
// scp reads remote paths itself, or through the remote shell with its old
// protocol: run folders are made of characters that mean nothing to either.
bool isPlainPath(const QString &path)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._+/@-]+$"));
    return plain.match(path).hasMatch();
}
} // namespace

QString runFolderName(const QString &scriptName, const QDateTime &time)
{
    QString name;
    // Only ASCII letters, digits, '.', '-' and '_' are kept, so "my case.py" becomes "my_case.py"
    // and the name passes isPlainPath() later.
    for (const QChar c : scriptName)
        name += (c.isLetterOrNumber() && c.unicode() < 128) || c == QLatin1Char('.') || c == QLatin1Char('-')
                        || c == QLatin1Char('_')
                    ? c
                    : QLatin1Char('_');
    // A leading '.' would hide the folder, and a leading '-' could be read as an option.
    while (name.startsWith(QLatin1Char('.')) || name.startsWith(QLatin1Char('-')))
        name.remove(0, 1);
    // Only the script's part is cut, so the time that isRunFolderName() looks for at the end stays
    // whole.
    return name.left(80) + time.toString(QStringLiteral("-yyyyMMdd-HHmmss"));
}

// Without -p, mkdir fails on a name already taken, so two runs started together cannot get the
// same folder. The loop tries name, then name-2 up to name-99, and then gives up with exit code 1.
// The case expands "~" by hand because the shell does not expand it inside an argument. andThen
// runs before pwd -P, so if it fails no path is printed.
QStringList makeRunFolderCommand(const QString &base, const QString &name, const QString &andThen)
{
    // A new folder: a second run in the same second gets "-2", never another's.
    return {QStringLiteral("sh"), QStringLiteral("-c"),
            QStringLiteral("case $1 in '~') d=$HOME ;; '~/'*) d=$HOME/${1#'~/'} ;; *) d=$1 ;; esac; "
                           "mkdir -p -- \"$d\" && cd -- \"$d\" || exit 1; n=$2; i=1; "
                           "until mkdir -- \"$n\"; do i=$((i + 1)); [ $i -le 99 ] || exit 1; n=$2-$i; done; "
                           "cd -- \"$n\" && ")
                + (andThen.isEmpty() ? QString() : andThen + QLatin1String(" && ")) + QLatin1String("pwd -P"),
            QStringLiteral("sh"), base, name};
}

bool isRunFolderName(const QString &name)
{
    // The optional tail is the "-2" to "-99" of a name already taken: "wing.py-20261217-041502-2"
    // matches too. The start is left open, as any script name may come first.
    static const QRegularExpression pattern(QStringLiteral("-\\d{8}-\\d{6}(-\\d{1,2})?$"));
    return pattern.match(name).hasMatch();
}

CopiedSlurmRun::CopiedSlurmRun(const SlurmOptions &options, const SshHost &host, const QString &base,
                               const QString &solver, const QString &script, const JobBook &book, QObject *parent)
    : SlurmRun(options, ClusterShell(host), JobPlace(), script, book, parent)
    , host_(host)
    , base_(base.trimmed().isEmpty() ? QStringLiteral("~/cfd-runs") : base.trimmed())
    , solver_(solver)
{
}

// base_ and solver_ stay empty here: they are read only to place and submit a new job.
CopiedSlurmRun::CopiedSlurmRun(const RememberedJob &job, const SshHost &host, const QString &script,
                               const JobBook &book, QObject *parent)
    : SlurmRun(job, ClusterShell(host), script, book, parent)
    , host_(host)
{
}

QString CopiedSlurmRun::remoteScript() const
{
    // Meaningful only once the status holds the run folder; jobKnown() checks that before it
    // builds the log's path from this.
    return status().runFolder + QLatin1Char('/') + QFileInfo(script()).fileName();
}

// The folder is made and named by the host's shell, which alone knows where
// "~" is; the base and the name are arguments, never part of the command.
void CopiedSlurmRun::prepare()
{
    QString base = base_;
    // "~/runs//" becomes "~/runs", while a lone "/" is kept as the root.
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // "~" is not a plain character, so the part the host will expand is taken off before the
    // check: "~/cfd-runs" is checked as "cfd-runs", and "~" alone as nothing. "~name/runs" keeps
    // its tilde and is refused.
    const QString rest = base.startsWith(QLatin1String("~/")) ? base.mid(2) : base == QLatin1String("~") ? QString() : base;
    if (!rest.isEmpty() && !isPlainPath(rest)) {
        endWith(RunStatus::CouldNotStart,
                tr("The run folder on the cluster must be a plain path (letters, digits, . _ - + / @): %1").arg(base_));
        return;
    }
    const QString name = runFolderName(QFileInfo(script()).fileName(), QDateTime::currentDateTime());
    ClusterCommand *command = startCommand(makeRunFolderCommand(base, name));
    connect(command, &ClusterCommand::finished, this, [this, command] { folderMade(command); });
}

void CopiedSlurmRun::folderMade(ClusterCommand *command)
{
    command->deleteLater();
    const QByteArray err = command->errorOutput();
    if (const std::optional<ClusterCommand::Failure> failure = command->failure()) {
        endWith(RunStatus::CouldNotStart, failure->text);
        return;
    }
    const QString folder = QString::fromUtf8(command->output().trimmed());
    if (!command->succeeded() || folder.isEmpty()) {
        endWith(RunStatus::CouldNotStart, tr("The run folder could not be made on %1: %2")
                                              .arg(host_.name(), firstSaid(err)));
        return;
    }
    // Checked again because the host has now put its own home folder or resolved links into the
    // path.
    if (!isPlainPath(folder)) {
        endWith(RunStatus::CouldNotStart,
                tr("The run folder on the cluster must be a plain path (letters, digits, . _ - + / @): %1").arg(folder));
        return;
    }
    if (status().stopping) {
        endWith(RunStatus::Stopped);
        return;
    }
    // The folder must be in the status before jobKnown() is called, which does nothing while it is
    // empty.
    RunStatus placed = status();
    placed.runFolder = folder;
    setStatus(placed);
    // The log is followed from now on, so that its first line comes back as
    // soon as the job writes it.
    jobKnown();

    // Everything beside the script, but results fetched back from earlier runs.
    QStringList sources;
    const QDir here = QFileInfo(script()).absoluteDir();
    for (const QFileInfo &entry :
         here.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        // Only folders are left out: a plain file whose name ends in such a time is still copied.
        if (!(entry.isDir() && isRunFolderName(entry.fileName())))
            sources << entry.absoluteFilePath();
    }
    auto *upload = new SessionUpload(shell().session(), sources, folder, this);
    connect(upload, &SessionUpload::finished, this, [this, upload](const QString &failure) {
        upload->deleteLater();
        copied(failure);
    });
    upload->start();
}

void CopiedSlurmRun::copied(const QString &failure)
{
    if (!failure.isEmpty()) {
        endWith(RunStatus::CouldNotStart,
                tr("The script's folder could not be copied to %1: %2").arg(host_.name(), failure));
        return;
    }
    // The upload can take long; this is the last point at which a stop is honoured before the job
    // is submitted.
    if (status().stopping) {
        endWith(RunStatus::Stopped);
        return;
    }
    submitTo({solver_, remoteScript(), status().runFolder});
}

void CopiedSlurmRun::jobKnown()
{
    // Can be called more than once: the first call that finds a run folder makes the stream, and
    // later ones leave it alone.
    if (stream_ || status().runFolder.isEmpty())
        return;
    stream_ = new LogStream(host_, remoteScript() + QStringLiteral(".log"), logPath(), this);
    connect(stream_, &LogStream::grew, this, &Run::logGrew);
    stream_->start();
}

// The log's last bytes are here before the run is told over.
void CopiedSlurmRun::finish(const RunStatus &over)
{
    if (!stream_) {
        SlurmRun::finish(over);
        return;
    }
    // The status is captured by value, since the last fetch goes on after this call has returned.
    stream_->finish([this, over] { SlurmRun::finish(over); });
}
