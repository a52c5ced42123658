// Every operator new of the suite's process is counted, the library's included: it is loaded
// into this process, and the replacement below is the one it calls.
#pragma once

#include <cstdint>

namespace bench {

uint64_t allocations_so_far();

}  // namespace bench
