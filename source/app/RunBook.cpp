/*
 * Keeps finished runs in a JSON file and tells from a record whether the log on disk is still the
 * one that run left. Reading goes through readRecords, which separates an absent file (an empty
 * list) from one it will not take (nullopt). Additions and removals both pass through
 * RunBook::change, which reads the file again under a lock, lets a lambda edit the list, then
 * sorts, trims and writes the whole of it. Outlines are thinned before they are added and
 * compressed when written.
 */
#include "RunBook.h"

#include "EditorSettings.h"
#include "KeyValueFile.h"
#include "platform/plainfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QMap>
#include <QRandomGenerator>

#include <optional>

namespace {
// A log written again after its run ended: a second or two of slack for a
// file system that stamps late, and for the solver's last write.
constexpr qint64 ModifiedSlackMs = 2000;

// Stored in UTC, so a change of time zone does not move it; an invalid time becomes an empty
// string, which timeOf turns back into an invalid time.
QString timeText(const QDateTime &time)
{
    return time.isValid() ? time.toUTC().toString(Qt::ISODateWithMs) : QString();
}

QDateTime timeOf(const QJsonValue &value)
{
    return QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
}

// The keys must match those fromJson reads. The phase is left out because fromJson sets it to
// Ended for each record.
QJsonObject toJson(const RunRecord &record)
{
    const RunStatus &status = record.status;
    QJsonObject object{
        {QStringLiteral("id"), record.id},
        {QStringLiteral("script"), record.script},
        {QStringLiteral("local"), record.local},
        {QStringLiteral("outcome"), int(status.outcome)},
        {QStringLiteral("exitCode"), status.exitCode},
        {QStringLiteral("signal"), status.signal},
        {QStringLiteral("message"), status.message},
        {QStringLiteral("jobId"), status.jobId},
        {QStringLiteral("host"), status.host},
        {QStringLiteral("runFolder"), status.runFolder},
        {QStringLiteral("started"), timeText(status.started)},
        {QStringLiteral("ended"), timeText(status.ended)},
        {QStringLiteral("verdict"), record.verdict},
        {QStringLiteral("verdictColour"), record.verdictColour},
        {QStringLiteral("iteration"), record.iteration},
        {QStringLiteral("slowest"), record.slowest},
        {QStringLiteral("logSize"), double(record.logSize)},
        {QStringLiteral("logModified"), timeText(record.logModified)},
        {QStringLiteral("outline"), QString::fromLatin1(qCompress(record.outline).toBase64())},
    };
    return object;
}

// Missing keys fall back to defaults rather than failing; without an id or a script the record
// comes out invalid, and readRecords drops it.
RunRecord fromJson(const QJsonObject &object)
{
    RunRecord record;
    record.id = object.value(QStringLiteral("id")).toString();
    record.script = object.value(QStringLiteral("script")).toString();
    record.local = object.value(QStringLiteral("local")).toBool(true);
    RunStatus &status = record.status;
    status.phase = RunStatus::Ended;
    const int outcome = object.value(QStringLiteral("outcome")).toInt();
    // The outcome is stored as a plain number, so it is cast only when it lies in the enum's
    // range; anything else becomes EndedOtherwise. Reordering the enum would change what books
    // already written say.
    status.outcome = outcome > RunStatus::NoOutcome && outcome <= RunStatus::Forgotten ? RunStatus::Outcome(outcome)
                                                                                      : RunStatus::EndedOtherwise;
    status.exitCode = object.value(QStringLiteral("exitCode")).toInt();
    status.signal = object.value(QStringLiteral("signal")).toInt();
    status.message = object.value(QStringLiteral("message")).toString();
    status.jobId = object.value(QStringLiteral("jobId")).toString();
    status.host = object.value(QStringLiteral("host")).toString();
    status.runFolder = object.value(QStringLiteral("runFolder")).toString();
    status.started = timeOf(object.value(QStringLiteral("started")));
    status.ended = timeOf(object.value(QStringLiteral("ended")));
    record.verdict = object.value(QStringLiteral("verdict")).toString();
    record.verdictColour = object.value(QStringLiteral("verdictColour")).toString();
    record.iteration = object.value(QStringLiteral("iteration")).toDouble(-1);
    record.slowest = object.value(QStringLiteral("slowest")).toDouble(-1);
    // JSON numbers are doubles, exact for sizes up to 2^53 bytes. A missing size reads as -1,
    // which makes logFate skip its size check.
    record.logSize = qint64(object.value(QStringLiteral("logSize")).toDouble(-1));
    record.logModified = timeOf(object.value(QStringLiteral("logModified")));
    // qCompress puts the size it unpacks to first: an outline far larger than
    // the book ever keeps is not unpacked (a file of a few MB could ask for GBs).
    const QByteArray packed = QByteArray::fromBase64(object.value(QStringLiteral("outline")).toString().toLatin1());
    // The four bytes are big-endian: 0, 0, 96, 0 give 96 * 256 = 24576. The uchar casts keep bytes
    // above 127 from turning negative, and data shorter than four bytes counts as 0 and is not
    // unpacked.
    const quint32 unpacked = packed.size() >= 4 ? (quint32(uchar(packed[0])) << 24) | (quint32(uchar(packed[1])) << 16)
                                                      | (quint32(uchar(packed[2])) << 8) | quint32(uchar(packed[3]))
                                                : 0;
    // The bound is 16 * 24 KiB = 393216 bytes. Beyond it only the outline stays empty; the rest of
    // the record is still used.
    if (unpacked > 0 && unpacked <= quint32(16 * RunBook::MaxOutlineBytes))
        record.outline = qUncompress(packed);
    return record;
}

// Nothing when the file is there but is not ours to read whole; no records
// when it is not there.
std::optional<QList<RunRecord>> readRecords(const QString &path)
{
    QList<RunRecord> records;
    const QFileInfo info(path);
    // An absent file is an empty book, not a failure; otherwise the first change could never
    // create it.
    if (!info.exists())
        return records;
    QFile file;
    // The size is checked before readAll, so a huge file is never loaded into memory.
    if (!info.isFile() || info.size() > RunBook::MaxBytes || !openPlainFile(file, path, QIODevice::ReadOnly))
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    for (const QJsonValue &value : document.object().value(QStringLiteral("runs")).toArray()) {
        RunRecord record = fromJson(value.toObject());
        if (record.isValid())
            records << record;
    }
    return records;
}
} // namespace

