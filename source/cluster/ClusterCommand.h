#pragma once

#include "SshHost.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <optional>

// One command sent to where Slurm is, and its answer once it has come: its
// exit code and what it wrote, or why it never ran. The same whether it ran
// here or over the host's session; finished() comes once, never from inside
// the call that started it.
class ClusterCommand : public QObject
{
    Q_OBJECT

public:
    enum class End {
        Pending,
        Ran,        // exitCode() and the outputs are the command's own
        TimedOut,   // it ran, and did not answer in time
        NotStarted, // here: the program could not be started
        NotReached, // over SSH: the host was not reached, or the link went; failure() says why
    };
    struct Failure {
        SshReach reach;
        QString text;
    };

    bool isFinished() const { return end_ != End::Pending; }
    End end() const { return end_; }
    // Ran and said 0.
    bool succeeded() const { return end_ == End::Ran && exitCode_ == 0; }
    int exitCode() const { return exitCode_; }
    const QByteArray &output() const { return output_; }
    const QByteArray &errorOutput() const { return errorOutput_; }
    // Why a command over SSH never reached the host.
    std::optional<Failure> failure() const { return failure_; }

    // Waits for the answer, keeping the answer's own way of arriving (no
    // event loop); false when it did not come within ms.
    virtual bool waitForFinished(int ms) = 0;

signals:
    void finished();

protected:
    explicit ClusterCommand(QObject *parent)
        : QObject(parent)
    {
    }
    void conclude(End end, int exitCode, QByteArray output, QByteArray errorOutput,
                  std::optional<Failure> failure = std::nullopt);

private:
    End end_ = End::Pending;
    int exitCode_ = -1;
    QByteArray output_;
    QByteArray errorOutput_;
    std::optional<Failure> failure_;
};
