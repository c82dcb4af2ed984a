#pragma once

#include "SlurmRun.h"

#include <QDateTime>

class LogStream;

// The run folder's name for a script, run at a time: the script's name made
// of plain characters, and the time, e.g. "wing_case.py-20261217-041502".
QString runFolderName(const QString &scriptName, const QDateTime &time);
// The command (words for the host's shell) that makes a new folder named
// name under base (a second in the same second gets "-2") and prints its
// absolute path; then runs andThen in it, if given.
QStringList makeRunFolderCommand(const QString &base, const QString &name, const QString &andThen = QString());

// Whether name is such a folder (results fetched back beside the script are,
// and are not copied to the cluster again).
bool isRunFolderName(const QString &name);

// A job over SSH whose script's folder is copied to a new run folder on the
// cluster first (under base, "~/cfd-runs" by default). The job's log is
// streamed back into the script's own log as it grows, so the pane, the plot
// and find work as for any run.
class CopiedSlurmRun : public SlurmRun
{
    Q_OBJECT

public:
    CopiedSlurmRun(const SlurmOptions &options, const SshHost &host, const QString &base, const QString &solver,
                   const QString &script, const JobBook &book, QObject *parent);
    // A job copied earlier, followed again: its log is streamed on from the
    // byte the local log reached.
    CopiedSlurmRun(const RememberedJob &job, const SshHost &host, const QString &script, const JobBook &book,
                   QObject *parent);

    const LogStream *stream() const { return stream_; }

protected:
    void prepare() override;
    void jobKnown() override;
    void finish(const RunStatus &over) override;

private:
    void folderMade(ClusterCommand *command);
    void copied(const QString &failure);
    QString remoteScript() const;

    SshHost host_;
    QString base_;
    QString solver_;
    LogStream *stream_ = nullptr;
};