LogFate logFate(const RunRecord &record)
{
    const QFileInfo log(record.script + QLatin1String(".log"));
    if (!log.isFile())
        return LogFate::Gone;
    if (record.logSize >= 0 && log.size() != record.logSize)
        return LogFate::Rewritten;
    // msecsTo is negative when the log is newer than the record: 3 s newer gives -3000 and counts
    // as rewritten, 1.5 s newer gives -1500 and passes. A log older than the record passes too.
    if (record.logModified.isValid() && log.lastModified().msecsTo(record.logModified) < -ModifiedSlackMs)
        return LogFate::Rewritten;
    return LogFate::Intact;
}

RunBook::RunBook(const QString &path)
    : path_(path)
{
}

std::optional<QList<RunRecord>> RunBook::records() const
{
    std::optional<QList<RunRecord>> records = readRecords(path_);
    if (records) {
        // Newest first, and no more than the book keeps, whoever wrote the file.
        std::stable_sort(records->begin(), records->end(), [](const RunRecord &a, const RunRecord &b) {
            return a.status.started > b.status.started;
        });
        while (records->size() > MaxRecords)
            records->removeLast();
    }
    return records;
}

// The lambda returns whether it altered the list. False means there is nothing to write, which
// still counts as success; change itself returns false only when the folder, lock, read or write
// fails.
template <typename Change>
bool RunBook::change(Change &&change)
{
    // Its folder is made in the manager's settings folder, never the settings folder itself.
    const QFileInfo folder(QFileInfo(path_).absolutePath());
    // mkdir makes a single level, so the parent folder has to exist already.
    if (!folder.isDir() && (!QFileInfo(folder.absolutePath()).isDir() || !QDir().mkdir(folder.absoluteFilePath())))
        return false;
    QLockFile lock(path_ + QLatin1String(".lock"));
    // A lock more than 10 s old may be taken over as stale, so a crashed window does not block the
    // book for good; a live one is waited for up to 5 s.
    lock.setStaleLockTime(10000);
    if (!lock.tryLock(5000))
        return false;
    // Read only once the lock is held: a list read earlier could miss what another window has just
    // added, and writing it back would lose that.
    std::optional<QList<RunRecord>> records = readRecords(path_);
    if (!records)
        return false; // there, but not readable as ours: left as it is
    if (!change(*records))
        return true;
    std::stable_sort(records->begin(), records->end(), [](const RunRecord &a, const RunRecord &b) {
        return a.status.started > b.status.started;
    });
    while (records->size() > MaxRecords)
        records->removeLast();
    QJsonArray runs;
    for (const RunRecord &record : *records)
        runs.append(toJson(record));
    // The lock is released when it goes out of scope, after the file has been written.
    return writeWholeFile(path_, QJsonDocument(QJsonObject{{QStringLiteral("runs"), runs}}).toJson(QJsonDocument::Compact));
}

