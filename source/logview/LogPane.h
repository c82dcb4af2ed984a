#pragma once

#include <QByteArray>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class LogView;
class QFile;
class QIODevice;

// Reads along as a log goes into the pane.
class LogObserver
{
public:
    virtual ~LogObserver() = default;
    // The log is read from its start again: a new run, or a log cut short or replaced.
    virtual void logRestarted() = 0;
    // More of the log, in the pane's form but without the breaks the pane puts
    // between polls: the text as the writer wrote it. at is where it starts in
    // the pane's text (the view's positions), breaks included.
    virtual void logText(const char *text, qint64 size, qint64 at) = 0;
};

// Shows a growing log in the output pane. Each chunk becomes a new paragraph
// of plain text: the solver writes 8-bit text, each byte the Latin-1 character
// of the same code; zero bytes carry no text and are dropped, and CR LF, LF
// and a lone CR each end a line. A large chunk is read and added a slice at a
// time over several turns of the event loop, so the window stays responsive
// while a burst of log lands; the pane ends up exactly as if the chunk had
// been added in one go.
class LogPane
{
public:
    // Slices start small and grow while adding them stays quick, up to this.
    static constexpr qint64 DefaultMaxSliceBytes = 4 * 1024 * 1024;

    explicit LogPane(LogView *view, qint64 maxSliceBytes = DefaultMaxSliceBytes);

    // Starts a new paragraph with the next `bytes` bytes read from `source`.
    // `consumed` is told the size of each slice as it is read; a read that
    // comes up short (the file shrank) ends the chunk there.
    void append(QIODevice *source, qint64 bytes, std::function<void(qint64)> consumed);
    // The same from a log file, whose bytes the view may read back from the
    // file instead of keeping a copy, where it shows them as they are but for
    // the CR of each CR LF.
    void append(const std::shared_ptr<QFile> &log, qint64 bytes, std::function<void(qint64)> consumed);

    // Whether a chunk is still going in.
    bool isBusy() const { return remaining_ > 0; }

    // Drops the chunk going in, if any, and empties the pane.
    void clear();

    void setObserver(LogObserver *observer) { observer_ = observer; }

    // Continuous: each chunk carries on where the last one ended, with no
    // break of its own, so the pane holds the file's lines exactly (a CR at a
    // chunk's end waits for the next chunk, where an LF may follow it).
    // Otherwise (the default) each chunk is a paragraph of its own.
    void setContinuous(bool continuous) { continuous_ = continuous; }
    bool isContinuous() const { return continuous_; }

    // Where a stretch of the log file went in the pane: its bytes from
    // fileOffset on, size of them, start at position in the view's text, a
    // byte for a byte (asIs) or not (zero bytes left out, a CR LF one break).
    struct Placement
    {
        qint64 fileOffset = 0;
        qint64 position = 0;
        qint64 size = 0;
        bool asIs = true;
    };
    // The stretch holding the file's byte at offset; of size 0 for none.
    Placement placementOf(qint64 offset) const;

private:
    void start(QIODevice *source, const std::shared_ptr<QFile> &log, qint64 bytes, std::function<void(qint64)> consumed);
    void deliverSome();
    // A slice read into data to the view: converted; or, from a log file,
    // as the file holds it where only CR LF pairs differ from the view's form.
    // Whether the view's text of it is data as it is.
    bool showConverted(const char *data, qint64 size);
    bool showFromLog(char *data, qint64 size, qint64 readAt);

    LogView *view_;
    const qint64 maxSliceBytes_;
    qint64 sliceBytes_;
    QIODevice *source_ = nullptr;
    std::shared_ptr<QFile> log_; // the source, when it is a log file
    qint64 remaining_ = 0;
    std::function<void(qint64)> consumed_;
    QByteArray buffer_; // a byte before the slice, for a CR held from the one before
    QByteArray text_;   // the slice in the view's form, where it is converted
    bool newParagraph_ = false;
    bool continuous_ = false;
    bool carriageReturn_ = false; // a CR not yet shown: at a slice's end, it waits for a possible LF
    // Where the last slice's last byte, if a CR, is in its log.
    std::weak_ptr<QFile> heldIn_;
    qint64 heldAt_ = -1;
    QTimer nextTurn_;
    LogObserver *observer_ = nullptr;
    std::vector<Placement> placed_; // in the file's order
};
