/*
 * Holds the window's own runs and the past ones from the book in one list of rows, own runs put in
 * at the front and past ones at the back. For an own run, add starts a reading of its log, poll
 * drives it, and judged takes over each verdict. When the run ends, its log is read to the end
 * before finish records it in the book and lets the reading go. Readings and signals find their
 * entry again through entryOf, since rows move and runs can vanish. Row changes are announced
 * before and after, so a view can keep step.
 */
#include "RunList.h"

#include "ManagerSettings.h"
#include "Run.h"
#include "RunText.h"
#include "RunWatch.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

// One row. An own run has followed set, and recorded only once it is in the book; a past run has
// recorded set from the start and followed never. The run is a QPointer because it may be deleted
// elsewhere.
struct RunList::Entry
{
    QPointer<Run> run;
    bool followed = false;                  // a run of this window: its log followed
    std::unique_ptr<RunWatch> reading;      // while its log may still grow, or while it is plotted
    std::shared_ptr<const RunJudge> judge;  // a run of this window's, as last read, kept once over
    qint64 read = 0;                        // of its log, by its reading
    QString endingSaid;                     // how it ended, when it broke down
    RunRecord record;                       // a past run's; a run going's once over
    // The alarm kind judged last saw, 0 for none, so that a lasting alarm is raised once.
    int lastAlarm = 0;
    bool attention = false;
    bool compared = false;
    bool recorded = false;
    bool stopAtTarget = false;
    bool ending = false; // over, its log still being read to its end
};

RunList::RunList(const QString &bookPath, QObject *parent)
    : QObject(parent)
    , book_(bookPath)
    , reader_(std::make_unique<RunReader>())
{
    // The ticker polls once a second; the nudge brings a poll forward when a run says its log
    // grew.
    ticker_.setInterval(1000);
    connect(&ticker_, &QTimer::timeout, this, &RunList::poll);
    nudge_.setSingleShot(true);
    connect(&nudge_, &QTimer::timeout, this, &RunList::poll);
    connect(&book_, &RunBookKeeper::loaded, this, &RunList::addPast);
    connect(&book_, &RunBookKeeper::unreadable, this, [this] {
        emit bookTrouble(tr("The list of past runs (%1) cannot be read: runs are not kept until it is mended or "
                            "removed.").arg(QDir::toNativeSeparators(book_.path())));
    });
    connect(&book_, &RunBookKeeper::notWritten, this, [this] {
        emit bookTrouble(tr("The list of past runs (%1) cannot be written (is the disk full?): it is left as it was. "
                            "The runs that end are kept in this window and written once it can be; closing the "
                            "window before then loses them.")
                             .arg(QDir::toNativeSeparators(book_.path())));
    });
}

// A run going ends with the list only as its kind does (see Run::endsWithItsObject).
RunList::~RunList()
{
    // The runs are children of this object and can outlive entries_, so their signals are cut
    // before the entries go.
    for (auto &entry : entries_)
        if (entry->run)
            entry->run->disconnect(this);
}

void RunList::loadPast()
{
    book_.load();
}

void RunList::addPast(const QList<RunRecord> &records)
{
    QList<RunRecord> fresh;
    for (const RunRecord &record : records) {
        // Loading again adds only what is new. Own runs already recorded are matched too, as
        // record put their id in the entry; one not yet recorded has an empty id and matches
        // nothing.
        const bool listed = std::any_of(entries_.begin(), entries_.end(),
                                        [&](const auto &entry) { return entry->record.id == record.id; });
        if (!listed)
            fresh << record;
    }
    if (!fresh.isEmpty()) {
        // First and last row to come: with 3 rows listed and 2 fresh ones, 3 and 4.
        emit aboutToAdd(count(), count() + int(fresh.size()) - 1);
        for (const RunRecord &record : fresh) {
            auto entry = std::make_unique<Entry>();
            entry->record = record;
            entry->recorded = true;
            entry->run = new PastRun(record, this);
            entries_.push_back(std::move(entry));
        }
        emit added();
    }
    emit pastLoaded();
}

QString RunList::bookPath() const
{
    return book_.path();
}

bool RunList::waitForBook(int ms)
{
    return book_.flush(ms);
}

