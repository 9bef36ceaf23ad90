// Item names that a user cannot tell apart: names that differ only in Unicode normalisation
// (NFC "Café" beside NFD "Café") or by characters that draw nothing (zero-width spaces,
// direction marks). Layout shows them identically, so `check` warns of them.
#pragma once

#include <string>
#include <vector>

#include "sim/scene.h"

namespace fennrake_host {

// The name as it looks: canonically decomposed (NFD) with the invisible characters left out.
// Two names look alike when their forms are equal.
std::string lookAlikeForm(const std::string& name);

// One line per group of distinct names that look alike, each name shown with its characters
// beyond ASCII as \u{XXXX}: "names that look alike: 'Caf\u{E9}_L' and 'Cafe\u{301}_L' (they
// differ in Unicode normalisation)". Linear in the names; only names beyond ASCII are decomposed.
std::vector<std::string> lookAlikeNames(const sim::Scene& scene);

}  // namespace fennrake_host
