#include "LogText.h"

#include <algorithm>
#include <cstring>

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
        if (offset == 0 && qint64(blocks_.size()) * BlockBytes == size_)
            blocks_.push_back(std::make_unique<char[]>(std::size_t(BlockBytes)));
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

qint64 LogText::find(const QByteArray &needle, qint64 from, bool backwards, bool caseSensitive) const
{
    const qint64 n = needle.size();
    if (n == 0 || n > size_)
        return -1;
    const auto matchesAt = [&](qint64 at) {
        for (qint64 i = 0; i < n; ++i) {
            const char c = at + i < size_ ? this->at(at + i) : '\0';
            if (caseSensitive ? c != needle[i] : folded(c) != folded(needle[i]))
                return false;
        }
        return true;
    };
    // Block by block, so that a search over a large log stays a scan of memory.
    if (backwards) {
        for (qint64 at = std::min(from, size_ - n); at >= 0; --at)
            if (matchesAt(at))
                return at;
        return -1;
    }
    const char first = needle[0];
    for (qint64 at = std::max<qint64>(from, 0); at + n <= size_;) {
        const qint64 offset = at % BlockBytes;
        const char *block = blocks_[std::size_t(at / BlockBytes)].get();
        const qint64 blockEnd = std::min(BlockBytes, size_ - (at - offset));
        const char *hit = block + offset;
        if (caseSensitive) {
            hit = static_cast<const char *>(std::memchr(hit, first, std::size_t(blockEnd - offset)));
            if (!hit) {
                at += blockEnd - offset;
                continue;
            }
        }
        at = (at - offset) + (hit - block);
        if (at + n > size_)
            return -1;
        if (matchesAt(at))
            return at;
        ++at;
    }
    return -1;
}
