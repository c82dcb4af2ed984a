#pragma once

#include "bigblocks.h"
#include "spoolfile.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

// A log's text held once: one byte per character (the log is Latin-1), lines
// separated by '\n'. Append-only, in blocks that never move once written.
//
// The text lives on disk, not in memory: a few blocks are kept at hand and
// the rest read back when asked for. A block that holds the log file's bytes
// as they are (the log shown as in the file), CR LF line ends included, is
// read back from the log itself, through the handle it was read with, so a
// log replaced at its path still answers; nothing is copied. Any other block,
// once full, is written to a spool file of the manager's own in the user's
// cache folder and read back from there; the spool goes with this object. If the spool cannot be made or
// written (no cache folder, a full disk), the blocks stay in memory from then
// on, and storeNote() says why: no line is lost.
//
// A log emptied by its writer keeps, in the spool, the blocks at hand when
// that is seen; a block the log no longer holds as it was (emptied earlier,
// or rewritten) shows each of its lines as '?', and storeNote() says so. Lines are found
// through the start of every 64th, and the text between.
class LogText
{
public:
    LogText();
    ~LogText();
    LogText(const LogText &) = delete;
    LogText &operator=(const LogText &) = delete;

    qint64 size() const { return size_; }
    qint64 lineCount() const { return lineCount_; }
    qint64 lineStart(qint64 line) const;
    // Without its line break.
    qint64 lineLength(qint64 line) const;
    qint64 longestLine() const { return longestLine_; }
    // The line holding position (a line break belongs to the line it ends).
    qint64 lineAt(qint64 position) const;

    // Appends text that is already in stored form ('\n' the only break).
    void append(const char *data, qint64 size);
    // The same, for bytes that are the log file's own from fileOffset on,
    // read through file (opened unbuffered, and read only on this thread).
    // Each CR in them comes right before an LF, and is not part of the text:
    // a line ends where the file ends it, and no CR is kept.
    void append(const char *data, qint64 size, const std::shared_ptr<QFile> &file, qint64 fileOffset);
    // The writer emptied file and writes it again from the start: of the
    // blocks it held, those at hand are kept in the spool, and the rest lost.
    void logStartedAgain(const QFile *file);
    // Reads back every block the log files hold and keeps it in the spool
    // (or in memory): the text stays as it is whatever happens to the logs
    // after. For a text kept beyond its view (a copy on the clipboard).
    void keepFromLogs();

    char at(qint64 position) const { return block(position / BlockBytes)[position % BlockBytes]; }
    // The text from position on, each byte the Latin-1 character of its code.
    QString text(qint64 position, qint64 length) const;
    // The stored bytes from position on.
    QByteArray bytes(qint64 position, qint64 length) const;
    // The same into out, which has room; how many bytes were copied.
    qint64 copy(qint64 position, qint64 length, char *out) const;
    // A line's bytes, without its line break (nor a lost line's filler).
    QByteArray lineBytes(qint64 line) const;

    // The first position at or after from (before from, searching backwards)
    // where needle starts; -1 if none. Case-insensitive for ASCII letters if asked.
    qint64 find(const QByteArray &needle, qint64 from, bool backwards = false, bool caseSensitive = true) const;
    // The first match that starts in [from, to); -1 if none.
    qint64 findBefore(const QByteArray &needle, qint64 from, qint64 to, bool caseSensitive = true) const;
    bool matchesAt(const QByteArray &needle, qint64 at, bool caseSensitive = true) const;
    // Calls visit with each match that starts in [from, to), in order, until it returns false.
    void forEachMatch(const QByteArray &needle, qint64 from, qint64 to, bool caseSensitive,
                      const std::function<bool(qint64)> &visit) const;

    // Empty while every block is where it should be; otherwise why it is held
    // in memory, or what was lost.
    QString storeNote() const;
    // Where the spool is; empty when there is none.
    QString spoolPath() const;
    // Blocks of text in memory now (for the benchmarks).
    qint64 blocksInMemory() const;
    // Blocks read back from the log file rather than the spool.
    qint64 blocksInLogFile() const;

    // How many of the spooled blocks are kept at hand.
    static constexpr int BlocksAtHand = 4;
    // The text is held in blocks of this many bytes; one holding any byte
    // that is not the log file's own goes to the spool.
    static constexpr qint64 BlockBytes = qint64(BigBlockBytes);
    // The rest of a lost line after its '?': never in a log's stored text
    // (zero bytes are dropped on reading), shown as nothing and never copied.
    static constexpr char LostFiller = '\0';

private:
    static constexpr qint64 LinesPerAnchor = 64;

    struct FreeBlock
    {
        void operator()(char *block) const { freeBigBlock(block); }
    };
    using Memory = std::unique_ptr<char[], FreeBlock>;

    const char *block(qint64 index) const
    {
        const char *resident = resident_[std::size_t(index)];
        return resident ? resident : load(index);
    }
    const char *load(qint64 index) const;
    void fillLost(qint64 index, char *block) const;
    bool loadFromLog(qint64 index, char *block) const;
    void spool(qint64 index);
    bool write(qint64 index, const char *block);
    void keepInMemory(const QString &why);
    void indexLines(const char *text, qint64 size);
    // The start of the line count newlines after position.
    qint64 skipLines(qint64 position, qint64 count) const;

    qint64 size_ = 0;
    qint64 lineCount_ = 1;
    qint64 lastLineStart_ = 0;
    qint64 longestLine_ = 0;
    // The start of lines 0, 64, 128, ...: a deque, growing without moving.
    std::deque<qint64> anchors_{0};

    // Per block: where its text is now (nullptr: only in the spool).
    mutable std::vector<const char *> resident_;
    Memory tail_;                          // the block being filled
    Memory spare_;                         // a block no longer at hand, for the next to fill
    std::vector<Memory> kept_;             // blocks held in memory for good (no spool)
    mutable std::deque<std::pair<qint64, Memory>> atHand_; // spooled blocks read back, oldest first
    std::unique_ptr<SpoolFile> spool_;
    QString note_;
    mutable QString lostNote_;

    // Where a block's text is held as it is, in one of the log files read.
    static constexpr int NotInLog = -1, LostFromLog = -2;
    struct InLog
    {
        int file = NotInLog;
        qint64 offset = 0;
        qint64 length = 0;       // of the file's bytes the block holds: more than its own with CR LF line ends
        quint64 fingerprint = 0; // of the block's bytes, to tell whether the log still holds them
    };
    std::vector<InLog> inLog_;  // per block, once full
    std::vector<qint64> breaksBefore_; // per block, the line breaks before its start
    InLog tailInLog_;           // the block being filled, while all of it so far is
    std::vector<std::shared_ptr<QFile>> logFiles_;
    mutable std::vector<char> fileBytes_; // a block's bytes as the log holds them, CRs and all
    // The last line found, to go on from it.
    mutable qint64 knownLine_ = 0, knownStart_ = 0;
};
