// A replacement of the global operator new that can be told to fail, so that
// tests reach the out-of-memory paths.
#pragma once

#include <cstddef>

namespace vantrel::testing {

// Arms the allocator: the allocation `index` calls from now (0 = the next one)
// throws std::bad_alloc; with `and_all_after`, so does every later one.
void fail_allocation(std::size_t index, bool and_all_after);

// Disarms it; true when the armed failure was reached.
bool stop_failing();

// How many allocations of operator new are not yet freed.
std::ptrdiff_t live_allocations();

}  // namespace vantrel::testing
