#include "LogText.h"

#include <algorithm>
#include <cstring>
#include <new>

qint64 LogText::lineLength(qint64 line) const
{
    const qint64 end = line + 1 < lineCount() ? lineStart(line + 1) - 1 : size_;
    return end - lineStart(line);
}

qint64 LogText::lineAt(qint64 position) const
{
    const auto after = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), position);
    return qint64(after - lineStarts_.begin()) - 1;
}

void LogText::append(const char *data, qint64 size)
{
    const qint64 first = size_;
    while (size > 0) {
        const qint64 offset = size_ % BlockBytes;
        if (offset == 0 && qint64(blocks_.size()) * BlockBytes == size_) {
            char *block = static_cast<char *>(allocateBigBlock(!blocks_.empty()));
            if (!block)
                throw std::bad_alloc();
            blocks_.emplace_back(block);
        }
        const qint64 n = std::min(size, BlockBytes - offset);
        char *target = blocks_.back().get() + offset;
        std::memcpy(target, data, std::size_t(n));
        for (const char *p = target, *end = target + n; (p = static_cast<const char *>(std::memchr(p, '\n', std::size_t(end - p))));) {
            const qint64 position = size_ + (p - target);
            longestLine_ = std::max(longestLine_, position - lineStarts_.back());
            lineStarts_.push_back(position + 1);
            ++p;
        }
        size_ += n;
        data += n;
        size -= n;
    }
    if (size_ > first)
        longestLine_ = std::max(longestLine_, size_ - lineStarts_.back());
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
        text.append(QLatin1StringView(blocks_[std::size_t(position / BlockBytes)].get() + offset, n));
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
            const char *block = blocks_[std::size_t(at / BlockBytes)].get();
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
        const char *block = blocks_[std::size_t(at / BlockBytes)].get();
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
