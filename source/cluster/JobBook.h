#pragma once

#include <QMap>
#include <QString>

// A job as the book remembers it: its id, the host it was submitted through
// (empty: Slurm on this computer), and the folder on the cluster it runs in
// when the script was copied there (empty: it runs where the script is).
struct RememberedJob
{
    QString id;
    QString host;
    QString runFolder;

    bool isValid() const { return !id.isEmpty(); }
    bool operator==(const RememberedJob &other) const
    {
        return id == other.id && host == other.host && runFolder == other.runFolder;
    }
};

// The cluster jobs this user started from the manager and that may still be
// queued or running, by script, so that a new session follows them again.
// A file of lines:
//
//   id=script                 a job of Slurm on this computer
//   id@host=script            a job submitted over SSH to host
//   id@host folder=path       the run folder of that job, when it has one
//
// Each script keeps only its newest job (the one a new session would
// follow), and a job is forgotten when it is seen to be over, so the file
// stays as small as the number of scripts with a job under way. Windows open
// at once share it: every change is made under a lock on the file as it is
// then, and a file that cannot be read is never written over.
class JobBook
{
public:
    // Kept at path; nothing is written while path's folder does not exist.
    explicit JobBook(const QString &path);

    // The newest job remembered for script; not valid if none.
    RememberedJob jobFor(const QString &script) const;
    bool remember(const QString &script, const RememberedJob &job);
    bool forget(const RememberedJob &job);

    // Largest file taken as ours.
    static constexpr qint64 MaxBytes = 4 * 1024 * 1024;

private:
    template <typename Change>
    bool change(Change &&change);

    QString path_;
};
