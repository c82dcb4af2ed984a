#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

class LogText;

// Finding text in a log's text store: the next or previous match from a
// place, and a count of all matches, made a few milliseconds at a time so the
// window never waits for it, and kept up as the log grows. Matches may
// overlap ("aa" is found twice in "aaa"). The log is Latin-1; text with other
// characters matches nothing.
class LogSearch : public QObject
{
    Q_OBJECT

public:
    LogSearch(const LogText &text, QObject *parent);

    // How long one turn of the event loop may spend looking, in ms. Each turn
    // takes at least one step (up to a megabyte of the log), so 0 makes it
    // one step a turn.
    void setTurnBudget(qint64 ms) { turnBudgetMs_ = ms; }

    // Told by the store's owner: more text (matches are counted on into it),
    // or a new, empty store in place of the old one (nothing is current, and
    // counting starts again).
    void textGrew();
    void textReplaced(const LogText &text);

    // A new search; forgets the current match and counts again.
    void setNeedle(const QString &text, bool caseSensitive);
    bool isActive() const { return !needle_.isEmpty() || impossible_; }
    const QByteArray &needle() const { return needle_; }
    bool caseSensitive() const { return caseSensitive_; }

    // Makes the first match at or after from (or, backwards, the last one
    // before from) current, going round the end, a few milliseconds at a
    // time, so that a match far away (or none) in a large log never holds up
    // the window; found() tells the result, or -1. A new needle, or a new
    // seek, replaces one under way.
    void seekForward(qint64 from);
    void seekBackward(qint64 from);
    qint64 current() const { return current_; }

    // Matches counted so far, whether counting is done, and which of them the
    // current one is (1 for the first; 0 while not known).
    qint64 count() const { return count_; }
    bool isCounting() const;
    qint64 ordinal() const { return ordinal_; }
    // "3 of 17", "No matches"; a count still growing ends in "+".
    QString summary() const;

signals:
    void countChanged();
    // The match seekForward arrived at (now current), or -1 for none.
    void found(qint64 match);

private:
    void moveTo(qint64 match, qint64 ordinalIfKnown);
    qint64 forwardOrdinal(qint64 from, bool wrapped) const;
    void countSome();
    void seekSome();
    void restartCount();

    const LogText *text_;
    QByteArray needle_;
    bool caseSensitive_ = false;
    bool impossible_ = false; // the text cannot be in a Latin-1 log
    qint64 current_ = -1;
    qint64 ordinal_ = 0;
    qint64 count_ = 0;
    qint64 countedTo_ = 0; // matches starting before this are counted
    qint64 turnBudgetMs_ = 8;
    QTimer counting_;
    // A seek under way: from where, and how far it has looked. Forwards, up
    // to the end, then round from the start up to from; backwards, down to
    // the start, then round from the end down to from.
    void startSeek(qint64 from, bool backwards);
    bool seekStepBackwards();
    QTimer seeking_;
    qint64 seekFrom_ = 0;
    qint64 seekAt_ = 0;
    bool seekWrapped_ = false;
    qint64 seekTop_ = 0; // backwards, the end of the text when the seek went round it
    bool seekBackwards_ = false;
};
