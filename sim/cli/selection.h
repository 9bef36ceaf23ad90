// The items a selection names (--select, a run file's step, plot's ITEM list), read one way
// only.
//
// A value is a comma-separated list of item references; a comma that belongs to a name is
// written "\," and a backslash "\\". A reference is
//   NAME          the one item of that name,
//   OWNER/BONE    the bone BONE of the object OWNER,
//   KIND:NAME     the item of that kind and name (object, bone, light or camera; a bone as
//                 bone:NAME or bone:OWNER/BONE),
//   id:0xHEX      the item with that id (the ids are shown where a name is ambiguous).
// A reference that fits more than one item, or that could be read two ways (an item named
// "bone:Arm" beside a bone "Arm", an item "A/B" beside the bone B of A, a list "A,B" beside an
// item of that name), is an error naming each reading; so is an item named twice.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sim/scene.h"

namespace fennrake_host {

class ItemFinder {
  public:
    explicit ItemFinder(const sim::Scene& scene);
    ~ItemFinder();
    ItemFinder(const ItemFinder&) = delete;
    ItemFinder& operator=(const ItemFinder&) = delete;

    // The items one value names, in order. Throws InputError "WHERE--select: ..." (`option`
    // names the option in the message).
    std::vector<const sim::Item*> find(const std::string& value, const std::string& where,
                                       const std::string& option = "--select") const;

  private:
    // " (did you mean 'NAME'?)" for the name nearest to an unknown one; "" when none is near.
    std::string suggestion(const std::string& text) const;

    struct Index;
    const sim::Scene& scene_;
    std::unique_ptr<Index> index_;
};

// The items the values name, in order; an item named twice is an error.
std::vector<ItemId> resolveSelection(const sim::Scene& scene,
                                     const std::vector<std::string>& values,
                                     const std::string& where);

}  // namespace fennrake_host
