#include "LogText.h"

#include "LineBreaks.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include <algorithm>
#include <cstring>
#include <new>

namespace {
// A fingerprint of a block's bytes: four chains of multiplications, each a
// one-to-one map of its state for a given word, so that a change anywhere
// always changes the chain it falls in. Not a defence against anyone; a way
// to tell a log rewritten from one left as it was.
quint64 fingerprintOf(const char *bytes, qint64 size)
{
    constexpr quint64 K = 0xff51afd7ed558ccdull;
    quint64 a = 0x9e3779b97f4a7c15ull, b = 0xc2b2ae3d27d4eb4full, c = 0x165667b19e3779f9ull, d = 0x27d4eb2f165667c5ull;
    for (qint64 at = 0; at + 32 <= size; at += 32) {
        quint64 word[4];
        std::memcpy(word, bytes + at, sizeof word);
        a = (a ^ word[0]) * K;
        b = (b ^ word[1]) * K;
        c = (c ^ word[2]) * K;
        d = (d ^ word[3]) * K;
    }
    const auto turned = [](quint64 v, int bits) { return v << bits | v >> (64 - bits); };
    return a ^ turned(b, 16) ^ turned(c, 32) ^ turned(d, 48);
}

char *allocateBlock(bool inLargePages)
{
    char *block = static_cast<char *>(allocateBigBlock(inLargePages));
    if (!block)
        throw std::bad_alloc();
    return block;
}
} // namespace

LogText::LogText() = default;
LogText::~LogText() = default;

QString LogText::spoolPath() const
{
    return spool_ ? spool_->path() : QString();
}

qint64 LogText::blocksInMemory() const
{
    return std::count_if(resident_.begin(), resident_.end(), [](const char *block) { return block != nullptr; });
}

qint64 LogText::blocksInLogFile() const
{
    return std::count_if(inLog_.begin(), inLog_.end(), [](const InLog &place) { return place.file >= 0; });
}

QString LogText::storeNote() const
{
    if (note_.isEmpty() || lostNote_.isEmpty())
        return note_ + lostNote_;
    return note_ + QLatin1Char(' ') + lostNote_;
}

void LogText::keepInMemory(const QString &why)
{
    note_ = why; // a spool that took blocks before stays, for reading them back
}

// A block to the spool, made at the first; false when it is held in memory
// instead.
bool LogText::write(qint64 index, const char *block)
{
    if (!spool_ && note_.isEmpty()) {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        QString why;
        if (!folder.isEmpty() && QDir().mkpath(folder))
            spool_ = SpoolFile::create(folder, &why);
        if (!spool_)
            keepInMemory(QCoreApplication::translate("LogText", "The log is held in memory: no spool file could be made in %1.")
                             .arg(QDir::toNativeSeparators(folder)));
    }
    if (!spool_ || !note_.isEmpty())
        return false;
    QString why;
    if (spool_->write(index * BlockBytes, block, BlockBytes, &why))
        return true;
    keepInMemory(QCoreApplication::translate("LogText", "The log is held in memory from %1 MB on: its spool file %2 could not be written (%3).")
                     .arg(index * BlockBytes / (1024 * 1024))
                     .arg(QDir::toNativeSeparators(spool_->path()), why));
    return false;
}

// A full block put away: left where the log file holds it, or written to the
// spool. It stays at hand, as the newest.
void LogText::spool(qint64 index)
{
    if (tailInLog_.file >= 0)
        tailInLog_.fingerprint = fingerprintOf(tail_.get(), BlockBytes);
    inLog_.push_back(tailInLog_);
    if (tailInLog_.file < 0 && !write(index, tail_.get())) {
        kept_.push_back(std::move(tail_));
        return;
    }
    atHand_.emplace_back(index, std::move(tail_));
    if (int(atHand_.size()) > BlocksAtHand) {
        // Kept for the next block: memory written once is cheaper than new.
        resident_[std::size_t(atHand_.front().first)] = nullptr;
        spare_ = std::move(atHand_.front().second);
        atHand_.pop_front();
    }
}

