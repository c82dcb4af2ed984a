/*
 * Copies a template script's folder once per planned case, adds the filled script and a JSON
 * record, and works out the paths from template to case and back. scan() lists what to copy and
 * which case folders exist; work() then calls makeCase() for one case after another until one
 * fails or cancel_ is set. Both run on thread_, which start() joins before using it again. The
 * scan's lists have no lock and are to be read after measured(); outcome_ changes while the work
 * runs and sits behind mutex_. Signals go through queued calls, so they are emitted on the
 * object's own thread.
 */
#include "CaseFolders.h"

#include "platform/filelink.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {
bool writeWhole(const QString &path, const QByteArray &bytes, QString *why)
{
    QFile file(path);
    // QFile buffers its writes, so a full disk may show only at the flush here or at the close
    // below; both are checked.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush()) {
        *why = file.errorString();
        return false;
    }
    file.close();
    if (file.error() != QFileDevice::NoError) {
        *why = file.errorString();
        return false;
    }
    return true;
}

// A run's folder fetched from a cluster: the script's name and the time it was made.
bool isFetchedRunFolder(const QString &name)
{
    // Matches at the end of the name: eight digits, six digits and an optional counter, so
    // "wing-12345678-123456-2" is a run's folder and "wing-1234" is not.
    static const QRegularExpression fetched(QStringLiteral("-\\d{8}-\\d{6}(-\\d+)?$"));
    return fetched.match(name).hasMatch();
}
} // namespace

namespace CaseFolder {
QString sweepFolderOf(const QString &templateScript)
{
    // completeBaseName() drops only the last suffix: /w/run.v2.py gives /w/run.v2.cases.
    const QFileInfo info(templateScript);
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QLatin1String(".cases");
}

QString folderOf(const QString &templateScript, const QString &caseName)
{
    return sweepFolderOf(templateScript) + QLatin1Char('/') + caseName;
}

QString scriptOf(const QString &templateScript, const QString &caseName)
{
    return folderOf(templateScript, caseName) + QLatin1Char('/') + QFileInfo(templateScript).fileName();
}

QStringList templateSources(const QString &templateScript)
{
    const QFileInfo script(templateScript);
    QStringList sources;
    const QFileInfoList entries = script.absoluteDir().entryInfoList(
        QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    // These are the rules scan() applies to the top level of the folder. Change them in both
    // places, or what is copied once for every case no longer matches what a case made here holds.
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        if (entry.isDir()) {
            if (entry.isSymLink() || name.endsWith(QLatin1String(".cases")) || isFetchedRunFolder(name)
                || QFileInfo::exists(entry.absoluteFilePath() + QLatin1Char('/') + QLatin1String(RecordName)))
                continue;
        } else if (!entry.isFile() || name == script.fileName() || name == script.fileName() + QLatin1String(".log")) {
            continue;
        }
        sources << entry.absoluteFilePath();
    }
    return sources;
}

QString caseNameOf(const QString &script)
{
    const QStringList parts = QDir::fromNativeSeparators(script).split(QLatin1Char('/'));
    // Counted from the end: /w/run.cases/a_1/run.py has run.cases third from last, so the name is
    // a_1. The disk is not looked at, so this also works for paths that do not exist here.
    if (parts.size() < 3 || !parts[parts.size() - 3].endsWith(QLatin1String(".cases")))
        return QString();
    return parts[parts.size() - 2];
}

QString templateOf(const QString &caseScript)
{
    const QFileInfo script(caseScript);
    const QDir caseDir = script.absoluteDir();
    if (!QFileInfo::exists(caseDir.filePath(QLatin1String(RecordName))))
        return QString();
    QDir sweepDir = caseDir;
    if (!sweepDir.cdUp() || !sweepDir.dirName().endsWith(QLatin1String(".cases")))
        return QString();
    const QString candidate = QFileInfo(sweepDir.absolutePath()).absolutePath() + QLatin1Char('/') + script.fileName();
    // Checks the guess by going forward again. From /w/run.cases/a_1/run.py the candidate
    // /w/run.py leads back to /w/run.cases and is returned; another script in that folder,
    // other.py, would lead to /w/other.cases and gives an empty string. Whether the candidate
    // still exists is not tested.
    return sweepFolderOf(candidate) == sweepDir.absolutePath() ? candidate : QString();
}
} // namespace CaseFolder

CaseFolders::CaseFolders(const QString &templateScript, const SweepPlan &plan, QObject *parent)
    : QObject(parent), templateScript_(QFileInfo(templateScript).absoluteFilePath()),
      templateFolder_(QFileInfo(templateScript).absolutePath()), plan_(plan)
{
    // The script is read once, here, so an edit made to it later does not reach the cases of this
    // object.
    QFile file(templateScript_);
    if (file.open(QIODevice::ReadOnly))
        template_ = SweepTemplate(file.readAll());
}

void CaseFolders::measure()
{
    // A thread that has ended stays joinable until it is joined, so a second call does nothing and
    // brings no second measured(). The order of the tests matters too: measured_ is looked at only
    // when no thread could be writing it.
    if (thread_.joinable() || measured_)
        return;
    thread_ = std::thread([this] {
        scan();
        QMetaObject::invokeMethod(this, [this] { emit measured(); }, Qt::QueuedConnection);
    });
}