bool RunBook::add(const RunRecord &record)
{
    if (!record.isValid())
        return false;
    RunRecord kept = record;
    // Tries 400 points a quantity, then 200, 100, 50 and 25, each time from the full outline,
    // until it fits in MaxOutlineBytes.
    kept.outline = thinOutline(record.outline, 400);
    for (int points = 200; kept.outline.size() > MaxOutlineBytes && points >= 25; points /= 2)
        kept.outline = thinOutline(record.outline, points);
    // Still too large at 25 points: the run is kept without an outline rather than not at all.
    if (kept.outline.size() > MaxOutlineBytes)
        kept.outline.clear();
    return change([&](QList<RunRecord> &records) {
        // Adding a record whose id is already there replaces it.
        records.removeIf([&](const RunRecord &each) { return each.id == kept.id; });
        records.prepend(kept);
        return true;
    });
}

// An id that is not in the book leaves the file untouched and returns true.
bool RunBook::remove(const QString &id)
{
    return change([&](QList<RunRecord> &records) {
        return records.removeIf([&](const RunRecord &each) { return each.id == id; }) > 0;
    });
}

// Milliseconds since the epoch, a dash and a random 32-bit number in base 36, so that runs started
// in the same millisecond still get different ids in practice.
QString RunBook::newId(const QDateTime &started)
{
    return QString::number(started.toMSecsSinceEpoch()) + QLatin1Char('-')
           + QString::number(QRandomGenerator::global()->generate(), 36);
}

QString runBookPath()
{
    return settingsDirectory() + QDir::separator() + QLatin1String(".scriptmonitor-runs") + QDir::separator()
           + QLatin1String("runs.json");
}

PastRun::PastRun(const RunRecord &record, QObject *parent)
    : Run(record.script, parent)
    , record_(record)
{
    setStatus(record.status);
}

QByteArray thinOutline(const QByteArray &outline, int points)
{
    // Rows are grouped by quantity; count each group, then keep every n-th
    // row of it and its last.
    const QList<QByteArray> rows = outline.split('\n');
    if (rows.isEmpty())
        return outline;
    QMap<QByteArray, int> counts;
    // A row's group is its text up to and including the last quote; a row without quotes falls
    // into a group with an empty name.
    const auto nameOf = [](const QByteArray &row) { return row.left(row.lastIndexOf('"') + 1); };
    for (qsizetype i = 1; i < rows.size(); ++i)
        if (!rows[i].isEmpty())
            ++counts[nameOf(rows[i])];
    // The first row is kept as it is and never counted in a group.
    QByteArray thin = rows.first() + '\n';
    QMap<QByteArray, int> seen;
    for (qsizetype i = 1; i < rows.size(); ++i) {
        if (rows[i].isEmpty())
            continue;
        const QByteArray name = nameOf(rows[i]);
        const int count = counts.value(name);
        const int at = seen[name]++;
        // Division rounded up: 1000 rows at 300 points give (1000 + 299) / 300 = 4, so rows 0, 4,
        // ... 996 stay, and row 999 as the last. The inner max avoids dividing by zero.
        const int step = std::max(1, (count + points - 1) / std::max(1, points));
        if (at % step == 0 || at == count - 1)
            thin += rows[i] + '\n';
    }
    return thin;
}