void LogText::keepFromLogs()
{
    tailInLog_.file = NotInLog;
    for (std::size_t index = 0; index < inLog_.size(); ++index) {
        if (inLog_[index].file < 0)
            continue;
        const char *held = block(qint64(index)); // read back, and checked
        if (inLog_[index].file < 0)
            continue; // lost already: the log no longer held it
        inLog_[index].file = NotInLog;
        if (write(qint64(index), held))
            continue;
        // No spool: held in memory for good.
        const auto atHand = std::find_if(atHand_.begin(), atHand_.end(),
                                         [index](const auto &block) { return block.first == qint64(index); });
        kept_.push_back(std::move(atHand->second));
        atHand_.erase(atHand);
    }
    logFiles_.clear();
}

void LogText::logStartedAgain(const QFile *file)
{
    const auto found = std::find_if(logFiles_.begin(), logFiles_.end(),
                                    [file](const std::shared_ptr<QFile> &held) { return held.get() == file; });
    if (found == logFiles_.end())
        return;
    const int emptied = int(found - logFiles_.begin());
    if (tailInLog_.file == emptied)
        tailInLog_.file = NotInLog; // in memory; spooled when full
    for (std::size_t index = 0; index < inLog_.size(); ++index) {
        if (inLog_[index].file != emptied)
            continue;
        inLog_[index].file = NotInLog;
        const char *held = resident_[index];
        if (held && write(qint64(index), held))
            continue;
        if (held) { // no spool: held in memory for good
            const auto atHand = std::find_if(atHand_.begin(), atHand_.end(),
                                             [index](const auto &block) { return block.first == qint64(index); });
            kept_.push_back(std::move(atHand->second));
            atHand_.erase(atHand);
            continue;
        }
        inLog_[index].file = LostFromLog;
        lostNote_ = QCoreApplication::translate("LogText", "The solver emptied its log: lines it no longer holds are shown as \"?\".");
    }
    logFiles_[std::size_t(emptied)].reset();
}

// A spooled block read back, in place of the oldest at hand, but never in
// place of a neighbour of the one asked for: a scan going forward or back
// still holds that one.
const char *LogText::load(qint64 index) const
{
    Memory memory;
    if (int(atHand_.size()) >= BlocksAtHand) {
        auto oldest = std::find_if(atHand_.begin(), atHand_.end(),
                                   [index](const auto &held) { return held.first != index - 1 && held.first != index + 1; });
        resident_[std::size_t(oldest->first)] = nullptr;
        memory = std::move(oldest->second);
        atHand_.erase(oldest);
    } else {
        memory.reset(allocateBlock(true));
    }
    const InLog &place = inLog_[std::size_t(index)];
    bool read = false;
    if (place.file >= 0)
        read = loadFromLog(index, memory.get());
    else if (place.file == NotInLog)
        read = spool_ && spool_->read(index * BlockBytes, memory.get(), BlockBytes);
    if (!read)
        fillLost(index, memory.get());
    const char *block = memory.get();
    atHand_.emplace_back(index, std::move(memory));
    resident_[std::size_t(index)] = block;
    return block;
}

// What is left to show of a block lost (the spool taken away, or the log no
// longer as it was): as many line breaks as it held, every line start known
// kept where it was, so that every line after is still where it was. The
// lines between share the bytes evenly; each shows one '?' (a line that goes
// on from a lost block already has its own) and the rest is filler that
// neither the view nor a copy shows.
void LogText::fillLost(qint64 index, char *block) const
{
    std::memset(block, LostFiller, std::size_t(BlockBytes));
    const qint64 start = index * BlockBytes;
    const qint64 end = start + BlockBytes;
    const qint64 breaks = (std::size_t(index) + 1 < breaksBefore_.size() ? breaksBefore_[std::size_t(index) + 1] : lineCount_ - 1)
                          - breaksBefore_[std::size_t(index)];
    qint64 before = breaksBefore_[std::size_t(index)]; // line breaks before from
    qint64 from = start;
    bool marked = index > 0 && inLog_[std::size_t(index) - 1].file == LostFromLog;
    // [from, to) holding count breaks; a line starts at to if anchored.
    const auto share = [&](qint64 to, qint64 count, bool anchored) {
        const qint64 pieces = anchored ? count : count + 1;
        if (pieces == 0)
            return;
        const qint64 length = to - from;
        const qint64 base = length / pieces, extra = length % pieces;
        qint64 at = from;
        for (qint64 piece = 0; piece < pieces; ++piece) {
            const qint64 size = base + (piece < extra ? 1 : 0);
            const bool broken = piece < count;
            if (!marked && size > (broken ? 1 : 0))
                block[at - start] = '?';
            marked = false;
            at += size;
            if (broken)
                block[at - 1 - start] = '\n';
        }
    };
    const auto first = std::upper_bound(anchors_.begin(), anchors_.end(), start);
    for (auto anchor = first; anchor != anchors_.end() && *anchor <= end; ++anchor) {
        const qint64 line = qint64(anchor - anchors_.begin()) * LinesPerAnchor; // starts at *anchor
        share(*anchor, line - before, true);
        before = line;
        from = *anchor;
    }
    share(end, breaksBefore_[std::size_t(index)] + breaks - before, false);
}

