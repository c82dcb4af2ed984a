#pragma once

#include "ClusterCommand.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <vector>

class SshSession;

// Local files and folders copied into a folder on the host through the host's
// session: folders made, each file's bytes sent on the input of a command
// that writes exactly that many into it, its mode kept executable where it is
// here. Many files go in one command, and a large one over several, so that
// neither a command nor its input outgrows what the session takes at once.
class SessionUpload : public QObject
{
    Q_OBJECT

public:
    // The most sent in one command: its input, and its command line in bytes.
    static constexpr qint64 InputPerCommand = 16 * 1024 * 1024;
    static constexpr int LinePerCommand = 60 * 1024;

    SessionUpload(SshSession *session, const QStringList &localPaths, const QString &remoteFolder, QObject *parent);

    void start();

signals:
    // Once; failure says why, empty when everything arrived.
    void finished(const QString &failure);

private:
    struct Entry {
        QString local;   // empty for a folder
        QString remote;  // relative to the remote folder
        qint64 size = 0;
        bool executable = false;
    };
    void gather(const QString &local, const QString &remote);
    void sendNext();
    void answered(ClusterCommand *command);

    SshSession *session_;
    QString remoteFolder_;
    QStringList localPaths_;
    std::vector<Entry> entries_;
    std::size_t next_ = 0;   // the entry to send next
    qint64 offset_ = 0;      // how far into it
    QString problem_;
};
