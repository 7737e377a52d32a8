// The allocations of the calling thread, counted by this test executable's
// replacement of operator new, so that a test can show that an evaluation
// allocates nothing.
#pragma once

namespace zt {

long AllocationsOnThisThread();
// The allocation after the next `after` ones on this thread fails (once);
// -1 cancels a failure not yet reached.
void FailAllocationOnThisThread(long after);

}  // namespace zt
