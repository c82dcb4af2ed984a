#include "LogSearch.h"

#include "LogText.h"

#include <QElapsedTimer>

#include <algorithm>

namespace {
// How much of the log a turn looks at between looks at the clock.
constexpr qint64 StepBytes = 1024 * 1024;
}

LogSearch::LogSearch(const LogText &text, QObject *parent)
    : QObject(parent)
    , text_(&text)
{
    counting_.setInterval(0);
    connect(&counting_, &QTimer::timeout, this, &LogSearch::countSome);
    seeking_.setInterval(0);
    connect(&seeking_, &QTimer::timeout, this, &LogSearch::seekSome);
}

void LogSearch::textGrew()
{
    if (!needle_.isEmpty())
        counting_.start();
}

void LogSearch::textReplaced(const LogText &text)
{
    text_ = &text;
    current_ = -1;
    ordinal_ = 0;
    seeking_.stop();
    restartCount();
}

void LogSearch::setNeedle(const QString &text, bool caseSensitive)
{
    const QByteArray latin1 = text.toLatin1();
    impossible_ = QString::fromLatin1(latin1) != text;
    needle_ = impossible_ ? QByteArray() : latin1;
    caseSensitive_ = caseSensitive;
    current_ = -1;
    seeking_.stop();
    restartCount();
}

void LogSearch::seekForward(qint64 from)
{
    startSeek(from, false);
}

void LogSearch::seekBackward(qint64 from)
{
    startSeek(from, true);
}

void LogSearch::startSeek(qint64 from, bool backwards)
{
    seeking_.stop();
    if (needle_.isEmpty() || (!isCounting() && count_ == 0)) {
        emit found(-1);
        return;
    }
    seekFrom_ = std::clamp<qint64>(from, 0, text_->size());
    seekAt_ = seekFrom_;
    seekWrapped_ = false;
    seekBackwards_ = backwards;
    seekSome(); // a nearby match, the usual case, is found at once
}

// One step back: the last match that starts in the step before seekAt_.
// Whether the seek is over (found() told).
bool LogSearch::seekStepBackwards()
{
    const LogText &text = *text_;
    const qint64 end = seekWrapped_ ? seekFrom_ : 0; // looks at starts in [end, seekAt_)
    if (seekAt_ <= end) {
        if (seekWrapped_ || seekFrom_ >= text.size()) {
            seeking_.stop();
            emit found(-1);
            return true;
        }
        seekWrapped_ = true;
        seekAt_ = text.size();
        seekTop_ = seekAt_;
        return false;
    }
    const qint64 stepStart = std::max(end, seekAt_ - StepBytes);
    qint64 match = -1;
    text.forEachMatch(needle_, stepStart, seekAt_, caseSensitive_, [&match](qint64 at) {
        match = at;
        return true;
    });
    if (match < 0) {
        seekAt_ = stepStart;
        return false;
    }
    seeking_.stop();
    // One step back from the current match is one fewer; round the start,
    // the last, once all are counted and unless the log grew past where the
    // seek went round; otherwise not known yet.
    qint64 ordinal = 0;
    if (seekWrapped_ && !isCounting() && seekTop_ == text.size())
        ordinal = count_;
    else if (!seekWrapped_ && current_ >= 0 && ordinal_ > 1 && seekFrom_ == current_)
        ordinal = ordinal_ - 1;
    moveTo(match, ordinal);
    emit found(match);
    return true;
}

void LogSearch::seekSome()
{
    const LogText &text = *text_;
    QElapsedTimer turn;
    turn.start();
    do {
        if (seekBackwards_) {
            if (seekStepBackwards())
                return;
            continue;
        }
        const qint64 end = seekWrapped_ ? std::min(seekFrom_, text.size()) : text.size();
        if (seekAt_ >= end) {
            if (seekWrapped_ || seekFrom_ == 0) {
                seeking_.stop();
                emit found(-1);
                return;
            }
            seekWrapped_ = true;
            seekAt_ = 0;
            continue;
        }
        const qint64 stepEnd = std::min(end, seekAt_ + StepBytes);
        const qint64 match = text.findBefore(needle_, seekAt_, stepEnd, caseSensitive_);
        if (match >= 0) {
            seeking_.stop();
            moveTo(match, forwardOrdinal(seekFrom_, seekWrapped_));
            emit found(match);
            return;
        }
        seekAt_ = stepEnd;
    } while (turn.elapsed() < turnBudgetMs_);
    seeking_.start();
}

// One step on from the current match is one more; round the end, the first;
// otherwise not known yet (0).
qint64 LogSearch::forwardOrdinal(qint64 from, bool wrapped) const
{
    if (wrapped)
        return 1;
    if (current_ >= 0 && ordinal_ > 0 && from == current_ + 1)
        return ordinal_ + 1;
    return 0;
}

void LogSearch::moveTo(qint64 match, qint64 ordinalIfKnown)
{
    current_ = match;
    ordinal_ = ordinalIfKnown;
    // Not known and already counted past: count again, and learn it on the way.
    if (ordinal_ == 0 && match < countedTo_)
        restartCount();
    emit countChanged();
}

bool LogSearch::isCounting() const
{
    return !needle_.isEmpty() && countedTo_ < text_->size() - needle_.size() + 1;
}

QString LogSearch::summary() const
{
    if (impossible_ || (!isCounting() && count_ == 0))
        return tr("No matches");
    const QString total = QString::number(count_) + (isCounting() ? QStringLiteral("+") : QString());
    if (ordinal_ > 0)
        return tr("%1 of %2").arg(ordinal_).arg(total);
    return count_ == 1 && !isCounting() ? tr("1 match") : tr("%1 matches").arg(total);
}

void LogSearch::restartCount()
{
    count_ = 0;
    countedTo_ = 0;
    if (!needle_.isEmpty())
        counting_.start();
    else
        counting_.stop();
    emit countChanged();
}

void LogSearch::countSome()
{
    const LogText &text = *text_;
    const qint64 end = text.size() - needle_.size() + 1; // where the last possible match starts, plus one
    QElapsedTimer turn;
    turn.start();
    while (countedTo_ < end) {
        const qint64 stepEnd = std::min(end, countedTo_ + StepBytes);
        text.forEachMatch(needle_, countedTo_, stepEnd, caseSensitive_, [this](qint64 at) {
            ++count_;
            if (at == current_ && ordinal_ == 0)
                ordinal_ = count_;
            return true;
        });
        countedTo_ = stepEnd;
        if (turn.elapsed() >= turnBudgetMs_)
            break;
    }
    if (countedTo_ >= end)
        counting_.stop();
    emit countChanged();
}
