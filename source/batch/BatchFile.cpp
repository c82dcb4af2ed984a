/*
 * Keeps a sweep's record as compact JSON beside its case folders, with a lock file next to it.
 * take gets the lock and write does nothing without it, while read needs none, so a window can
 * show a sweep that another one runs. Cases are written through CaseWriter, which must give the
 * same keys and bytes as caseObject; read takes the same keys back and works out the template's
 * path from where the file lies.
 */
#include "BatchFile.h"

#include "CaseFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace {
// JSON has no NaN or infinity: both are written as null, which numberFrom reads back as NaN.
QJsonValue number(double value)
{
    return std::isfinite(value) ? QJsonValue(value) : QJsonValue();
}

// A missing key is no number either and reads as NaN, the figure's "not known".
double numberFrom(const QJsonValue &value)
{
    return value.isDouble() ? value.toDouble() : std::numeric_limits<double>::quiet_NaN();
}
} // namespace

BatchFile::BatchFile(const QString &path) : path_(path) {}

// Defined here because the header only declares QLockFile, and the unique_ptr needs the whole type
// to delete it; deleting it releases the lock.
BatchFile::~BatchFile() = default;

// The name goes down to the second, so a second sweep made within the same second gets "-2" before
// ".json", the next one "-3".
QString BatchFile::newPath(const QString &templateScript, const QDateTime &created)
{
    const QString folder = CaseFolder::sweepFolderOf(templateScript);
    QDir().mkpath(folder);
    const QString stem = folder + created.toString(QStringLiteral("/'sweep'-yyyyMMdd-HHmmss"));
    QString path = stem + QLatin1String(".json");
    for (int i = 2; QFileInfo::exists(path); ++i)
        path = stem + QLatin1Char('-') + QString::number(i) + QLatin1String(".json");
    return path;
}

QStringList BatchFile::filesOf(const QString &templateScript)
{
    const QDir folder(CaseFolder::sweepFolderOf(templateScript));
    QStringList files;
    // The time in the name runs from year to second, so reversed name order puts later times first
    // without opening a file.
    const QStringList names = folder.entryList({QStringLiteral("sweep-*.json")}, QDir::Files, QDir::Name | QDir::Reversed);
    for (const QString &name : names)
        files << folder.filePath(name);
    return files;
}

bool BatchFile::take()
{
    // Asking again while holding the lock is fine: rerun takes it, and so does the start it calls.
    if (lock_)
        return true;
    auto lock = std::make_unique<QLockFile>(path_ + QLatin1String(".lock"));
    lock->setStaleLockTime(0); // stale only when its process is gone
    // With a wait of 0 the lock is tried without holding up the window.
    if (!lock->tryLock(0)) {
        // Only a lock held by another counts as run elsewhere; another error, such as a folder
        // that cannot be written to, returns false with elsewhere_ off.
        elsewhere_ = lock->error() == QLockFile::LockFailedError;
        return false;
    }
    lock_ = std::move(lock);
    elsewhere_ = false;
    return true;
}

namespace {
// The keys must match those read looks up. QJsonObject keeps its keys sorted, so name, state and
// values come out in that order whatever the order here, and CaseWriter cuts the text accordingly.
QJsonObject caseObject(const BatchCase &one)
{
    QJsonArray monitors;
    for (const CaseResult::Monitor &m : one.result.monitors)
        monitors.append(QJsonObject{{QStringLiteral("name"), m.name},
                                    {QStringLiteral("mean"), number(m.mean)},
                                    {QStringLiteral("spread"), number(m.spread)}});
    return QJsonObject{
        {QStringLiteral("name"), one.values.name},
        {QStringLiteral("values"), QJsonArray::fromStringList(one.values.values)},
        {QStringLiteral("state"), caseStateWord(one.state)},
        {QStringLiteral("job"), one.jobId},
        {QStringLiteral("host"), one.host},
        {QStringLiteral("runFolder"), one.runFolder},
        {QStringLiteral("ending"), one.result.ending},
        {QStringLiteral("verdict"), one.result.verdict},
        {QStringLiteral("iterations"), number(one.result.iterations)},
        {QStringLiteral("slowest"), number(one.result.slowest)},
        {QStringLiteral("monitors"), monitors},
    };
}

// Text JSON writes as it is, between quotes.
bool isPlain(const QString &text)
{
    // Only printable ASCII passes, for which toLatin1 gives the same bytes as the UTF-8 Qt writes.
    // An empty text passes too.
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return c.unicode() >= 0x20 && c.unicode() < 0x7f && c != QLatin1Char('"') && c != QLatin1Char('\\');
    });
}

