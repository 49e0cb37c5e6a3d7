#pragma once
// Memory that runs out on demand: the unit tests' allocation functions can
// refuse the nth allocation from now, once or from then on, as a machine
// whose memory is exhausted would.
namespace corvelle::testing {

// nth = 1 refuses the next allocation. `from_then_on`: every later one too.
void refuse_allocations(long nth, bool from_then_on = false);
void allow_allocations();
// Allocations refused since the last refuse_allocations.
long refused_allocations();

// Allows allocations again when it goes, whatever happened.
struct AllocationFault {
  AllocationFault(long nth, bool from_then_on = false) { refuse_allocations(nth, from_then_on); }
  ~AllocationFault() { allow_allocations(); }
  AllocationFault(const AllocationFault&) = delete;
  AllocationFault& operator=(const AllocationFault&) = delete;
};

}  // namespace corvelle::testing