void RunList::keepRunsEndingNow()
{
    for (auto &entry : entries_) {
        // Past runs and those already recorded are passed over, so a second call records nothing
        // twice.
        if (!entry->run || entry->recorded || !entry->followed)
            continue;
        RunStatus status = entry->run->status();
        if (!status.hasEnded()) {
            if (!entry->run->endsWithItsObject())
                continue; // a cluster job goes on, and the next window follows it again
            // Only this copy of the status is altered: the record says stopped now, while the run
            // itself is not touched.
            status.phase = RunStatus::Ended;
            status.outcome = RunStatus::Stopped;
            status.ended = QDateTime::currentDateTime();
        }
        record(*entry, status);
    }
}

LogFate RunList::fateOf(const Run *run) const
{
    const Entry *entry = entryOf(run);
    // A run without a record yet has nothing to compare its log with and counts as Intact.
    return entry && entry->recorded ? logFate(entry->record) : LogFate::Intact;
}

void RunList::add(Run *run)
{
    // A run is listed once; adding it again changes nothing.
    if (entryOf(run))
        return;
    // From here the list owns the run.
    run->setParent(this);
    auto entry = std::make_unique<Entry>();
    entry->run = run;
    entry->followed = true;
    follow(*entry);
    emit aboutToAdd(0, 0);
    entries_.insert(entries_.begin(), std::move(entry));
    emit added();
    connect(run, &Run::changed, this, [this, run] { emit runChanged(run); });
    connect(run, &Run::logGrew, this, [this] {
        // A timer already running is not started again, so a burst of growth gives one poll 50 ms
        // after its first signal rather than being put off time and again.
        if (!nudge_.isActive())
            nudge_.start(50);
    });
    // Read to its end before it is kept.
    connect(run, &Run::ended, this, [this, run] {
        if (Entry *entry = entryOf(run); entry && entry->reading) {
            // Set before the poll, since judged goes by it to finish the run once the reading has
            // caught up.
            entry->ending = true;
            entry->reading->poll();
        }
    });
    // A job let go deletes itself; its row goes with it.
    connect(run, &QObject::destroyed, this, [this, run] { removeRun(run); });
    if (!ticker_.isActive())
        ticker_.start();
}

void RunList::removeRun(Run *run)
{
    for (std::size_t row = 0; row < entries_.size(); ++row) {
        // When destroyed is emitted the QPointer already reads null, so the pointer alone would
        // not find the row; an entry whose run is null is taken as the one.
        if (entries_[row]->run == run || entries_[row]->run.isNull()) {
            emit aboutToRemove(int(row));
            // Noted before the erase, as the entry is gone when comparedChanged is due.
            const bool wasCompared = entries_[row]->compared;
            entries_.erase(entries_.begin() + qsizetype(row));
            emit removed();
            if (wasCompared)
                emit comparedChanged();
            return;
        }
    }
}

bool RunList::forget(Run *run)
{
    Entry *entry = entryOf(run);
    // A run still going is refused; it must end first.
    if (!entry || !run->isOver())
        return false;
    if (entry->recorded)
        book_.remove(entry->record.id);
    // Cut before the delete: otherwise destroyed would call removeRun a second time for a row
    // already gone. After true is returned, the caller's pointer is dangling.
    run->disconnect(this);
    removeRun(run);
    delete run;
    return true;
}

// What a run says when it is over, kept in the book with what its log then was.
void RunList::record(Entry &entry, const RunStatus &status)
{
    // Keeps a run from going into the book twice, say from keepRunsEndingNow and then from finish.
    if (entry.recorded || !entry.run)
        return;
    Run *run = entry.run;
    RunRecord &record = entry.record;
    record.id = RunBook::newId(status.started.isValid() ? status.started : QDateTime::currentDateTime());
    record.script = run->script();
    record.local = run->endsWithItsObject();
    record.status = status;
    // A run that ended without a start time takes its end as its start, or the present if that is
    // missing too.
    if (!record.status.started.isValid())
        record.status.started = record.status.ended.isValid() ? record.status.ended : QDateTime::currentDateTime();
    if (entry.judge) {
        const RunJudge &judge = *entry.judge;
        record.verdict = judge.shortVerdict();
        record.verdictColour = judge.shortVerdictColour().name();
        // JSON has no way to write infinity or NaN, so -1 stands for no value, as in the record's
        // defaults.
        record.iteration = std::isfinite(judge.latestIteration()) ? judge.latestIteration() : -1;
        record.slowest = std::isfinite(judge.slowestResidual()) ? judge.slowestResidual() : -1;
        if (entry.reading)
            record.outline = entry.reading->outline();
    }
    // The log as it stands now is what logFate later compares the file with, so this must come
    // after the run's last write.
    const QFileInfo log(run->logPath());
    record.logSize = log.isFile() ? log.size() : -1;
    record.logModified = log.isFile() ? log.lastModified() : QDateTime();
    entry.recorded = true;
    book_.add(record);
}

