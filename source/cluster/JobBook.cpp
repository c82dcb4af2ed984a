/*
 * Keeps the cluster jobs still under way in a key=value file, with the job as key and its script
 * as value. jobFor() reads the file without the lock; remember() and forget() both go through
 * change(), which locks, reads the file afresh, lets the caller edit the map and writes it back if
 * the edit reports a change. A job's run folder is a second line under the same key plus a suffix,
 * so both lines are removed together.
 */
#include "JobBook.h"

#include "KeyValueFile.h"

#include <QFileInfo>
#include <QLockFile>
#include <QStringList>

namespace {
const QLatin1String FolderSuffix(" folder");

// The key of a job's line: "id" or "id@host".
QString keyOf(const RememberedJob &job)
{
    return job.host.isEmpty() ? job.id : job.id + QLatin1Char('@') + job.host;
}

// Remembered ids are numbers; any other key in the file is not ours.
std::optional<RememberedJob> jobOf(const QString &key)
{
    // Without this, "12@login folder" would pass as job 12 on a host called "login folder".
    if (key.endsWith(FolderSuffix))
        return std::nullopt;
    const qsizetype at = key.indexOf(QLatin1Char('@'));
    RememberedJob job;
    job.id = at < 0 ? key : key.left(at);
    job.host = at < 0 ? QString() : key.mid(at + 1);
    bool number = false;
    job.id.toULongLong(&number);
    // A key such as "123@" is refused rather than taken for a job on this computer.
    if (!number || (at >= 0 && job.host.isEmpty()))
        return std::nullopt;
    return job;
}
} // namespace

JobBook::JobBook(const QString &path)
    : path_(path)
{
}

RememberedJob JobBook::jobFor(const QString &script) const
{
    const std::optional<QMap<QString, QString>> jobs = tryReadKeyValueFile(path_, MaxBytes);
    RememberedJob newest;
    if (!jobs)
        return newest;
    for (auto it = jobs->cbegin(); it != jobs->cend(); ++it) {
        const std::optional<RememberedJob> job = jobOf(it.key());
        // Compared as numbers: as text, "999" would count as newer than "1000".
        if (job && it.value() == script && (!newest.isValid() || job->id.toULongLong() > newest.id.toULongLong()))
            newest = *job;
    }
    if (newest.isValid() && !newest.host.isEmpty())
        newest.runFolder = jobs->value(keyOf(newest) + FolderSuffix);
    return newest;
}

template <typename Change>
bool JobBook::change(Change &&change)
{
    if (!QFileInfo(QFileInfo(path_).absolutePath()).isDir())
        return false;
    QLockFile lock(path_ + QLatin1String(".lock"));
    // A lock held longer than ten seconds may be taken over as stale. The caller's thread waits up
    // to five seconds for it, then the change fails.
    lock.setStaleLockTime(10000);
    if (!lock.tryLock(5000))
        return false;
    std::optional<QMap<QString, QString>> jobs = tryReadKeyValueFile(path_, MaxBytes);
    if (!jobs)
        return false; // there, but not readable as ours: left as it is
    if (!change(*jobs))
        return true;
    return writeKeyValueFile(path_, *jobs);
}

bool JobBook::remember(const QString &script, const RememberedJob &job)
{
    return change([&](QMap<QString, QString> &jobs) {
        // An older job of the same script is never followed again.
        QStringList older;
        // The keys are collected first, because removing one inside this loop would invalidate the
        // iterator.
        for (auto it = jobs.cbegin(); it != jobs.cend(); ++it) {
            if (it.value() == script && jobOf(it.key()))
                older << it.key();
        }
        for (const QString &key : older) {
            jobs.remove(key);
            jobs.remove(key + FolderSuffix);
        }
        jobs.insert(keyOf(job), script);
        if (!job.host.isEmpty() && !job.runFolder.isEmpty())
            jobs.insert(keyOf(job) + FolderSuffix, job.runFolder);
        return true;
    });
}

bool JobBook::forget(const RememberedJob &job)
{
    return change([&](QMap<QString, QString> &jobs) {
        // Added rather than joined with ||, which would skip the second removal once the first had
        // succeeded.
        return (jobs.remove(keyOf(job)) + jobs.remove(keyOf(job) + FolderSuffix)) > 0;
    });
}