// Thousands of cases not yet run differ only in their name, values and
// state: those are put between the bytes Qt writes for such a case, the
// rest written by Qt as before, so that the file is the same to the byte.
class CaseWriter
{
public:
    CaseWriter()
    {
        // A default case has no job, host, folder or figures, so its text is the one shared by
        // cases not yet run.
        BatchCase shape;
        const QByteArray text = QJsonDocument(caseObject(shape)).toJson(QJsonDocument::Compact);
        const QByteArray name = "\"name\":\"", state = "\"state\":\"", values = "\"values\":[";
        // The name is empty, so its closing quote follows at once. If not found, indexOf's -1 plus
        // the 8 bytes of the key gives 7, which is less than 8 and caught below.
        const qsizetype atName = text.indexOf(name + '"') + name.size();
        const qsizetype atState = text.indexOf(state, atName);
        const qsizetype atValues = text.indexOf(values, atState);
        if (atName < name.size() || atState < 0 || atValues < 0)
            return;
        const QByteArray stateWord = caseStateWord(shape.state).toLatin1();
        // The cuts hold only if the state's word stands right after its key and the values are an
        // empty array. Otherwise parts_ stays empty and append has Qt write each case.
        if (text.mid(atState + state.size(), stateWord.size() + 1) != stateWord + '"'
            || text.mid(atValues + values.size(), 1) != "]")
            return;
        // The second piece starts with the name's closing quote and ends with the state's opening
        // one; the third runs from the state's closing quote to the values' opening bracket, and
        // the last starts with the closing bracket.
        parts_ = {text.left(atName), text.mid(atName, atState + state.size() - atName),
                  text.mid(atState + state.size() + stateWord.size(), atValues + values.size() - atState - state.size() - stateWord.size()),
                  text.mid(atValues + values.size())};
    }

    void append(const BatchCase &one, QByteArray *out) const
    {
        const QString state = caseStateWord(one.state);
        // Each field other than name, state and values must be as in the default case, since the
        // pieces carry that case's text for it. A field added to caseObject needs a test here too,
        // or its value would be lost from the file.
        const bool fresh = !parts_.empty() && one.jobId.isEmpty() && one.host.isEmpty() && one.runFolder.isEmpty()
                           && one.result.ending.isEmpty() && one.result.verdict.isEmpty()
                           && !std::isfinite(one.result.iterations) && !std::isfinite(one.result.slowest)
                           && one.result.monitors.empty() && isPlain(one.values.name) && isPlain(state)
                           && std::all_of(one.values.values.begin(), one.values.values.end(), isPlain);
        if (!fresh) {
            *out += QJsonDocument(caseObject(one)).toJson(QJsonDocument::Compact);
            return;
        }
        *out += parts_[0];
        *out += one.values.name.toLatin1();
        *out += parts_[1];
        *out += state.toLatin1();
        *out += parts_[2];
        // Values of 0.1 and 20 become "0.1","20"; without values the array stays empty.
        for (qsizetype i = 0; i < one.values.values.size(); ++i) {
            if (i > 0)
                *out += ',';
            *out += '"';
            *out += one.values.values[i].toLatin1();
            *out += '"';
        }
        *out += parts_[3];
    }

private:
    std::vector<QByteArray> parts_; // before the name, the name to the state, the state to the values, after
};
} // namespace

