// The unit tests' own allocation functions: malloc and free underneath, with
// a countdown that makes an allocation throw std::bad_alloc.
#include "allocation_faults.hpp"

#include <cstdlib>
#include <new>

namespace corvelle::testing {
namespace {

long g_countdown = 0;  // 0: allocations allowed
bool g_from_then_on = false;
long g_refused = 0;

// Counts down once per allocation: from 3, two pass and the third, reaching 0, is refused. Then 0
// lets later ones through.
bool refuse_this_one() {
  if (g_countdown == 0) return false;
  if (--g_countdown > 0) return false;
  ++g_refused;
  // Back at 1, the next call reaches 0 again and is refused too.
  if (g_from_then_on) g_countdown = 1;
  return true;
}

void* allocate(std::size_t n) {
  if (refuse_this_one()) throw std::bad_alloc();
  // malloc(0) may return null, which would look like exhausted memory, so at least one byte is
  // requested.
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* allocate_nothrow(std::size_t n) noexcept {
  if (refuse_this_one()) return nullptr;
  return std::malloc(n == 0 ? 1 : n);
}

}  // namespace

void refuse_allocations(long nth, bool from_then_on) {
  g_refused = 0;
  g_from_then_on = from_then_on;
  // Zero would mean no refusal, and a negative count would refuse every time, so both become 1.
  g_countdown = nth < 1 ? 1 : nth;
}

// The refusal count stays readable until the next refuse_allocations.
void allow_allocations() { g_countdown = 0; }

long refused_allocations() { return g_refused; }

}  // namespace corvelle::testing

void* operator new(std::size_t n) { return corvelle::testing::allocate(n); }
void* operator new[](std::size_t n) { return corvelle::testing::allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  return corvelle::testing::allocate_nothrow(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return corvelle::testing::allocate_nothrow(n);
}
// These replacements pair with the operators above: memory from malloc must go back through free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
