// Counts every operator new of the process that links it, the library's included: the
// library is loaded into that process, and the replacement is the one it calls. The
// allocation test and the benchmark suite both use it to show that the command paths
// allocate nothing.
#pragma once

#include <cstdint>

namespace allocation_count {

uint64_t so_far();

}  // namespace allocation_count
