#include "SessionUpload.h"

#include "SshSession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
// A word for the session's shell.
QString word(const QString &text)
{
    return sessionCommandLine({text});
}
} // namespace

SessionUpload::SessionUpload(SshSession *session, const QStringList &localPaths, const QString &remoteFolder,
                             QObject *parent)
    : QObject(parent)
    , session_(session)
    , remoteFolder_(remoteFolder)
    , localPaths_(localPaths)
{
}

// Folders before what is in them; links followed, as scp -r does; what is
// neither a file nor a folder (a pipe, a device) is left out.
void SessionUpload::gather(const QString &local, const QString &remote)
{
    const QFileInfo info(local);
    if (info.isDir()) {
        entries_.push_back({QString(), remote, 0, false});
        const QDir folder(local);
        for (const QFileInfo &entry :
             folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name))
            gather(entry.filePath(), remote + QLatin1Char('/') + entry.fileName());
    } else if (info.isFile()) {
        entries_.push_back({info.absoluteFilePath(), remote, info.size(), info.isExecutable()});
    } else if (!info.exists() && problem_.isEmpty() && !info.isSymLink()) {
        problem_ = tr("%1 is not there any more.").arg(QDir::toNativeSeparators(local));
    }
}

void SessionUpload::start()
{
    for (const QString &path : std::as_const(localPaths_))
        gather(path, QFileInfo(path).fileName());
    if (!problem_.isEmpty()) {
        QMetaObject::invokeMethod(this, [this] { emit finished(problem_); }, Qt::QueuedConnection);
        return;
    }
    sendNext();
}

// One command: into the remote folder, then folders made and files written
// in order, each step only after the one before succeeded.
void SessionUpload::sendNext()
{
    if (next_ >= entries_.size()) {
        emit finished(QString());
        return;
    }
    QString line = QStringLiteral("cd -- ") + word(remoteFolder_);
    QByteArray input;
    // Counted in the bytes the host reads (a name in CJK takes three a character).
    qsizetype lineBytes = line.toUtf8().size();
    const auto add = [&line, &lineBytes](const QString &more) {
        line += more;
        lineBytes += more.toUtf8().size();
    };
    while (next_ < entries_.size() && lineBytes < LinePerCommand && input.size() < InputPerCommand) {
        const Entry &entry = entries_[next_];
        if (entry.local.isEmpty()) {
            add(QStringLiteral(" && mkdir -p -- ") + word(entry.remote));
            ++next_;
            continue;
        }
        QFile file(entry.local);
        if (!file.open(QIODevice::ReadOnly)) {
            emit finished(tr("%1 could not be read: %2").arg(QDir::toNativeSeparators(entry.local), file.errorString()));
            return;
        }
        file.seek(offset_);
        const QByteArray bytes = file.read(std::min(entry.size - offset_, InputPerCommand - input.size()));
        if (bytes.size() < std::min(entry.size - offset_, InputPerCommand - input.size())) {
            emit finished(tr("%1 changed while it was copied.").arg(QDir::toNativeSeparators(entry.local)));
            return;
        }
        // head -c reads exactly its count from the input, so each file takes its own bytes.
        add(QStringLiteral(" && head -c %1 %2 ").arg(bytes.size()).arg(offset_ == 0 ? QStringLiteral(">") : QStringLiteral(">>"))
            + word(entry.remote));
        input += bytes;
        offset_ += bytes.size();
        if (offset_ < entry.size)
            break; // the rest in the next command
        if (entry.executable)
            add(QStringLiteral(" && chmod +x -- ") + word(entry.remote));
        offset_ = 0;
        ++next_;
    }
    ClusterCommand *command = session_->runLine(line, input, 0, this);
    connect(command, &ClusterCommand::finished, this, [this, command] { answered(command); });
}

void SessionUpload::answered(ClusterCommand *command)
{
    command->deleteLater();
    if (const std::optional<ClusterCommand::Failure> failure = command->failure()) {
        emit finished(failure->text);
        return;
    }
    if (!command->succeeded()) {
        emit finished(firstSaid(command->errorOutput()));
        return;
    }
    sendNext();
}
