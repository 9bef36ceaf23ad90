// The selection list handed to the module, kept in step with the scene's selection.
#include "sim/host/selection_list.h"

#include <algorithm>

namespace sim {

// Makes room for `entries` ids (the closing 0 included) without moving the list later: a list
// too small is replaced by one of at least twice its capacity holding the same entries, and
// the old one is kept, not freed, so that it keeps its contents.
void SelectionList::reserve(size_t entries) {
    if (entries <= list_.capacity())
        return;
    std::vector<ItemId> grown;
    grown.reserve(std::max({entries, 2 * list_.capacity(), size_t{16}}));
    grown.assign(list_.begin(), list_.end());
    if (list_.capacity() > 0)
        outgrown_.push_back(std::move(list_));
    list_ = std::move(grown);
}

// Empties the id set by erasing the listed ids one by one: clear() would walk every bucket,
// and a set that once held a large selection keeps its buckets.
void SelectionList::forgetIds() {
    if (ids_.empty())
        return;
    for (ItemId id : list_)
        ids_.erase(id);
}

void SelectionList::store(const std::vector<ItemId>& selection) {
    reserve(selection.size() + 1);
    forgetIds();
    list_.clear();  // keeps the capacity: the list stays where it is
    list_.insert(list_.end(), selection.begin(), selection.end());
    list_.push_back(0);
    ids_.insert(selection.begin(), selection.end());
}

bool SelectionList::matches(const std::vector<ItemId>& selection) const {
    return list_.size() == selection.size() + 1 &&
           std::equal(selection.begin(), selection.end(), list_.begin());
}

bool SelectionList::endsMatch(const std::vector<ItemId>& selection) const {
    const size_t n = selection.size();
    return list_.size() == n + 1 &&
           (n == 0 || (list_[0] == selection[0] && list_[n - 1] == selection[n - 1]));
}

void SelectionList::sync(const std::vector<ItemId>& selection, SelectionCheck check) {
    const bool inStep = check == SelectionCheck::Whole ? matches(selection) : endsMatch(selection);
    if (!inStep)
        store(selection);
}

void SelectionList::selectOnly(std::vector<ItemId>& selection, ItemId id) {
    sync(selection, SelectionCheck::EndsOnly);
    selection.assign(1, id);
    reserve(2);
    forgetIds();
    list_.clear();
    list_.push_back(id);
    list_.push_back(0);
    ids_.insert(id);
}

void SelectionList::add(std::vector<ItemId>& selection, ItemId id) {
    sync(selection, SelectionCheck::EndsOnly);
    if (!ids_.insert(id).second)
        return;
    selection.push_back(id);
    reserve(list_.size() + 1);
    list_.back() = id;
    list_.push_back(0);
}

}  // namespace sim
