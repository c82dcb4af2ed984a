#pragma once

#include "SweepPlan.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

// Where a template's cases live: a folder beside the script, "<name>.cases",
// a folder per case in it, each a copy of the script's folder (without its
// case folders, its runs' folders fetched from a cluster, or the script's own
// log) with the script filled in and a record of the values, "case.json".
namespace CaseFolder {
QString sweepFolderOf(const QString &templateScript);
QString folderOf(const QString &templateScript, const QString &caseName);
// The filled script of a case: the template's name in the case's folder.
QString scriptOf(const QString &templateScript, const QString &caseName);
constexpr const char *RecordName = "case.json";
// What of the template's folder each case is given (the top level of it, by
// the rules above), to be copied elsewhere once for every case.
QStringList templateSources(const QString &templateScript);
// Of a script in a case's folder, the case's name, from the path alone; empty otherwise.
QString caseNameOf(const QString &script);
// Of a case's script, the template it was filled from; empty for any other script.
QString templateOf(const QString &caseScript);
} // namespace CaseFolder

// Makes a sweep's case folders on a thread of its own, so that a thousand
// cases, a large mesh or a folder of many files never hold the window: first
// it measures (what the script's folder holds, which case folders exist),
// then, once asked, it makes them. A file of at least LinkFrom
// bytes is linked rather than copied where the file system can (a mesh read
// by every case is then stored once); anything else is copied. A case folder
// that exists is only written to when replacing was asked for, and then only
// its script and record are written again. On the first failure (a full
// disk) it stops, takes away the folder it was making, and says which cases
// exist.
class CaseFolders : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 LinkFrom = 32 * 1024 * 1024;

    CaseFolders(const QString &templateScript, const SweepPlan &plan, QObject *parent = nullptr);
    // Stops making folders and waits until the thread has.
    ~CaseFolders() override;

    // Looks at the script's folder and the cases' on the thread; measured() tells when done.
    void measure();
    // Once measured: the cases whose folders exist already.
    QStringList existing() const;
    // What the template's folder holds to copy per case, as the folders are made.
    struct Size
    {
        int files = 0;
        qint64 copied = 0; // bytes copied per case
        qint64 linked = 0; // bytes linked per case (copied where linking fails)
    };
    Size templateSize() const;

    // Makes the folders (measuring first if that was not asked for).
    void start(bool replaceExisting);
    void cancel();
    bool isCancelled() const { return cancel_; }

    struct Outcome
    {
        QStringList made;     // cases whose folders are whole, existing ones replaced included
        QString problem;      // why it stopped; empty when every case was made
        bool cancelled = false;
        qint64 bytesCopied = 0;
        qint64 bytesLinked = 0;
    };
    // Once finished() came.
    Outcome outcome() const;

signals:
    void measured();
    void progress(int casesMade, int cases, qint64 bytesWritten);
    void finished();

private:
    struct File
    {
        QString relative;
        qint64 size = 0;
    };
    void scan();
    void work(bool replace);
    bool makeCase(const SweepCase &one, bool replace, QString *problem);
    bool copyFile(const QString &from, const QString &to, qint64 size, QString *problem);
    void reportProgress(int made);

    QString templateScript_;
    QString templateFolder_;
    SweepPlan plan_;
    SweepTemplate template_;
    std::vector<File> files_;
    QStringList folders_; // empty folders of the template, kept
    QStringList existing_;
    bool measured_ = false;
    std::thread thread_;
    std::atomic<bool> cancel_{false};
    std::atomic<qint64> written_{0};
    std::atomic<bool> progressPending_{false};
    mutable std::mutex mutex_;
    Outcome outcome_;
};
