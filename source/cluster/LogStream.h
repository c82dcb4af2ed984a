#pragma once

#include "SshHost.h"

#include <QFile>
#include <QObject>
#include <QTimer>

#include <functional>

class QProcess;

// A log on the cluster followed into a local file as it grows, over one
// long-lived connection (tail -c +N -F on the host). A connection that drops
// is made again from the byte the local file had reached: nothing is written
// twice, nothing is skipped. The local file is only appended to; a byte
// counts as arrived once it is written there.
class LogStream : public QObject
{
    Q_OBJECT

public:
    static constexpr int FirstRetryMs = 500;
    static constexpr int LongestRetryMs = 8000;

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

public:
    int connections() const { return connections_; }

private:
    bool openLocal();
    void allDone();
    void connectOnce();
    void readArrived();
    void connectionEnded();
    void retryLater();

    SshHost host_;
    QString remoteLog_;
    QFile local_;
    qint64 offset_ = 0;
    QProcess *process_ = nullptr;
    QTimer retry_;
    int retryMs_ = FirstRetryMs;
    int connections_ = 0;
    bool following_ = false;
    bool processFollows_ = false; // the connection under way is a tail -F
    int finalTries_ = 0;
    std::function<void()> done_;
};
