// Finding an item's left/right mirror partner by name: "Arm_L" and "Arm_R" differ only in their
// final side letter, preceded by the separator of the naming convention.
#pragma once

#include <cstddef>
#include <cstdint>

#include "module/host_contract.h"

namespace fennrake {

// Naming conventions (pairNaming): 0 "str_L:R" ('_'), 1 "str-L:R" ('-'), 2 "str L:R" (' ').
// Any other value names no convention and gives '\0', which no name matches.
char namingSeparator(int32_t pairNaming);

// Copies name into out (which holds at least strlen(name) + 1 bytes) without a duplicate
// suffix such as " (2)"; returns the length copied, or -1 for a null name (out untouched).
int64_t stripCopySuffix(const char* name, char* out);

// Swaps a final 'L'/'R' preceded by the convention's separator, in place: 1 when swapped,
// 0 when the name does not follow the convention (buffer unchanged).
int32_t swapSideLetter(char* buffer, size_t length, int32_t pairNaming);

// For i in 0..count-1 writes the partner of input[i] into output[i], or 0 when there is none.
// The kind of input[0] decides where every partner is sought: the bones of the first bone's
// object, all objects, or all items of that kind. Among candidates of the same name the first
// in host order wins.
//
// The candidates' names are gathered once into an index (each candidate's name is asked of the
// host once per call), so a call costs O(count + candidates). Returns false when memory for the
// working names or the index ran out; every output entry is then 0.
bool findMirrorPartners(const HostItems* items, const HostObjects* objects, const ItemId* input,
                        ItemId* output, size_t count, int32_t pairNaming);

// The same results by walking every candidate for every input item (O(count * candidates)
// host calls). Kept as the reference the indexed lookup is compared against.
bool findMirrorPartnersByWalk(const HostItems* items, const HostObjects* objects,
                              const ItemId* input, ItemId* output, size_t count,
                              int32_t pairNaming);

}  // namespace fennrake
