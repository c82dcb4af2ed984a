#pragma once

#include "ClusterShell.h"
#include "Run.h"
#include "SlurmRecords.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <vector>

// What a cluster's queue says of one job at a question.
struct QueueAnswer {
    enum Kind {
        Told,       // record is Slurm's word on the job
        Unanswered, // silence says what did not answer; detail, its words
        Forgotten,  // neither the controller nor accounting knows the job
    };
    Kind kind = Told;
    JobRecord record;
    RunStatus::Silence silence = RunStatus::SlurmSilent;
    QString detail;
};

// Every job followed on one cluster (this computer's, or one host's), asked
// about together: one squeue for all of them at each poll, and accounting
// (sacct), once, for those Slurm's controller no longer lists. Twenty jobs
// cost one command, not twenty.
class SlurmQueue : public QObject
{
    Q_OBJECT

public:
    static constexpr int QueryTimeoutMs = 10000;
    // Over SSH, longer than ssh's own connect timeout, so that a host that
    // cannot be reached is told apart from a Slurm that does not answer.
    static constexpr int RemoteQueryTimeoutMs = 25000;

    using Answer = QueueAnswer;
    using Listener = std::function<void(const Answer &answer)>;

    // The queue of shell's cluster, shared by all in this program.
    static SlurmQueue *of(const ClusterShell &shell);
    ~SlurmQueue() override;

    // Follows jobId for follower, which is told after every question until it
    // stops following (or goes); asked about soon.
    void follow(const QString &jobId, QObject *follower, Listener told);
    void unfollow(const QObject *follower);
    // Asks again in a moment (a cancel was sent).
    void askSoon(int ms);

    // The questions asked so far (squeue and sacct), for those who count them.
    int questionsAsked() const { return asked_; }

private:
    struct Follower {
        QString jobId;
        QPointer<QObject> who;
        Listener told;
    };
    explicit SlurmQueue(const ClusterShell &shell, QObject *parent);
    void ask();
    void answered(ClusterCommand *command);
    void queueAnswered(ClusterCommand *command, const QStringList &ids);
    void askAccounting(const QStringList &ids);
    void accountingAnswered(ClusterCommand *command, const QStringList &ids);
    void tell(const QString &jobId, const Answer &answer);
    void tellAll(const QStringList &ids, const Answer &answer);
    std::optional<Answer> unreached(const ClusterCommand *command) const;
    int timeoutMs() const;

    ClusterShell shell_;
    std::vector<Follower> followers_;
    QTimer poll_;
    QTimer soon_;
    ClusterCommand *asking_ = nullptr;
    bool askAgain_ = false;
    int asked_ = 0;
};
