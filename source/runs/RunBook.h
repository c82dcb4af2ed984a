#pragma once

#include "Run.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <deque>
#include <optional>

class QLockFile;

// A run as the list of runs keeps it once it is over: where it ran, how it
// ended, its times, its job, what its residuals said last and their outline,
// and how its log stood then, so that a later look can tell whether the log
// on disk is still this run's.
struct RunRecord
{
    QString id;          // unique among the records: when it started and a random part
    QString script;
    bool local = true;   // on this computer, not as a cluster job
    RunStatus status;    // as it ended
    QString verdict;     // the short word the list shows, and its colour (#rrggbb)
    QString verdictColour;
    double iteration = -1;   // the latest, as the log counts it; -1 for none
    double slowest = -1;     // the largest latest residual; -1 for none
    qint64 logSize = -1;     // the log when the run ended
    QDateTime logModified;
    QByteArray outline;  // see ResidualPlot::outline, thinned

    bool isValid() const { return !id.isEmpty() && !script.isEmpty(); }
};

// What became of a past run's log.
enum class LogFate { Intact, Gone, Rewritten };
LogFate logFate(const RunRecord &record);

// The runs of this user that are over, the last to end first, at most
// MaxRecords, in a file of the manager's own. Windows open at once share it:
// each change is made under a lock on the file as it then is, and a file that
// cannot be read as ours is never written over. Which runs are kept goes by
// when they were written into the book, never by the dates they hold.
class RunBook
{
public:
    explicit RunBook(const QString &path);

    static constexpr int MaxRecords = 200;
    static constexpr qint64 MaxBytes = 16 * 1024 * 1024;
    // Of an outline, at most this much is kept (a few hundred points a quantity).
    static constexpr qint64 MaxOutlineBytes = 24 * 1024;

    // Newest first, at most MaxRecords; nothing when the file is there but
    // cannot be read as the book (it is then never written over either).
    std::optional<QList<RunRecord>> records() const;
    bool add(const RunRecord &record);
    QString path() const { return path_; }
    bool remove(const QString &id);

    // A record added, or (without one) the record of removedId taken out.
    struct Change {
        RunRecord record;
        QString removedId;
    };
    // NoFolder: the settings folder is not there, and no book is kept (the
    // manager never makes that folder).
    enum class Outcome { Written, Busy, NotWritten, Unreadable, NoFolder };
    // Makes changes in turn, waiting at most lockWaitMs for the lock; changes
    // left beside the book by a window that could not make them are taken in too.
    Outcome apply(const std::deque<Change> &changes, int lockWaitMs);
    // The same in two steps, for a caller that holds the lock on one thread
    // while the book is written on another: lock takes it within waitMs
    // (nothing when taken), applyLocked makes the changes under it.
    QString lockPath() const;
    std::optional<Outcome> lock(QLockFile &lock, int waitMs) const;
    Outcome applyLocked(const std::deque<Change> &changes);
    // Leaves changes in a file of their own beside the book, for apply to take in later.
    bool leaveBeside(const std::deque<Change> &changes);

    static QString newId(const QDateTime &started);

private:
    QStringList leftBeside() const;

    QString path_;
};

// The file the manager keeps its past runs in, beside its settings.
QString runBookPath();

// A run that is over, as its record says: it never starts, and Stop has
// nothing to end. The list shows it beside the runs going.
class PastRun : public Run
{
    Q_OBJECT

public:
    PastRun(const RunRecord &record, QObject *parent);

    const RunRecord &record() const { return record_; }
    void start() override {}
    void stop() override {}

private:
    RunRecord record_;
};

// A run's outline with at most points values a quantity, evenly taken.
QByteArray thinOutline(const QByteArray &outline, int points);
