#pragma once

// A private way for our askpass helper to reach this program with ssh's
// questions, from any ssh this program started, a jump host's among them:
// on Unix a FIFO in a folder only the user can enter; the helper makes a FIFO
// of its own there for the answer. On Windows a named pipe of a random name
// that only the user can open, from this computer only; the answer comes back
// on the helper's own connection. The bytes go through the kernel, never a
// file. Where none can be made, the helper goes through ssh's own standard
// streams instead (see SshSession), which a jump host's ssh does not share.

#include <QByteArray>
#include <QObject>
#include <QString>

class AskChannel : public QObject
{
    Q_OBJECT

public:
    // This program's channel, made on first use; null where there is none.
    static AskChannel *instance();

    // For the helper's environment (CFD_ASKPASS_CHANNEL).
    virtual QString address() const = 0;
    // Answers the helper waiting at replyTo with one line; nothing happens
    // when it waits no more.
    virtual void reply(const QString &replyTo, const QByteArray &line) = 0;

signals:
    // host is what the helper's ssh was started for (CFD_ASKPASS_HOST);
    // question, ssh's words; hint, SSH_ASKPASS_PROMPT.
    void asked(const QString &host, const QByteArray &question, const QString &hint, const QString &replyTo);

protected:
    using QObject::QObject;
};
