#pragma once

#include "SshHost.h"

#include <QObject>
#include <QTimer>

class ClusterCommand;
class QProcess;

// A run folder on the cluster copied back into a local folder with scp,
// with its progress: the folder's size is asked first, and the bytes
// arrived are counted as they land.
class ResultFetch : public QObject
{
    Q_OBJECT

public:
    ResultFetch(const SshHost &host, const QString &remoteFolder, const QString &localParent, QObject *parent);
    ~ResultFetch() override;

    void start();
    // Where the results land: the run folder's name in the local folder.
    QString target() const;

signals:
    // total is 0 while unknown.
    void progress(qint64 arrived, qint64 total);
    // Once; on failure, message says why.
    void finished(bool ok, const QString &message);

private:
    void sized(ClusterCommand *size);
    void copied();
    void measure();
    void end(bool ok, const QString &message);

    SshHost host_;
    QString remoteFolder_;
    QString localParent_;
    QProcess *process_ = nullptr;
    qint64 total_ = 0;
    QTimer measure_;
};