// A reading of the run's log; one plotted shows the judge as it stood until
// it is back where it was.
void RunList::follow(Entry &entry, std::shared_ptr<const RunJudge> shown, qint64 showFrom)
{
    // entry.run must be set. A reading the entry already had is replaced.
    entry.reading = std::make_unique<RunWatch>(entry.run->logPath(), *reader_);
    if (shown)
        entry.reading->showFirst(std::move(shown), showFrom);
    if (!entry.endingSaid.isEmpty())
        entry.reading->setRunEnding(entry.endingSaid);
    // Only an own run with no judge yet takes the new one: a run over keeps the judge it ended
    // with while its log is read again.
    if (entry.followed && !entry.judge)
        entry.judge = entry.reading->judge();
    // Held weakly: should the run be deleted, the handlers pass null, entryOf finds nothing and
    // judged returns.
    const QPointer<Run> run = entry.run.data();
    connect(entry.reading.get(), &RunWatch::judged, this, [this, run] { judged(run); });
    connect(entry.reading.get(), &RunWatch::rested, this, [this, run] { judged(run); });
}

// What a run's reading read: its verdicts in the list, its alarm, its stop at
// the target, and once it is over and read to its end, kept.
void RunList::judged(const Run *run)
{
    Entry *entry = entryOf(run);
    // A past run read again for a plot stops here, so its recorded verdict stays and no alarm is
    // raised for it.
    if (!entry || !entry->reading || !entry->followed)
        return;
    entry->judge = entry->reading->judge();
    entry->read = entry->reading->position();
    if (entry->ending) {
        // Each piece read comes through here; finish waits until none is left, so the verdict
        // covers the whole log.
        if (entry->reading->isCaughtUp())
            finish(*entry);
        return;
    }
    if (entry->run->isOver())
        return;
    const RunJudge &judge = *entry->judge;
    // Once the run reports that it is stopping, later readings do not ask again. A target of zero
    // or less means there is none to reach.
    if (entry->stopAtTarget && !entry->run->status().stopping) {
        const double target = targetFor(entry->run->script());
        if (target > 0 && judge.convergence().estimate(target).kind == ConvergenceWatch::Estimate::Reached)
            entry->run->stop();
    }
    const int alarm = int(judge.alarm().kind);
    // Raised when the kind changes to another than none: kinds 0, 2, 2, 0, 2 raise at the first 2
    // and at the last, not at the one between.
    const bool raised = alarm != 0 && alarm != entry->lastAlarm;
    entry->lastAlarm = alarm;
    emit runChanged(entry->run);
    if (raised)
        emit alarmRaised(entry->run);
}

// A run read to its end: its verdict says how it ended if it broke down (one
// stopped keeps its residuals' word), and it is kept in the book.
void RunList::finish(Entry &entry)
{
    entry.ending = false;
    Run *run = entry.run;
    const RunStatus &status = run->status();
    // The ending must reach the reading before the judge is taken again, and both must come before
    // record, which stores that judge's verdict.
    if (status.outcome != RunStatus::Done && status.outcome != RunStatus::Stopped && status.outcome != RunStatus::Cancelled) {
        entry.endingSaid = describeRun(status, QDateTime::currentDateTime()).summary;
        entry.reading->setRunEnding(entry.endingSaid);
        entry.judge = entry.reading->judge();
    }
    record(entry, status);
    // A plotted reading is still in use; plot lets it go when another run is shown.
    if (!entry.reading->isPlotted())
        letGo(entry);
    emit runChanged(run);
    emit runEnded(run);
}