// A block read again from the log file; false, and the block given up, when
// the log no longer holds it as it was: too short, or other bytes than its
// fingerprint says were shown.
bool LogText::loadFromLog(qint64 index, char *block) const
{
    InLog &place = const_cast<InLog &>(inLog_[std::size_t(index)]);
    QFile &file = *logFiles_[std::size_t(place.file)];
    // Read straight into the block unless there are CRs to leave out.
    const bool withReturns = place.length != BlockBytes;
    if (withReturns)
        fileBytes_.resize(std::size_t(place.length));
    char *into = withReturns ? fileBytes_.data() : block;
    const qint64 keep = file.pos();
    qint64 done = 0;
    if (file.seek(place.offset)) {
        for (qint64 n = 0; done < place.length && (n = file.read(into + done, place.length - done)) > 0;)
            done += n;
    }
    file.seek(keep);
    bool same = done == place.length;
    if (same && withReturns) {
        const char *in = into;
        same = LineBreaks::withoutReturns(in, into + done, block, block + BlockBytes) == BlockBytes && in == into + done;
    }
    same = same && fingerprintOf(block, BlockBytes) == place.fingerprint;
    if (!same) {
        place.file = LostFromLog;
        lostNote_ = QCoreApplication::translate("LogText", "The solver rewrote its log: lines it no longer holds as they were are shown as \"?\".");
    }
    return same;
}

void LogText::append(const char *data, qint64 size)
{
    append(data, size, nullptr, 0);
}

void LogText::append(const char *data, qint64 size, const std::shared_ptr<QFile> &file, qint64 fileOffset)
{
    // Which of the log files read this is; a log replaced again and again
    // stops being read back in place past a few, to hold few handles.
    constexpr std::size_t MostLogFiles = 16;
    int fileIndex = NotInLog;
    if (file) {
        const auto found = std::find(logFiles_.begin(), logFiles_.end(), file);
        if (found != logFiles_.end()) {
            fileIndex = int(found - logFiles_.begin());
        } else if (logFiles_.size() < MostLogFiles) {
            fileIndex = int(logFiles_.size());
            logFiles_.push_back(file);
        }
    }
    for (const char *end = data + size; data < end;) {
        const qint64 offset = size_ % BlockBytes;
        if (offset == 0) {
            tail_ = spare_ ? std::move(spare_) : Memory(allocateBlock(!resident_.empty()));
            resident_.push_back(tail_.get());
            breaksBefore_.push_back(lineCount_ - 1);
            tailInLog_ = {fileIndex, fileOffset, 0, 0};
        } else if (tailInLog_.file != fileIndex || tailInLog_.offset + tailInLog_.length != fileOffset) {
            tailInLog_.file = NotInLog; // not the log's bytes, or not where they follow on
        }
        char *target = tail_.get() + offset;
        const char *from = data;
        qint64 n;
        if (file) {
            n = LineBreaks::withoutReturns(data, end, target, tail_.get() + BlockBytes);
        } else {
            n = std::min(qint64(end - data), BlockBytes - offset);
            std::memcpy(target, data, std::size_t(n));
            data += n;
        }
        indexLines(target, n);
        size_ += n;
        fileOffset += data - from;
        tailInLog_.length += data - from;
        if (size_ % BlockBytes == 0)
            spool(size_ / BlockBytes - 1);
    }
    longestLine_ = std::max(longestLine_, size_ - lastLineStart_);
}

