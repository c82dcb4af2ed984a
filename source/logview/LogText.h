#pragma once

#include "bigblocks.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

// A log's text held once: one byte per character (the log is Latin-1), lines
// separated by '\n', and an index of where each line starts. Append-only, in
// blocks that never move, so that growing it never copies what it holds.
class LogText
{
public:
    qint64 size() const { return size_; }
    qint64 lineCount() const { return qint64(lineStarts_.size()); }
    qint64 lineStart(qint64 line) const { return lineStarts_[std::size_t(line)]; }
    // Without its line break.
    qint64 lineLength(qint64 line) const;
    qint64 longestLine() const { return longestLine_; }
    // The line holding position (a line break belongs to the line it ends).
    qint64 lineAt(qint64 position) const;

    // Appends text that is already in stored form ('\n' the only break).
    void append(const char *data, qint64 size);

    char at(qint64 position) const { return blocks_[std::size_t(position / BlockBytes)][position % BlockBytes]; }
    // The text from position on, each byte the Latin-1 character of its code.
    QString text(qint64 position, qint64 length) const;

    // The first position at or after from (before from, searching backwards)
    // where needle starts; -1 if none. Case-insensitive for ASCII letters if asked.
    qint64 find(const QByteArray &needle, qint64 from, bool backwards = false, bool caseSensitive = true) const;
    // The first match that starts in [from, to); -1 if none.
    qint64 findBefore(const QByteArray &needle, qint64 from, qint64 to, bool caseSensitive = true) const;
    bool matchesAt(const QByteArray &needle, qint64 at, bool caseSensitive = true) const;
    // Calls visit with each match that starts in [from, to), in order, until it returns false.
    void forEachMatch(const QByteArray &needle, qint64 from, qint64 to, bool caseSensitive,
                      const std::function<bool(qint64)> &visit) const;

private:
    static constexpr qint64 BlockBytes = qint64(BigBlockBytes);

    struct FreeBlock
    {
        void operator()(char *block) const { freeBigBlock(block); }
    };
    std::vector<std::unique_ptr<char[], FreeBlock>> blocks_;
    qint64 size_ = 0;
    // A deque, not a vector: growing it never moves what it holds, which at
    // millions of lines would hold up the window.
    std::deque<qint64> lineStarts_{0};
    qint64 longestLine_ = 0;
};
