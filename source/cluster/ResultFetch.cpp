#include "ResultFetch.h"

#include "ClusterCommand.h"
#include "ClusterShell.h"
#include "SshSession.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>

ResultFetch::ResultFetch(const SshHost &host, const QString &remoteFolder, const QString &localParent,
                         QObject *parent)
    : QObject(parent)
    , host_(host)
    , remoteFolder_(remoteFolder)
    , localParent_(localParent)
{
    measure_.setInterval(250);
    connect(&measure_, &QTimer::timeout, this, &ResultFetch::measure);
}

ResultFetch::~ResultFetch()
{
    if (process_) {
        process_->disconnect(this);
        process_->kill();
        process_->waitForFinished(1000);
    }
}

QString ResultFetch::target() const
{
    return QDir(localParent_).filePath(remoteFolder_.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty));
}

void ResultFetch::start()
{
    // Bytes in the files, as they will arrive (du -b, GNU's), asked through
    // the session, which also makes the connection the copy then shares.
    ClusterShell(host_).wake();
    ClusterCommand *size = SshSession::of(host_)->run(
        {QStringLiteral("du"), QStringLiteral("-s"), QStringLiteral("-b"), QStringLiteral("--"), remoteFolder_},
        QByteArray(), 60000, this);
    connect(size, &ClusterCommand::finished, this, [this, size] { sized(size); });
    emit progress(0, 0);
}

void ResultFetch::sized(ClusterCommand *size)
{
    size->deleteLater();
    if (const std::optional<ClusterCommand::Failure> failure = size->failure()) {
        end(false, failure->text);
        return;
    }
    total_ = size->output().split('\t').first().trimmed().toLongLong();
    process_ = new QProcess(this);
    process_->setProgram(host_.scpProgram());
    process_->setArguments(host_.downloadArguments(remoteFolder_, localParent_));
    process_->setStandardInputFile(QProcess::nullDevice());
    connect(process_, &QProcess::finished, this, &ResultFetch::copied);
    connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            copied();
    });
    process_->start();
    measure_.start();
}

void ResultFetch::measure()
{
    qint64 arrived = 0;
    QDirIterator files(target(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext())
        arrived += files.nextFileInfo().size();
    emit progress(std::min(arrived, total_), total_);
}

void ResultFetch::copied()
{
    measure_.stop();
    QProcess *process = std::exchange(process_, nullptr);
    if (!process)
        return;
    process->deleteLater();
    const QString failure = host_.copyFailure(*process, process->readAllStandardError(),
                                              tr("The results could not be fetched: %1"));
    if (!failure.isEmpty()) {
        end(false, failure);
    } else {
        emit progress(total_, total_);
        end(true, QString());
    }
}

void ResultFetch::end(bool ok, const QString &message)
{
    emit finished(ok, message);
}
