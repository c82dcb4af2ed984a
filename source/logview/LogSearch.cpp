#include "LogSearch.h"

#include "LogText.h"

#include <QElapsedTimer>

#include <algorithm>

namespace {
// How long one turn of the event loop may spend counting, and how much of
// the log it looks at between looks at the clock.
constexpr qint64 TurnBudgetMs = 8;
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
    seeking_.stop();
    if (needle_.isEmpty() || (!isCounting() && count_ == 0)) {
        emit found(-1);
        return;
    }
    seekFrom_ = std::clamp<qint64>(from, 0, text_->size());
    seekAt_ = seekFrom_;
    seekWrapped_ = false;
    seekSome(); // a nearby match, the usual case, is found at once
}

void LogSearch::seekSome()
{
    const LogText &text = *text_;
    QElapsedTimer turn;
    turn.start();
    while (turn.elapsed() < TurnBudgetMs) {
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
    }
    seeking_.start();
}

qint64 LogSearch::findForward(qint64 from)
{
    const LogText &text = *text_;
    if (needle_.isEmpty())
        return -1;
    qint64 match = text.find(needle_, from, false, caseSensitive_);
    bool wrapped = false;
    if (match < 0 && from > 0) {
        match = text.findBefore(needle_, 0, from, caseSensitive_);
        wrapped = true;
    }
    if (match < 0)
        return -1;
    moveTo(match, forwardOrdinal(from, wrapped));
    return match;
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

qint64 LogSearch::findBackward(qint64 from)
{
    const LogText &text = *text_;
    if (needle_.isEmpty() || (!isCounting() && count_ == 0))
        return -1;
    qint64 match = from > 0 ? text.find(needle_, from - 1, true, caseSensitive_) : -1;
    bool wrapped = false;
    if (match < 0) {
        match = text.find(needle_, text.size(), true, caseSensitive_);
        wrapped = true;
    }
    if (match < 0)
        return -1;
    qint64 ordinal = 0;
    if (wrapped && !isCounting())
        ordinal = count_;
    else if (!wrapped && current_ >= 0 && ordinal_ > 1 && from == current_)
        ordinal = ordinal_ - 1;
    moveTo(match, ordinal);
    return match;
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
    while (countedTo_ < end && turn.elapsed() < TurnBudgetMs) {
        const qint64 stepEnd = std::min(end, countedTo_ + StepBytes);
        text.forEachMatch(needle_, countedTo_, stepEnd, caseSensitive_, [this](qint64 at) {
            ++count_;
            if (at == current_ && ordinal_ == 0)
                ordinal_ = count_;
            return true;
        });
        countedTo_ = stepEnd;
    }
    if (countedTo_ >= end)
        counting_.stop();
    emit countChanged();
}
