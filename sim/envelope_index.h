// The time index of an envelope with more than a few keys (sim/envelope.cpp): its key nodes by
// time, in sorted runs of contiguous entries.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "sim/envelope_node.h"

namespace sim {

// The keys of an envelope by time: runs of at most kChunkEntries node entries, each
// run sorted and the runs in time order, with the last time of every run beside them for the
// search. Finding a time is a binary search over the runs' last times (contiguous) and one
// inside a run (reading the times from the nodes, which sit together in their blocks); adding or
// removing an entry moves at most one run's entries (a run splits in two when it overflows and goes
// when it empties), so every operation is O(log n) plus a bounded move, whatever the number of
// keys. Times are compared with <, so -0 and +0 are one time, and the index never holds NaN.
class TimeIndex {
  public:
    // The node at exactly `time`, or null.
    Envelope::Node* find(double time) const {
        const size_t c = runFor(time);
        if (c == runs_.size())
            return nullptr;
        const Run& run = runs_[c];
        const auto it = lowerBound(run, time);
        return it != run.end() && !(time < it->time()) ? it->node : nullptr;
    }

    // The node of the first entry later than `time`, or null.
    Envelope::Node* firstAfter(double time) const {
        auto c = static_cast<size_t>(std::upper_bound(lastTimes_.begin(), lastTimes_.end(), time) -
                                     lastTimes_.begin());
        if (c == runs_.size())
            return nullptr;
        const Run& run = runs_[c];
        return std::upper_bound(run.begin(), run.end(), time,
                                [](double t, const Entry& e) { return t < e.time(); })
            ->node;
    }

    // Adds an entry at `time`, which must be absent. Returns the node of the entry after it,
    // or null when it is the last.
    Envelope::Node* insert(double time, Envelope::Node* node) {
        if (runs_.empty()) {
            runs_.emplace_back();  // grows with its keys: most envelopes hold a few
            runs_.back().reserve(std::min(firstRunRoom_, kChunkEntries + 1));
            lastTimes_.push_back(time);
        }
        // A time after every run's last goes at the end of the last run.
        const size_t c = std::min(runFor(time), runs_.size() - 1);
        Run& run = runs_[c];
        const auto at = run.insert(lowerBound(run, time), Entry{node});
        const auto position = static_cast<size_t>(at - run.begin());
        Envelope::Node* after = position + 1 < run.size() ? run[position + 1].node
                                : c + 1 < runs_.size()    ? runs_[c + 1].front().node
                                                          : nullptr;
        lastTimes_[c] = run.back().time();
        if (run.size() > kChunkEntries)
            split(c);
        ++size_;
        return after;
    }

    // Adds an entry at `time`, which must be later than every entry: at the end of the last run.
    void append(double time, Envelope::Node* node) {
        if (runs_.empty()) {
            insert(time, node);
            return;
        }
        runs_.back().push_back(Entry{node});
        lastTimes_.back() = time;
        if (runs_.back().size() > kChunkEntries)
            split(runs_.size() - 1);
        ++size_;
    }

    // Removes the entry at `time`, when there is one.
    void erase(double time) {
        const size_t c = runFor(time);
        if (c == runs_.size())
            return;
        Run& run = runs_[c];
        const auto it = lowerBound(run, time);
        if (it == run.end() || time < it->time())
            return;
        run.erase(it);
        --size_;
        if (run.empty()) {
            runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(c));
            lastTimes_.erase(lastTimes_.begin() + static_cast<std::ptrdiff_t>(c));
        } else {
            lastTimes_[c] = run.back().time();
        }
    }

    // Fills an empty index with the nodes of a list in time order, from `head` on.
    void build(Envelope::Node* head, size_t count) {
        runs_.reserve(count / kChunkEntries + 1);
        lastTimes_.reserve(count / kChunkEntries + 1);
        for (Envelope::Node* node = head; node != nullptr; node = node->next) {
            if (runs_.empty() || runs_.back().size() == kChunkEntries) {
                // The first run of a short list takes room for the keys it was made for.
                const size_t room = runs_.empty() && count < kChunkEntries
                                        ? std::max(firstRunRoom_, 2 * count)
                                        : kChunkEntries + 1;
                runs_.emplace_back();
                runs_.back().reserve(std::min(room, kChunkEntries + 1));
                lastTimes_.push_back(node->time);
            }
            runs_.back().push_back(Entry{node});
            lastTimes_.back() = node->time;
            ++size_;
        }
    }

    size_t size() const { return size_; }
    // Room for this many entries in the first run, when it is made.
    void reserveFirstRun(size_t entries) { firstRunRoom_ = entries; }

  private:
    // The time of an entry is its node's: an entry is the node's address alone (8 bytes), at
    // the cost of reading the node in the search within a run.
    struct Entry {
        Envelope::Node* node;
        double time() const { return node->time; }
    };
    using Run = std::vector<Entry>;
    // 64 entries of 8 bytes: a run is half a kilobyte, moved in a few cache lines.
    static constexpr size_t kChunkEntries = 64;

    static Run::const_iterator lowerBound(const Run& run, double time) {
        return std::lower_bound(run.begin(), run.end(), time,
                                [](const Entry& e, double t) { return e.time() < t; });
    }
    static Run::iterator lowerBound(Run& run, double time) {
        return std::lower_bound(run.begin(), run.end(), time,
                                [](const Entry& e, double t) { return e.time() < t; });
    }

    // The first run whose last time is not before `time` (runs_.size() when there is none).
    size_t runFor(double time) const {
        return static_cast<size_t>(std::lower_bound(lastTimes_.begin(), lastTimes_.end(), time) -
                                   lastTimes_.begin());
    }

    // Moves the upper half of an overflowing run into a new run after it.
    void split(size_t c) {
        Run upper;
        upper.reserve(kChunkEntries + 1);
        const auto half = static_cast<std::ptrdiff_t>(runs_[c].size() / 2);
        upper.assign(runs_[c].begin() + half, runs_[c].end());
        runs_[c].erase(runs_[c].begin() + half, runs_[c].end());
        lastTimes_[c] = runs_[c].back().time();
        const double upperLast = upper.back().time();
        runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(c) + 1, std::move(upper));
        lastTimes_.insert(lastTimes_.begin() + static_cast<std::ptrdiff_t>(c) + 1, upperLast);
    }

    std::vector<Run> runs_;
    std::vector<double> lastTimes_;  // runs_[c].back().time(), for every c
    size_t size_ = 0;
    size_t firstRunRoom_ = 0;
};

}  // namespace sim
