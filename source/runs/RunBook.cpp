/*
 * Turns finished runs into JSON and back, and keeps them in one file that several windows change
 * in turn. A change goes through apply, which takes the lock and calls applyLocked; that reads the
 * file afresh, takes in the changes left beside it, then the ones given, cuts the list to its
 * limit and writes the whole file again. records makes the same merge in memory alone, without
 * lock or write. What is read back passes through fromJson, which bounds sizes and ranges, so a
 * damaged field costs that field and not the book. Newest records stand first, and trimming takes
 * from the end.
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

// Written in UTC, so a book read under another time zone gives the same moment. An invalid time
// becomes an empty string, which timeOf turns back into an invalid time.
QString timeText(const QDateTime &time)
{
    return time.isValid() ? time.toUTC().toString(Qt::ISODateWithMs) : QString();
}

// A missing value, one that is no string, or one over 64 characters gives an invalid time; the
// length is checked first so that no huge text is parsed.
QDateTime timeOf(const QJsonValue &value)
{
    return value.toString().size() <= 64 ? QDateTime::fromString(value.toString(), Qt::ISODateWithMs) : QDateTime();
}

// The keys must match those in fromJson: one renamed here alone reads back as its default, with no
// error. The phase is not written, since fromJson sets every record to Ended.
QJsonObject toJson(const RunRecord &record)
{
    const RunStatus &status = record.status;
    // The outcome goes out as its enum number, so reordering RunStatus::Outcome would change what
    // existing books say. The outline is binary once compressed, hence the base64.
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

// A field of a record as read: a hand-edited or damaged book may hold
// megabytes where a word belongs.
QString field(const QJsonObject &object, const char *key, qsizetype most)
{
    // Text over the limit is dropped whole, not cut: a shortened path or id would name something
    // else.
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() && value.toString().size() <= most ? value.toString() : QString();
}

// A message is cut short rather than lost; it ends in an ellipsis then.
QString message(const QJsonObject &object, qsizetype most)
{
    const QString text = object.value(QStringLiteral("message")).toString();
    // The ellipsis counts towards the limit: with most at 4096, a longer text keeps 4095
    // characters and the ellipsis.
    return text.size() <= most ? text : text.left(most - 1) + QChar(0x2026);
}

// These limits count QString characters, not bytes.
constexpr qsizetype MostPath = 32 * 1024;
constexpr qsizetype MostWord = 256;
constexpr qsizetype MostMessage = 4 * 1024;

// Has no failure of its own: what is missing or of the wrong type takes a default, and the caller
// drops the record if isValid then finds no id or script.
RunRecord fromJson(const QJsonObject &object)
{
    RunRecord record;
    record.id = field(object, "id", MostWord);
    record.script = field(object, "script", MostPath);
    record.local = object.value(QStringLiteral("local")).toBool(true);
    RunStatus &status = record.status;
    status.phase = RunStatus::Ended;
    const int outcome = object.value(QStringLiteral("outcome")).toInt();
    // The range is checked before the cast, so a number the enum does not know, or NoOutcome,
    // becomes EndedOtherwise. An outcome added after Forgotten needs this bound moved, or it would
    // be lost on reading.
    status.outcome = outcome > RunStatus::NoOutcome && outcome <= RunStatus::Forgotten ? RunStatus::Outcome(outcome)
                                                                                      : RunStatus::EndedOtherwise;
    status.exitCode = object.value(QStringLiteral("exitCode")).toInt();
    status.signal = object.value(QStringLiteral("signal")).toInt();
    status.message = message(object, MostMessage);
    status.jobId = field(object, "jobId", MostWord);
    status.host = field(object, "host", MostWord);
    status.runFolder = field(object, "runFolder", MostPath);
    status.started = timeOf(object.value(QStringLiteral("started")));
    status.ended = timeOf(object.value(QStringLiteral("ended")));
    record.verdict = field(object, "verdict", MostWord);
    // Seven characters are just enough for #rrggbb.
    record.verdictColour = field(object, "verdictColour", 7);
    record.iteration = object.value(QStringLiteral("iteration")).toDouble(-1);
    record.slowest = object.value(QStringLiteral("slowest")).toDouble(-1);
    // A size that is missing reads as -1, and logFate then leaves the size out of its comparison.
    record.logSize = qint64(object.value(QStringLiteral("logSize")).toDouble(-1));
    record.logModified = timeOf(object.value(QStringLiteral("logModified")));
    // qCompress puts the size it unpacks to first: an outline far larger than
    // the book ever keeps is not unpacked (a file of a few MB could ask for GBs).
    const QByteArray packed = QByteArray::fromBase64(object.value(QStringLiteral("outline")).toString().toLatin1());
    // The size is big-endian: the bytes 00 00 5D C0 give 24000. Each goes through uchar first,
    // since a signed char above 7F would spread its sign bit over the higher bytes. Fewer than
    // four bytes count as size 0, and the outline stays empty.
    const quint32 unpacked = packed.size() >= 4 ? (quint32(uchar(packed[0])) << 24) | (quint32(uchar(packed[1])) << 16)
                                                      | (quint32(uchar(packed[2])) << 8) | quint32(uchar(packed[3]))
                                                : 0;
    // The bound is 16 times 24 KiB, or 393216 bytes. Beyond it the record is still kept, only
    // without its outline.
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
    if (!info.exists())
        return records;
    QFile file;
    // The size is checked before readAll, so no more than MaxBytes is expected in memory. A folder
    // of that name or a file that does not open also gives nullopt, which applyLocked takes as a
    // reason not to write.
    if (!info.isFile() || info.size() > RunBook::MaxBytes || !openPlainFile(file, path, QIODevice::ReadOnly))
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    for (const QJsonValue &value : document.object().value(QStringLiteral("runs")).toArray()) {
        RunRecord record = fromJson(value.toObject());
        // A record without id or script is passed over and does not count towards MaxRecords.
        if (record.isValid())
            records << record;
        if (records.size() == RunBook::MaxRecords)
            break;
    }
    return records;
}

// Changes a window could not make are left beside the book, a file of them each.
QJsonArray changesToJson(const std::deque<RunBook::Change> &changes)
{
    // The order is kept, since a removal after an addition of the same id means something else
    // than before it.
    QJsonArray array;
    for (const RunBook::Change &change : changes) {
        if (change.record.isValid())
            array.append(QJsonObject{{QStringLiteral("add"), toJson(change.record)}});
        else
            array.append(QJsonObject{{QStringLiteral("remove"), change.removedId}});
    }
    return array;
}

// A file that is too large, does not open or does not parse gives no changes rather than an error.
std::deque<RunBook::Change> changesFromFile(const QString &path)
{
    std::deque<RunBook::Change> changes;
    QFile file;
    if (QFileInfo(path).size() > RunBook::MaxBytes || !openPlainFile(file, path, QIODevice::ReadOnly))
        return changes;
    for (const QJsonValue &value : QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("changes")).toArray()) {
        const QJsonObject object = value.toObject();
        // An entry with both keys counts as an addition. One that yields neither a valid record
        // nor an id is dropped.
        RunBook::Change change;
        if (object.contains(QStringLiteral("add")))
            change.record = fromJson(object.value(QStringLiteral("add")).toObject());
        else
            change.removedId = field(object, "remove", MostWord);
        if (change.record.isValid() || !change.removedId.isEmpty())
            changes.push_back(change);
    }
    return changes;
}

// A record as the book keeps it: its outline thinned to fit.
RunRecord kept(const RunRecord &record)
{
    // Tries 400 points a quantity, then 200, 100, 50 and 25 until the outline fits in 24 KiB; if
    // even 25 are too many, the outline goes and the rest of the record stays. Each try thins the
    // full outline again, not the last result, so the points stay evenly spaced.
    RunRecord kept = record;
    kept.outline = thinOutline(record.outline, 400);
    for (int points = 200; kept.outline.size() > RunBook::MaxOutlineBytes && points >= 25; points /= 2)
        kept.outline = thinOutline(record.outline, points);
    if (kept.outline.size() > RunBook::MaxOutlineBytes)
        kept.outline.clear();
    return kept;
}

// Applies a change; whether the records changed.
bool make(QList<RunRecord> &records, const RunBook::Change &change)
{
    // A change without a valid record is a removal; false for an id not found lets applyLocked
    // skip a needless write.
    if (!change.record.isValid())
        return records.removeIf([&](const RunRecord &each) { return each.id == change.removedId; }) > 0;
    // The old record of the same id goes first, so making an addition twice leaves one record, at
    // the front. A waiting file taken in a second time therefore adds no duplicates.
    records.removeIf([&](const RunRecord &each) { return each.id == change.record.id; });
    records.prepend(kept(change.record));
    return true;
}
} // namespace

// Judges by size and time alone, without reading the log. A size or time that was not recorded is
// left out of the comparison.
LogFate logFate(const RunRecord &record)
{
    const QFileInfo log(record.script + QLatin1String(".log"));
    if (!log.isFile())
        return LogFate::Gone;
    if (record.logSize >= 0 && log.size() != record.logSize)
        return LogFate::Rewritten;
    // msecsTo is negative when the file is newer than the record: changed 3 s later gives -3000,
    // which is Rewritten, while 1.5 s later gives -1500 and stays within the slack.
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
        // As the next change will make them: what a window left beside is read as in.
        const QDir beside = QFileInfo(path_).dir();
        for (const QString &left : leftBeside())
            for (const Change &change : changesFromFile(beside.filePath(left)))
                make(*records, change);
        // Additions left beside can push the list over its limit; the oldest are at the end.
        while (records->size() > MaxRecords)
            records->removeLast();
    }
    return records;
}

// In name order, which is the order they were left in, as newId begins with the milliseconds of
// the clock. Hidden files are asked for too, as the names begin with the book's own, which may
// start with a dot.
QStringList RunBook::leftBeside() const
{
    const QFileInfo book(path_);
    return book.dir().entryList({book.fileName() + QLatin1String(".waiting-*")}, QDir::Files | QDir::Hidden, QDir::Name);
}

QString RunBook::lockPath() const
{
    return path_ + QLatin1String(".lock");
}

// Mind the sense of the result: nullopt means the lock is held, a value says why it is not.
std::optional<RunBook::Outcome> RunBook::lock(QLockFile &lock, int waitMs) const
{
    // Its folder is made in the manager's settings folder, never the settings folder itself.
    const QFileInfo folder(QFileInfo(path_).absolutePath());
    if (!folder.isDir() && !QFileInfo(folder.absolutePath()).isDir())
        return Outcome::NoFolder;
    if (!folder.isDir() && !QDir().mkdir(folder.absoluteFilePath()))
        return Outcome::NotWritten;
    // A lock file older than ten seconds may be taken over by another window, so work done under
    // the lock must stay well below that.
    lock.setStaleLockTime(10000);
    // LockFailedError means that another holder has it, which is worth a quick retry; other
    // errors, such as a folder that cannot be written, count as NotWritten.
    if (!lock.tryLock(waitMs))
        return lock.error() == QLockFile::LockFailedError ? Outcome::Busy : Outcome::NotWritten;
    return std::nullopt;
}

RunBook::Outcome RunBook::apply(const std::deque<Change> &changes, int lockWaitMs)
{
    // Held until this function returns, so the reading, merging and writing in applyLocked are one
    // step to other windows.
    QLockFile held(lockPath());
    if (const std::optional<Outcome> failed = lock(held, lockWaitMs))
        return *failed;
    return applyLocked(changes);
}

// The caller must hold the lock. The file is read again here, since another window may have
// written it since this one last looked.
RunBook::Outcome RunBook::applyLocked(const std::deque<Change> &changes)
{
    std::optional<QList<RunRecord>> records = readRecords(path_);
    if (!records)
        return Outcome::Unreadable; // there, but not readable as ours: left as it is
    bool changed = false;
    const QDir beside = QFileInfo(path_).dir();
    QStringList taken;
    // What was left beside is older than the changes given now, so it goes in first and a newer
    // change to the same id wins.
    for (const QString &left : leftBeside()) {
        // make stands before the || on purpose: the other way round, the first change made would
        // short-circuit the rest away.
        for (const Change &change : changesFromFile(beside.filePath(left)))
            changed = make(*records, change) || changed;
        taken << beside.filePath(left);
    }
    for (const Change &change : changes)
        changed = make(*records, change) || changed;
    // With nothing changed the file is left alone, and that counts as success. Waiting files that
    // changed nothing still lead on to the write and their removal.
    if (!changed && taken.isEmpty())
        return Outcome::Written;
    while (records->size() > MaxRecords)
        records->removeLast();
    QJsonArray runs;
    for (const RunRecord &record : *records)
        runs.append(toJson(record));
    if (!writeWholeFile(path_, QJsonDocument(QJsonObject{{QStringLiteral("runs"), runs}}).toJson(QJsonDocument::Compact)))
        return Outcome::NotWritten;
    // Only after the book is written: had the write failed, these files would still hold their
    // changes for the next apply.
    for (const QString &left : taken)
        QFile::remove(left);
    return Outcome::Written;
}

// Needs no lock, as each call writes a file under a new name. The name must keep the pattern
// leftBeside looks for.
bool RunBook::leaveBeside(const std::deque<Change> &changes)
{
    const QString left = path_ + QLatin1String(".waiting-") + newId(QDateTime::currentDateTime());
    return writeWholeFile(left, QJsonDocument(QJsonObject{{QStringLiteral("changes"), changesToJson(changes)}})
                                    .toJson(QJsonDocument::Compact));
}

// May block its caller for up to five seconds. An invalid record is turned away first, because
// make would take it for a removal.
bool RunBook::add(const RunRecord &record)
{
    if (!record.isValid())
        return false;
    return apply({Change{record, QString()}}, 5000) == Outcome::Written;
}

// True also when no record has this id, since the book is then as asked.
bool RunBook::remove(const QString &id)
{
    return apply({Change{RunRecord(), id}}, 5000) == Outcome::Written;
}

// Milliseconds since 1970, a dash and a random number in base 36: a start at 1700000000000 with
// the number 35 gives "1700000000000-z". The random part tells apart runs started in the same
// millisecond.
QString RunBook::newId(const QDateTime &started)
{
    return QString::number(started.toMSecsSinceEpoch()) + QLatin1Char('-')
           + QString::number(QRandomGenerator::global()->generate(), 36);
}

// The book has a folder to itself, which lock makes when it is first needed.
QString runBookPath()
{
    return settingsDirectory() + QDir::separator() + QLatin1String(".scriptmonitor-runs") + QDir::separator()
           + QLatin1String("runs.json");
}

PastRun::PastRun(const RunRecord &record, QObject *parent)
    : Run(record.script, parent)
    , record_(record)
{
    // Set once here, as start and stop do nothing for a past run.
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
    // A group's name is the row up to and including its last quote. Rows without a quote have an
    // empty name and form one group.
    const auto nameOf = [](const QByteArray &row) { return row.left(row.lastIndexOf('"') + 1); };
    for (qsizetype i = 1; i < rows.size(); ++i)
        if (!rows[i].isEmpty())
            ++counts[nameOf(rows[i])];
    QByteArray thin = rows.first() + '\n';
    QMap<QByteArray, int> seen;
    for (qsizetype i = 1; i < rows.size(); ++i) {
        // A newline at the end of the outline leaves an empty last row.
        if (rows[i].isEmpty())
            continue;
        const QByteArray name = nameOf(rows[i]);
        const int count = counts.value(name);
        const int at = seen[name]++;
        // Rounded up: 1000 rows at 400 points give (1000 + 399) / 400 = 3, so rows 0, 3, 6 up to
        // 999 stay, 334 of them. A group smaller than points has step 1 and stays whole.
        const int step = std::max(1, (count + points - 1) / std::max(1, points));
        // The last row stays whatever the step, so the thinned outline still ends on the latest
        // value.
        if (at % step == 0 || at == count - 1)
            thin += rows[i] + '\n';
    }
    return thin;
}
