#pragma once

#include "SshHost.h"

#include <QFile>
#include <QObject>

#include <vector>

class ClusterCommand;
class SshSession;

// A run folder on the cluster copied back into a local folder through the
// host's session, with its progress: what the folder holds is listed first
// (folders, files and their sizes), then the files come, several small ones
// to a command and a large one over several, each checked to be as large as
// listed. Links on the host are not followed; a name that would lead out of
// the local folder stops the fetch.
class ResultFetch : public QObject
{
    Q_OBJECT

public:
    // The most asked for in one command.
    static constexpr qint64 BytesPerCommand = 16 * 1024 * 1024;
    static constexpr int NamesPerCommand = 200;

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
    struct Entry {
        QString path; // relative to the folder, '/' between its names
        qint64 size = 0;
        bool folder = false;
        bool executable = false;
    };
    void listed(ClusterCommand *command);
    void fetchNext();
    void arrived(ClusterCommand *command, std::size_t first, std::size_t last, qint64 offset);
    bool write(const Entry &entry, const QByteArray &bytes, qint64 offset);
    void end(bool ok, const QString &message);

    SshHost host_;
    SshSession *session_;
    QString remoteFolder_;
    QString localParent_;
    std::vector<Entry> entries_;
    std::size_t next_ = 0; // the entry to fetch next
    qint64 offset_ = 0;    // how far into it
    qint64 total_ = 0;
    qint64 done_ = 0;
    bool ended_ = false;
};

// Whether a name listed by the host stays inside the folder it is fetched
// into: relative, no "." or ".." among its parts, nothing a file system here
// reads otherwise (a drive, a stream, a backslash).
bool staysInside(const QString &relativePath);