// The line breaks of text just added at size_, 64 bytes at a time: per 64,
// the first and last break, how many, and the one that starts an anchored line.
void LogText::indexLines(const char *text, qint64 size)
{
    const auto breakAt = [this](qint64 position) {
        longestLine_ = std::max(longestLine_, position - lastLineStart_);
        lastLineStart_ = position + 1;
        if (lineCount_++ % LinesPerAnchor == 0)
            anchors_.push_back(lastLineStart_);
    };
    qint64 at = 0;
    for (; size - at >= 64; at += 64) {
        quint64 breaks = LineBreaks::maskOf64(text + at);
        if (!breaks)
            continue;
        const qint64 base = size_ + at;
        if (longestLine_ < 64) { // lines shorter than 64 may be the longest: each counts
            for (; breaks; breaks &= breaks - 1)
                breakAt(base + LineBreaks::lowestBit(breaks));
            continue;
        }
        longestLine_ = std::max(longestLine_, base + LineBreaks::lowestBit(breaks) - lastLineStart_);
        const int count = LineBreaks::bitCount(breaks);
        const qint64 toAnchor = (LinesPerAnchor - lineCount_ % LinesPerAnchor) % LinesPerAnchor;
        if (toAnchor < count) {
            quint64 rest = breaks;
            for (qint64 i = 0; i < toAnchor; ++i)
                rest &= rest - 1;
            anchors_.push_back(base + LineBreaks::lowestBit(rest) + 1);
        }
        lineCount_ += count;
        lastLineStart_ = base + LineBreaks::highestBit(breaks) + 1;
    }
    for (const char *p = text + at, *end = text + size; (p = static_cast<const char *>(std::memchr(p, '\n', std::size_t(end - p))));) {
        breakAt(size_ + (p - text));
        ++p;
    }
}

qint64 LogText::skipLines(qint64 position, qint64 count) const
{
    while (count > 0 && position < size_) {
        const qint64 offset = position % BlockBytes;
        const qint64 span = std::min(BlockBytes - offset, size_ - position);
        const char *begin = block(position / BlockBytes) + offset;
        const char *newline = static_cast<const char *>(std::memchr(begin, '\n', std::size_t(span)));
        if (!newline) {
            position += span;
            continue;
        }
        position += newline - begin + 1;
        --count;
    }
    return position;
}

qint64 LogText::lineStart(qint64 line) const
{
    const qint64 anchorLine = line - line % LinesPerAnchor;
    qint64 from = anchorLine, start = anchors_[std::size_t(line / LinesPerAnchor)];
    if (knownLine_ >= anchorLine && knownLine_ <= line) {
        from = knownLine_;
        start = knownStart_;
    }
    start = skipLines(start, line - from);
    knownLine_ = line;
    knownStart_ = start;
    return start;
}

qint64 LogText::lineLength(qint64 line) const
{
    const qint64 start = lineStart(line);
    const qint64 end = line + 1 < lineCount_ ? skipLines(start, 1) - 1 : size_;
    return end - start;
}

qint64 LogText::lineAt(qint64 position) const
{
    const auto after = std::upper_bound(anchors_.begin(), anchors_.end(), position);
    const qint64 anchor = qint64(after - anchors_.begin()) - 1;
    qint64 line = anchor * LinesPerAnchor;
    qint64 start = anchors_[std::size_t(anchor)];
    while (line + 1 < lineCount_) {
        const qint64 next = skipLines(start, 1); // the start of the line after
        if (next > position)
            break;
        start = next;
        ++line;
    }
    knownLine_ = line;
    knownStart_ = start;
    return line;
}

QByteArray LogText::lineBytes(qint64 line) const
{
    QByteArray bytes = this->bytes(lineStart(line), lineLength(line));
    bytes.removeIf([](char c) { return c == LostFiller; });
    return bytes;
}

QByteArray LogText::bytes(qint64 position, qint64 length) const
{
    position = std::clamp<qint64>(position, 0, size_);
    length = std::clamp<qint64>(length, 0, size_ - position);
    QByteArray bytes(length, Qt::Uninitialized);
    copy(position, length, bytes.data());
    return bytes;
}