// A run over and not plotted needs no reading: its judge as it ended stays.
void RunList::letGo(Entry &entry)
{
    if (!entry.reading)
        return;
    // Taken out of the unique_ptr so that it is not deleted at once, and given to the list as a
    // child, which frees it even if the event loop never gets to deleteLater.
    RunWatch *gone = entry.reading.release();
    gone->disconnect(this);
    gone->setParent(this);
    gone->deleteLater(); // it may be telling of a piece read now
}

// What the logs gained: each run's read on the reader's thread, a slice at a
// turn, so that many runs with a backlog never hold the window.
void RunList::poll()
{
    for (const auto &entry : entries_) {
        // Past runs and finished ones are passed over, but a run that is ending is still read.
        // Those going are announced at each poll, whether their log grew or not.
        if (!entry->reading || !entry->run || !entry->followed || (entry->run->isOver() && !entry->ending))
            continue;
        entry->reading->poll();
        if (!entry->ending)
            emit runChanged(entry->run);
    }
}

void RunList::setStopAtTarget(const Run *run, bool stop)
{
    // Kept for own runs only; judged acts on it at the next reading.
    if (Entry *entry = entryOf(run); entry && entry->followed)
        entry->stopAtTarget = stop;
}

bool RunList::stopsAtTarget(const Run *run) const
{
    const Entry *entry = entryOf(run);
    return entry && entry->stopAtTarget;
}

void RunList::pollNow()
{
    // Gathered first and looked up again one by one: readNow can lead to signals that add or
    // remove rows, which would upset a loop over entries_ itself.
    QList<QPointer<Run>> read;
    for (const auto &entry : entries_)
        if (entry->reading && entry->run && entry->followed && !entry->run->isOver())
            read << entry->run;
    for (const QPointer<Run> &run : read)
        if (Entry *entry = entryOf(run); entry && entry->reading)
            entry->reading->readNow(5000);
    poll();
}

RunList::Entry *RunList::entryOf(const Run *run) const
{
    for (const auto &entry : entries_)
        if (run && entry->run == run)
            return entry.get();
    return nullptr;
}

Run *RunList::runAt(int row) const
{
    return row >= 0 && std::size_t(row) < entries_.size() ? entries_[std::size_t(row)]->run.data() : nullptr;
}

int RunList::rowOf(const Run *run) const
{
    for (std::size_t row = 0; row < entries_.size(); ++row)
        if (run && entries_[row]->run == run)
            return int(row);
    return -1;
}

QList<Run *> RunList::runs() const
{
    QList<Run *> all;
    for (const auto &entry : entries_)
        if (entry->run)
            all << entry->run;
    return all;
}

bool sameScript(const QString &a, const QString &b)
{
    // Equal text needs no look at the disk. Otherwise canonical paths are compared, which see
    // through links and "..", and if the first file does not exist its canonical path is empty and
    // absolute paths decide.
    if (a == b)
        return true;
    const QFileInfo first(a), second(b);
    const QString canonical = first.canonicalFilePath();
    return !canonical.isEmpty() ? canonical == second.canonicalFilePath() : first.absoluteFilePath() == second.absoluteFilePath();
}

Run *RunList::goingFor(const QString &script) const
{
    // The first match is the newest, as own runs are put in at the front.
    for (const auto &entry : entries_)
        if (entry->run && !entry->run->isOver() && sameScript(entry->run->script(), script))
            return entry->run;
    return nullptr;
}

Run *RunList::newestFor(const QString &script) const
{
    Run *newest = nullptr;
    for (const auto &entry : entries_) {
        if (!entry->run || !sameScript(entry->run->script(), script))
            continue;
        if (!newest || !entry->run->isOver())
            return entry->run; // rows are newest first; a run going before any
        newest = entry->run;
    }
    return newest;
}

// The pointer lasts only as long as someone shares the judge, and the next reading may replace it;
// use sharedJudgeOf to hold on to one.
const RunJudge *RunList::judgeOf(const Run *run) const
{
    return sharedJudgeOf(run).get();
}

