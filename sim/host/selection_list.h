// The selection list: the scene's selection as the module reads it ("LW Interface Info 3"
// selectedItems), one 0-terminated list of ids that the host updates in place.
//
// As in Layout, a module that wants the selection as it was must copy it. The list's room
// grows by doubling; a list that was outgrown stays readable, with the contents it had then,
// until the next run begins (Module::run, Host::beginRun, releaseOutgrown).
//
// Cost: a lookup compares the whole selection with the list; the host's own "SelectItem" and
// "AddToSelection" update the scene, the list and a set of the selected ids together in O(1)
// (amortised), and after any accepted command only the selection's length and end entries are
// compared, so a change made to scene.selection from outside while a module runs shows at the
// next lookup unless it changed the length or an end entry.
#pragma once

#include <deque>
#include <unordered_set>
#include <vector>

#include "module/host_contract.h"

namespace sim {

// How closely sync compares the list with the scene's selection: Whole compares every entry
// (a lookup does this); EndsOnly compares the length and the end entries, in O(1), which is
// enough between the host's own commands, since they keep list and scene in step.
enum class SelectionCheck { Whole, EndsOnly };

class SelectionList {
  public:
    // The list as handed out: the ids, then 0.
    const ItemId* data() const { return list_.data(); }

    // Brings the list in step with the scene's selection, in place when it has room.
    void sync(const std::vector<ItemId>& selection, SelectionCheck check);
    // "SelectItem": the item alone, in the scene and in the list.
    void selectOnly(std::vector<ItemId>& selection, ItemId id);
    // "AddToSelection": the item at the end, unless it is selected already.
    void add(std::vector<ItemId>& selection, ItemId id);
    // Frees the lists outgrown during the previous run.
    void releaseOutgrown() { outgrown_.clear(); }

  private:
    void reserve(size_t entries);
    void forgetIds();
    void store(const std::vector<ItemId>& selection);
    bool matches(const std::vector<ItemId>& selection) const;
    bool endsMatch(const std::vector<ItemId>& selection) const;

    std::vector<ItemId> list_;
    // Lists that were outgrown: the module may still hold them.
    std::deque<std::vector<ItemId>> outgrown_;
    std::unordered_set<ItemId> ids_;  // the ids in list_
};

}  // namespace sim
