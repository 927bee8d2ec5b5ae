// The heap of the core test binary, counted: qn_memory_test.cpp replaces the
// global operator new and delete with ones that keep the bytes in use and
// their high-water mark. Under AddressSanitizer its own allocator stays in
// place, nothing is counted and heap_counted() is false.
#ifndef QUINDLE_TESTS_HEAP_COUNTER_H
#define QUINDLE_TESTS_HEAP_COUNTER_H

#include <cstddef>

namespace quindle {
namespace testing_support {

bool heap_counted();
std::size_t heap_live();  // bytes in use now
std::size_t heap_peak();  // the most in use since the last reset
void heap_reset_peak();   // the high-water mark back to the bytes in use now

}  // namespace testing_support
}  // namespace quindle

#endif  // QUINDLE_TESTS_HEAP_COUNTER_H