std::shared_ptr<const RunJudge> RunList::sharedJudgeOf(const Run *run) const
{
    const Entry *entry = entryOf(run);
    // Null for a past run, which has only its record; verdictOf falls back on that.
    return entry && entry->followed ? entry->judge : nullptr;
}

qint64 RunList::readOf(const Run *run) const
{
    const Entry *entry = entryOf(run);
    // -1 for a past or unknown run, 0 for an own run of which nothing has been read yet.
    return entry && entry->followed ? entry->read : -1;
}

QByteArray RunList::outlineOf(const Run *run) const
{
    const Entry *entry = entryOf(run);
    if (!entry)
        return {};
    // From the live reading until the run is recorded, then the thinner source of the record, so
    // the answer no longer depends on whether a reading is still there.
    return entry->followed && entry->reading && !entry->recorded ? entry->reading->outline() : entry->record.outline;
}

RunWatch *RunList::plot(const Run *run)
{
    // One run is plotted at a time. A null run finds no entry, so the loop takes every plot down
    // and the result is null.
    Entry *shown = entryOf(run);
    for (const auto &entry : entries_) {
        if (entry.get() == shown || !entry->reading || !entry->reading->isPlotted())
            continue;
        entry->reading->setPlotted(false);
        // A run still going keeps its reading, which also feeds the list; others had theirs only
        // for the plot.
        if (!entry->followed || entry->recorded)
            letGo(*entry);
    }
    // Comes after the loop, so the former plot is down even when this run cannot be shown because
    // its log is gone or rewritten.
    if (!shown || fateOf(run) != LogFate::Intact)
        return nullptr;
    // A run whose reading was let go is read again from its log; the judge and position kept are
    // shown until the new reading gets that far.
    if (!shown->reading)
        follow(*shown, shown->judge, shown->read);
    shown->reading->setPlotted(false); // shown again: from its start again, for a plot drawn afresh
    shown->reading->setPlotted(true);
    return shown->reading.get();
}

RunRecord RunList::recordOf(const Run *run) const
{
    const Entry *entry = entryOf(run);
    // An own run gives an empty record even after it is in the book, so the result's isValid tells
    // past runs apart.
    return entry && !entry->followed ? entry->record : RunRecord();
}

void RunList::setAttention(const Run *run, bool attention)
{
    if (Entry *entry = entryOf(run); entry && entry->attention != attention) {
        entry->attention = attention;
        emit runChanged(run);
    }
}

QList<Run *> RunList::compared() const
{
    QList<Run *> runs;
    for (const auto &entry : entries_)
        if (entry->compared && entry->run)
            runs << entry->run;
    return runs;
}

void RunList::setCompared(const Run *run, bool compared)
{
    Entry *entry = entryOf(run);
    // The limit holds back only additions; taking a run out of the comparison works at any count.
    if (!entry || entry->compared == compared || (compared && this->compared().size() >= MaxCompared))
        return;
    entry->compared = compared;
    emit runChanged(run);
    emit comparedChanged();
}

int RunList::count() const
{
    return int(entries_.size());
}

bool RunList::needsAttention(const Run *run) const
{
    const Entry *entry = entryOf(run);
    return entry && entry->attention;
}

bool RunList::isCompared(const Run *run) const
{
    const Entry *entry = entryOf(run);
    return entry && entry->compared;
}

bool RunList::isLocal(const Run *run) const
{
    const Entry *entry = entryOf(run);
    if (!entry || !entry->run)
        return false;
    // A past run can no longer be asked, as PastRun stands in for whatever kind it was, so its
    // record answers.
    return entry->followed ? entry->run->endsWithItsObject() : entry->record.local;
}

RunList::Verdict RunList::verdictOf(const Run *run) const
{
    const Entry *entry = entryOf(run);
    if (!entry)
        return {};
    // An own run's judge comes first, as it may be newer than any record; without one the stored
    // words, colour name and numbers are used, with -1 for a number that was never known.
    if (const RunJudge *judge = judgeOf(run))
        return {judge->shortVerdict(), judge->shortVerdictColour(), judge->latestIteration(), judge->slowestResidual()};
    return {entry->record.verdict, QColor(entry->record.verdictColour), entry->record.iteration, entry->record.slowest};
}
