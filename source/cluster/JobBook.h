#pragma once

#include <QMap>
#include <QString>

// The cluster jobs this user started from the manager and that may still be
// queued or running, by script, so that a new session follows them again: a
// file of "id=script" lines. Each script keeps only its newest job (the one a
// new session would follow), and a job is forgotten when it is seen to be
// over, so the file stays as small as the number of scripts with a job under
// way. Windows open at once share it: every change is made under a lock on
// the file as it is then, and a file that cannot be read is never written over.
class JobBook
{
public:
    // Kept at path; nothing is written while path's folder does not exist.
    explicit JobBook(const QString &path);

    // The newest job remembered for script; empty if none.
    QString jobFor(const QString &script) const;
    bool remember(const QString &script, const QString &jobId);
    bool forget(const QString &jobId);

    // Largest file taken as ours.
    static constexpr qint64 MaxBytes = 4 * 1024 * 1024;

private:
    template <typename Change>
    bool change(Change &&change);

    QString path_;
};
