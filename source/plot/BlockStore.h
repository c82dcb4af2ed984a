#pragma once

#include "bigblocks.h"

#include <QtGlobal>

#include <new>
#include <type_traits>
#include <utility>
#include <vector>

// Values appended one after another in large blocks that never move once
// written: a vector that grows copies what it holds and touches twice the
// memory, which at millions of values is where a burst of log spends its time.
template <class T>
class BlockStore
{
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    BlockStore() = default;
    BlockStore(const BlockStore &) = delete;
    BlockStore &operator=(const BlockStore &) = delete;
    BlockStore(BlockStore &&other) noexcept : blocks_(std::move(other.blocks_)), size_(std::exchange(other.size_, 0)) {}
    ~BlockStore() { clear(); }

    void append(const T &value)
    {
        if (size_ == qint64(blocks_.size()) * PerBlock) {
            void *block = allocateBigBlock(!blocks_.empty());
            if (!block)
                throw std::bad_alloc();
            blocks_.push_back(static_cast<T *>(block));
        }
        blocks_.back()[size_ % PerBlock] = value;
        ++size_;
    }
    void clear()
    {
        for (T *block : blocks_)
            freeBigBlock(block);
        blocks_.clear();
        size_ = 0;
    }
    qint64 size() const { return size_; }
    bool isEmpty() const { return size_ == 0; }
    const T &at(qint64 i) const { return blocks_[std::size_t(i / PerBlock)][i % PerBlock]; }
    const T &back() const { return at(size_ - 1); }
    // The first value for which below is false; below must be true of a
    // start of the values and false of the rest.
    template <class Below>
    qint64 partitionPoint(Below below) const
    {
        qint64 low = 0, high = size_;
        while (low < high) {
            const qint64 middle = low + (high - low) / 2;
            if (below(at(middle)))
                low = middle + 1;
            else
                high = middle;
        }
        return low;
    }

private:
    static constexpr qint64 PerBlock = qint64(BigBlockBytes / sizeof(T));
    std::vector<T *> blocks_;
    qint64 size_ = 0;
};
