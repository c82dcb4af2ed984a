#include "JobBook.h"

#include "KeyValueFile.h"

#include <QFileInfo>
#include <QLockFile>

namespace {
// Remembered ids are numbers; anything else in the file is not ours.
bool isJobId(const QString &text)
{
    bool number = false;
    text.toULongLong(&number);
    return number;
}
} // namespace

JobBook::JobBook(const QString &path)
    : path_(path)
{
}

QString JobBook::jobFor(const QString &script) const
{
    const std::optional<QMap<QString, QString>> jobs = tryReadKeyValueFile(path_, MaxBytes);
    QString newest;
    if (!jobs)
        return newest;
    for (auto it = jobs->cbegin(); it != jobs->cend(); ++it) {
        if (isJobId(it.key()) && it.value() == script
            && (newest.isEmpty() || it.key().toULongLong() > newest.toULongLong()))
            newest = it.key();
    }
    return newest;
}

template <typename Change>
bool JobBook::change(Change &&change)
{
    if (!QFileInfo(QFileInfo(path_).absolutePath()).isDir())
        return false;
    QLockFile lock(path_ + QLatin1String(".lock"));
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

bool JobBook::remember(const QString &script, const QString &jobId)
{
    return change([&](QMap<QString, QString> &jobs) {
        for (auto it = jobs.begin(); it != jobs.end();) {
            if (it.value() == script)
                it = jobs.erase(it); // an older job of the same script is never followed again
            else
                ++it;
        }
        jobs.insert(jobId, script);
        return true;
    });
}

bool JobBook::forget(const QString &jobId)
{
    return change([&](QMap<QString, QString> &jobs) { return jobs.remove(jobId) > 0; });
}
