// Counts the C++ heap allocations (operator new) of the calling thread: the
// test binary that links AllocCounter.cpp replaces the global operator new.
#pragma once

#include <cstdint>

namespace hg::test {
std::uint64_t thread_allocations();
}
