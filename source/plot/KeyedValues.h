#pragma once

#include "BlockStore.h"

#include <QtGlobal>

#include <algorithm>
#include <cstring>
#include <vector>

// Values by a key that never goes down, appended in its order (a line's
// points by iteration). The keys mostly go up by one step (an iteration at a
// time): each such stretch is held as its first key and its step, so that a
// value costs itself alone; keys that do not keep to a step (each computed
// key is checked to be the one given) are held one by one once they are most
// of them.
class KeyedValues
{
public:
    void append(double key, double value)
    {
        const qint64 index = values_.size();
        values_.append(value);
        if (!keys_.isEmpty() || (runs_.empty() && index > 0)) {
            keys_.append(key);
            return;
        }
        if (!runs_.empty()) {
            Run &last = runs_.back();
            const qint64 length = index - last.start;
            if (length == 1 && same(last.first + (key - last.first), key)) {
                last.step = key - last.first;
                return;
            }
            if (length > 1 && same(last.first + double(length) * last.step, key))
                return;
        }
        runs_.push_back({index, key, 0});
        if (qint64(runs_.size()) * 4 > index + 1 && runs_.size() > 16) { // stretches too short to pay: every key kept
            for (qint64 i = 0; i <= index; ++i)
                keys_.append(keyInRuns(i));
            runs_.clear();
        }
    }
    qint64 size() const { return values_.size(); }
    bool isEmpty() const { return values_.isEmpty(); }
    double keyAt(qint64 i) const
    {
        return keys_.isEmpty() ? keyInRuns(i) : keys_.at(i);
    }
    double valueAt(qint64 i) const { return values_.at(i); }
    // The first whose key is not below key.
    qint64 lowerBound(double key) const
    {
        qint64 low = 0, high = size();
        while (low < high) {
            const qint64 middle = low + (high - low) / 2;
            if (keyAt(middle) < key)
                low = middle + 1;
            else
                high = middle;
        }
        return low;
    }
    void clear()
    {
        values_.clear();
        keys_.clear();
        runs_.clear();
    }

private:
    double keyInRuns(qint64 i) const
    {
        const auto after = std::upper_bound(runs_.begin(), runs_.end(), i, [](qint64 at, const Run &run) { return at < run.start; });
        const Run &run = *(after - 1);
        return i == run.start ? run.first : run.first + double(i - run.start) * run.step;
    }
    static bool same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; } // -0 is not 0 here
    // The keys of points start, start + 1, ... up to the next stretch's start.
    struct Run
    {
        qint64 start;
        double first;
        double step;
    };
    BlockStore<double> values_;
    BlockStore<double> keys_; // every key, once the stretches did not pay
    std::vector<Run> runs_;
};
