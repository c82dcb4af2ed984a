#pragma once

#include "SshHost.h"

#include <QFile>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

class ClusterCommand;
class SshSession;

// A log on the cluster followed into a local file as it grows, through the
// host's session: what the log holds past the byte reached is asked for
// every moment, as tail -F would print it (a log not written yet is waited
// for; one that shrank was started again, and is read from its start). A
// session that drops is made again, and the log taken up from the byte it
// had reached: nothing is written twice, nothing is skipped. The local file
// is only appended to; a byte counts as arrived once it is written there.
class LogStream : public QObject
{
    Q_OBJECT

public:
    // Asked again this soon after news, and after none.
    static constexpr int BusyIntervalMs = 250;
    static constexpr int QuietIntervalMs = 500;
    // A log not written yet is looked for this often in the first seconds
    // (its first line soon after the job starts), then less, then once a
    // second for a job that waits in the queue.
    static constexpr int EagerIntervalMs = 100;
    static constexpr int WaitingIntervalMs = 1000;
    // The most taken in one answer.
    static constexpr qint64 LargestRead = 4 * 1024 * 1024;

    LogStream(const SshHost &host, const QString &remoteLog, const QString &localLog, QObject *parent);
    ~LogStream() override;

    // Follows from the local file's end.
    void start();
    // Stops following, fetches what is left once, and then calls done (also
    // when the host cannot be reached after a few tries: the user can fetch
    // the run folder).
    void finish(std::function<void()> done);

    qint64 arrived() const { return offset_; }

signals:
    // More of the log is in the local file.
    void grew();

private:
    bool openLocal();
    void allDone();
    void ask();
    void answered();
    void askLater(int ms);
    int missingIntervalMs() const;

    SshSession *session_;
    QString remoteLog_;
    QFile local_;
    qint64 offset_ = 0; // the byte of the log reached
    ClusterCommand *question_ = nullptr;
    QTimer next_;
    QElapsedTimer since_; // started following
    bool following_ = false;
    bool askOnceMore_ = false; // finish() came while a question was under way
    int finalTries_ = 0;
    std::function<void()> done_;
};