qint64 LogText::copy(qint64 position, qint64 length, char *out) const
{
    position = std::clamp<qint64>(position, 0, size_);
    length = std::clamp<qint64>(length, 0, size_ - position);
    for (qint64 left = length; left > 0;) {
        const qint64 offset = position % BlockBytes;
        const qint64 n = std::min(left, BlockBytes - offset);
        std::memcpy(out, block(position / BlockBytes) + offset, std::size_t(n));
        out += n;
        position += n;
        left -= n;
    }
    return length;
}

QString LogText::text(qint64 position, qint64 length) const
{
    position = std::clamp<qint64>(position, 0, size_);
    length = std::clamp<qint64>(length, 0, size_ - position);
    QString text;
    text.reserve(length);
    while (length > 0) {
        const qint64 offset = position % BlockBytes;
        const qint64 n = std::min(length, BlockBytes - offset);
        text.append(QLatin1StringView(block(position / BlockBytes) + offset, n));
        position += n;
        length -= n;
    }
    return text;
}

namespace {
char folded(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}
} // namespace

bool LogText::matchesAt(const QByteArray &needle, qint64 at, bool caseSensitive) const
{
    const qint64 n = needle.size();
    if (at < 0 || at + n > size_)
        return false;
    for (qint64 i = 0; i < n; ++i) {
        const char c = this->at(at + i);
        if (caseSensitive ? c != needle[i] : folded(c) != folded(needle[i]))
            return false;
    }
    return true;
}

qint64 LogText::find(const QByteArray &needle, qint64 from, bool backwards, bool caseSensitive) const
{
    if (backwards) {
        if (needle.isEmpty())
            return -1;
        const char first = caseSensitive ? needle[0] : folded(needle[0]);
        // Block by block from the end, comparing first characters in place.
        for (qint64 at = std::min(from, size_ - needle.size()); at >= 0;) {
            const char *block = this->block(at / BlockBytes);
            const qint64 blockStart = at - at % BlockBytes;
            for (const char *p = block + (at - blockStart); p >= block; --p) {
                if ((caseSensitive ? *p : folded(*p)) == first && matchesAt(needle, blockStart + (p - block), caseSensitive))
                    return blockStart + (p - block);
            }
            at = blockStart - 1;
        }
        return -1;
    }
    return findBefore(needle, from, size_, caseSensitive);
}

qint64 LogText::findBefore(const QByteArray &needle, qint64 from, qint64 to, bool caseSensitive) const
{
    qint64 found = -1;
    forEachMatch(needle, from, to, caseSensitive, [&found](qint64 at) {
        found = at;
        return false;
    });
    return found;
}

void LogText::forEachMatch(const QByteArray &needle, qint64 from, qint64 to, bool caseSensitive,
                           const std::function<bool(qint64)> &visit) const
{
    const qint64 n = needle.size();
    to = std::min(to, size_ - n + 1); // the last place a match can start, plus one
    if (n == 0)
        return;
    // Candidates are the places of the needle's first character, found with
    // memchr block by block (for both cases of a letter), so that a search over
    // a large log stays a scan of memory.
    const char first = needle[0];
    const char lower = folded(first);
    const char upper = lower >= 'a' && lower <= 'z' ? char(lower - 'a' + 'A') : lower;
    const char other = caseSensitive ? first : first == lower ? upper : lower;
    const auto next = [](const char *from, const char *end, char c) {
        return from < end ? static_cast<const char *>(std::memchr(from, c, std::size_t(end - from))) : nullptr;
    };
    for (qint64 at = std::max<qint64>(from, 0); at < to;) {
        const qint64 offset = at % BlockBytes;
        const char *block = this->block(at / BlockBytes);
        const qint64 span = std::min(BlockBytes - offset, to - at);
        const char *begin = block + offset;
        const char *end = begin + span;
        const char *hitFirst = next(begin, end, first);
        const char *hitOther = other != first ? next(begin, end, other) : nullptr;
        while (hitFirst || hitOther) {
            const bool takeFirst = hitFirst && (!hitOther || hitFirst < hitOther);
            const char *hit = takeFirst ? hitFirst : hitOther;
            if (matchesAt(needle, at + (hit - begin), caseSensitive) && !visit(at + (hit - begin)))
                return;
            if (takeFirst)
                hitFirst = next(hit + 1, end, first);
            else
                hitOther = next(hit + 1, end, other);
        }
        at += span;
    }
}