void BatchFile::write(const SweepRecord &record) const
{
    if (!lock_)
        return; // the window that runs it writes it
    const QJsonObject batch{{QStringLiteral("template"), record.templateScript},
                            {QStringLiteral("parameters"), QJsonArray::fromStringList(record.parameters)},
                            {QStringLiteral("created"), record.created.toString(Qt::ISODate)},
                            {QStringLiteral("atOnce"), record.atOnce},
                            {QStringLiteral("cases"), QJsonArray()}};
    QByteArray text = QJsonDocument(batch).toJson(QJsonDocument::Compact);
    // The cases go into their empty array; the key's quotes are the first unescaped ones to spell it.
    const QByteArray empty = "\"cases\":[]";
    const qsizetype at = text.indexOf(empty);
    if (at < 0)
        return;
    QByteArray cases;
    // 200 bytes a case is only a first size to save regrowing; longer cases still fit.
    cases.reserve(qsizetype(record.cases.size()) * 200);
    // Built at the first write and kept, so the default case is taken apart once.
    static const CaseWriter writer;
    for (std::size_t i = 0; i < record.cases.size(); ++i) {
        if (i > 0)
            cases += ',';
        writer.append(record.cases[i], &cases);
    }
    // The searched text is 10 bytes long, so the cases go in at its start plus 9, between the two
    // brackets.
    text.insert(at + empty.size() - 1, cases);
    QSaveFile out(path_);
    // Without commit, QSaveFile drops what it wrote and the earlier file stays.
    if (out.open(QIODevice::WriteOnly) && out.write(text) == text.size())
        out.commit();
}

// Adds to the record's lists, so it wants a fresh record; after a false answer the template's path
// may already be set.
bool BatchFile::read(SweepRecord *record) const
{
    QFile in(path_);
    if (!in.open(QIODevice::ReadOnly) || in.size() > 64 * 1024 * 1024)
        return false;
    // Text that is not JSON gives an empty object, which has no template name and is turned down
    // below.
    const QJsonObject batch = QJsonDocument::fromJson(in.readAll()).object();
    // The cases are the ones beside this file, wherever it was made: a study
    // folder copied elsewhere runs its own copies, and a file naming another
    // folder's template runs nothing there.
    const QString named = QFileInfo(batch.value(QStringLiteral("template")).toString()).fileName();
    const QDir sweepFolder = QFileInfo(path_).absoluteDir();
    // For a file in /study/a.cases the template is /study/ plus the name kept, and sweepFolderOf
    // must lead from there back to /study/a.cases.
    record->templateScript = QFileInfo(sweepFolder.absolutePath()).absolutePath() + QLatin1Char('/') + named;
    if (named.isEmpty() || CaseFolder::sweepFolderOf(record->templateScript) != sweepFolder.absolutePath())
        return false;
    for (const QJsonValue &name : batch.value(QStringLiteral("parameters")).toArray())
        record->parameters << name.toString();
    record->created = QDateTime::fromString(batch.value(QStringLiteral("created")).toString(), Qt::ISODate);
    // At least 1, as with 0 no case would be started here.
    record->atOnce = std::max(1, batch.value(QStringLiteral("atOnce")).toInt(1));
    for (const QJsonValue &value : batch.value(QStringLiteral("cases")).toArray()) {
        const QJsonObject c = value.toObject();
        BatchCase one;
        one.values.name = c.value(QStringLiteral("name")).toString();
        for (const QJsonValue &v : c.value(QStringLiteral("values")).toArray())
            one.values.values << v.toString();
        // A case read as going has no run yet; SweepBatch::resume finds its job again or ends it.
        one.state = caseStateFromWord(c.value(QStringLiteral("state")).toString());
        one.jobId = c.value(QStringLiteral("job")).toString();
        one.host = c.value(QStringLiteral("host")).toString();
        one.runFolder = c.value(QStringLiteral("runFolder")).toString();
        one.result.ending = c.value(QStringLiteral("ending")).toString();
        one.result.verdict = c.value(QStringLiteral("verdict")).toString();
        one.result.iterations = numberFrom(c.value(QStringLiteral("iterations")));
        one.result.slowest = numberFrom(c.value(QStringLiteral("slowest")));
        for (const QJsonValue &m : c.value(QStringLiteral("monitors")).toArray()) {
            const QJsonObject monitor = m.toObject();
            one.result.monitors.push_back({monitor.value(QStringLiteral("name")).toString(),
                                           numberFrom(monitor.value(QStringLiteral("mean"))),
                                           numberFrom(monitor.value(QStringLiteral("spread")))});
        }
        // The name becomes part of a path in SweepBatch::scriptOf; the test for a leading dot also
        // rules out "..".
        if (one.values.name.isEmpty() || one.values.name.contains(QLatin1Char('/'))
            || one.values.name.contains(QLatin1Char('\\')) || one.values.name.startsWith(QLatin1Char('.')))
            continue; // never a folder outside the sweep's
        record->cases.push_back(one);
    }
    return true;
}