CaseFolders::~CaseFolders()
{
    // The flag comes first, or the join would wait for the whole sweep. The join itself must
    // happen before the members go, since the thread uses them, and destroying a joinable
    // std::thread ends the program.
    cancel_ = true;
    if (thread_.joinable())
        thread_.join();
}

void CaseFolders::scan()
{
    const QString scriptName = QFileInfo(templateScript_).fileName();
    const QString sweepFolder = CaseFolder::sweepFolderOf(templateScript_);
    // Depth first, by hand, so that a folder left out is never entered.
    QStringList pending{QString()};
    while (!pending.isEmpty()) {
        const QString relative = pending.takeLast();
        const QDir dir(relative.isEmpty() ? templateFolder_ : templateFolder_ + QLatin1Char('/') + relative);
        const QFileInfoList entries =
            dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
        bool any = false;
        for (const QFileInfo &entry : entries) {
            // Leaves measured_ false, so lists that are only partly filled never count as a
            // finished scan.
            if (cancel_)
                return;
            const QString name = entry.fileName();
            const QString path = relative.isEmpty() ? name : relative + QLatin1Char('/') + name;
            if (entry.isDir()) {
                if (entry.isSymLink() || entry.absoluteFilePath() == sweepFolder || name.endsWith(QLatin1String(".cases"))
                    || isFetchedRunFolder(name) || QFileInfo::exists(entry.absoluteFilePath() + QLatin1Char('/') + QLatin1String(CaseFolder::RecordName)))
                    continue;
                pending << path;
                any = true;
                continue;
            }
            if (!entry.isFile())
                continue; // FIFOs, sockets, devices: nothing a case can be given a copy of
            any = true;
            // Only at the top level: a file of the same name in a subfolder is ordinary data and
            // is copied.
            if (relative.isEmpty() && (name == scriptName || name == scriptName + QLatin1String(".log")))
                continue;
            files_.push_back({path, entry.size()});
        }
        // Folders with files come into being as the files are copied; this one has to be made by
        // name. A folder holding nothing but skipped entries counts as empty too.
        if (!any && !relative.isEmpty())
            folders_ << relative;
    }
    for (const SweepCase &one : plan_.cases) {
        if (QFileInfo::exists(CaseFolder::folderOf(templateScript_, one.name)))
            existing_ << one.name;
    }
    measured_ = true;
}

QStringList CaseFolders::existing() const
{
    return existing_;
}

CaseFolders::Size CaseFolders::templateSize() const
{
    Size size;
    size.files = int(files_.size());
    // The same limit as in makeCase(): a file of exactly 33554432 bytes already counts as linked.
    for (const File &file : files_)
        (file.size >= LinkFrom ? size.linked : size.copied) += file.size;
    return size;
}

void CaseFolders::start(bool replaceExisting)
{
    // Assigning to a std::thread that is still joinable would end the program. The caller waits
    // here until a running scan is done.
    if (thread_.joinable())
        thread_.join(); // measured by now, or nearly
    // cancel_ is never set back to false, so after cancel() a start makes no cases and goes on to
    // finished().
    thread_ = std::thread([this, replaceExisting] {
        if (!measured_)
            scan();
        work(replaceExisting);
    });
}

void CaseFolders::cancel()
{
    cancel_ = true;
}

CaseFolders::Outcome CaseFolders::outcome() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return outcome_;
}

// At most one progress report waits in the window's queue at a time.
void CaseFolders::reportProgress(int made)
{
    // exchange() returns the old value: true means a report is already queued and this one is
    // dropped. The queued report reads written_ when it runs, so its bytes are current, but its
    // case count is the one from when it was queued. The last report can therefore lag behind; the
    // full list is in outcome().
    if (progressPending_.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this, made] {
            // Cleared before the signal, so that the thread can queue the next report while slots
            // are still running.
            progressPending_ = false;
            emit progress(made, int(plan_.cases.size()), written_);
        },
        Qt::QueuedConnection);
}

void CaseFolders::work(bool replace)
{
    // The result is not needed here: if this folder cannot be made, makeCase() fails on its own
    // mkpath and reports it.
    QDir().mkpath(CaseFolder::sweepFolderOf(templateScript_));
    int made = 0;
    for (const SweepCase &one : plan_.cases) {
        // A stop between two cases sets cancelled and leaves problem empty; a stop inside a case
        // comes back from makeCase() as a problem, with cancelled set as well.
        if (cancel_) {
            std::lock_guard<std::mutex> lock(mutex_);
            outcome_.cancelled = true;
            break;
        }
        QString problem;
        if (!makeCase(one, replace, &problem)) {
            std::lock_guard<std::mutex> lock(mutex_);
            outcome_.problem = problem;
            outcome_.cancelled = cancel_;
            break;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            outcome_.made << one.name;
        }
        reportProgress(++made);
    }
    QMetaObject::invokeMethod(this, [this] { emit finished(); }, Qt::QueuedConnection);
}

