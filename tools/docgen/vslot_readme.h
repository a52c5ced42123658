// vslot/README.md's command tables, written from the virtual card's behaviour comments and the
// command layouts.
#pragma once

#include <string>
#include <vector>

#include "behaviour.h"

namespace zarvik::docgen {

// `readme` with the tables between their markers written again; false with `error` when a
// marker is missing.
bool write_vslot_tables(const std::string& readme, const std::vector<Behaviour>& behaviours,
                        std::string& written, std::string& error);

}  // namespace zarvik::docgen