bool CaseFolders::makeCase(const SweepCase &one, bool replace, QString *problem)
{
    const QString folder = CaseFolder::folderOf(templateScript_, one.name);
    // Must be asked before mkpath below, because fail() removes the folder only if this call made
    // it. A folder that was there before is left in place with what it holds.
    const bool existed = QFileInfo::exists(folder);
    if (existed && !replace) {
        *problem = tr("The folder %1 exists already.").arg(QDir::toNativeSeparators(folder));
        return false;
    }
    auto fail = [&](const QString &why) {
        *problem = tr("Case %1: %2").arg(one.name, why);
        if (!existed)
            QDir(folder).removeRecursively();
        return false;
    };
    if (!QDir().mkpath(folder))
        return fail(tr("its folder could not be made."));
    for (const QString &empty : std::as_const(folders_))
        QDir().mkpath(folder + QLatin1Char('/') + empty);
    for (const File &file : files_) {
        if (cancel_)
            return fail(tr("stopped."));
        const QString to = folder + QLatin1Char('/') + file.relative;
        // When replacing, files already in the case folder stay as they are and only missing ones
        // are brought in; the script and the record below are written again regardless.
        if (existed && QFileInfo::exists(to))
            continue;
        QDir().mkpath(QFileInfo(to).absolutePath());
        const QString from = templateFolder_ + QLatin1Char('/') + file.relative;
        // A failed link is no error: the file falls through to the copy. Linked bytes go to
        // bytesLinked and not to written_, so progress does not count them.
        if (file.size >= LinkFrom && linkFile(from, to)) {
            std::lock_guard<std::mutex> lock(mutex_);
            outcome_.bytesLinked += file.size;
            continue;
        }
        QString why;
        if (!copyFile(from, to, file.size, &why))
            return fail(why);
    }
    QString why;
    const QByteArray script = template_.fill(one.values, &why);
    // Plain writes, not synced one by one: a case that fails is taken away whole.
    if (QString why; !writeWhole(folder + QLatin1Char('/') + QFileInfo(templateScript_).fileName(), script, &why))
        return fail(tr("its script could not be written (%1).").arg(why));

    QJsonObject values;
    // QJsonObject sorts its keys, so the order of the parameters would be lost: for b, a the
    // values come out as a, b. The array keeps b, a.
    QJsonArray order;
    for (qsizetype i = 0; i < plan_.parameters.size(); ++i) {
        values.insert(plan_.parameters[i], one.values.value(i));
        order.append(plan_.parameters[i]);
    }
    const QJsonObject record{{QStringLiteral("template"), templateScript_},
                             {QStringLiteral("parameters"), order},
                             {QStringLiteral("values"), values}};
    const QByteArray recordText = QJsonDocument(record).toJson();
    // Written last, after the copies and the script. This file is what marks a folder as a case to
    // scan(), templateSources() and templateOf().
    if (QString why; !writeWhole(folder + QLatin1Char('/') + QLatin1String(CaseFolder::RecordName), recordText, &why))
        return fail(tr("its record could not be written (%1).").arg(why));
    return true;
}

bool CaseFolders::copyFile(const QString &from, const QString &to, qint64 size, QString *problem)
{
    QFile in(from);
    QFile out(to);
    if (!in.open(QIODevice::ReadOnly)) {
        *problem = tr("%1 could not be read (%2).").arg(QDir::toNativeSeparators(from), in.errorString());
        return false;
    }
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *problem = tr("%1 could not be written (%2).").arg(QDir::toNativeSeparators(to), out.errorString());
        return false;
    }
    QByteArray block;
    qint64 copied = 0;
    while (!in.atEnd()) {
        if (cancel_) {
            *problem = tr("stopped.");
            return false;
        }
        // One MiB at a time, which keeps memory small and lets a cancel take effect between blocks
        // of a large file.
        block = in.read(1 << 20);
        if (block.isEmpty() && in.error() != QFileDevice::NoError) {
            *problem = tr("%1 could not be read (%2).").arg(QDir::toNativeSeparators(from), in.errorString());
            return false;
        }
        if (out.write(block) != block.size()) {
            *problem = tr("%1 could not be written (%2).").arg(QDir::toNativeSeparators(to), out.errorString());
            return false;
        }
        copied += block.size();
        written_ += block.size();
        // A large file would otherwise leave the progress standing still; smaller ones show up in
        // the next report. outcome() locks mutex_, which is not recursive, so copyFile() must not
        // be called with it held.
        if (size >= LinkFrom)
            reportProgress(int(outcome().made.size()));
    }
    if (!out.flush()) {
        *problem = tr("%1 could not be written (%2).").arg(QDir::toNativeSeparators(to), out.errorString());
        return false;
    }
    out.close();
    if (out.error() != QFileDevice::NoError) {
        *problem = tr("%1 could not be written (%2).").arg(QDir::toNativeSeparators(to), out.errorString());
        return false;
    }
    // Added once the file is complete, while written_ has also counted the blocks of copies that
    // failed.
    std::lock_guard<std::mutex> lock(mutex_);
    outcome_.bytesCopied += copied;
    return true;
}
