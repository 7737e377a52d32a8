// The allocations of the calling thread, counted by this test executable's
// replacement of operator new, so that a test can show that an evaluation
// allocates nothing.
#pragma once

namespace zt {

long AllocationsOnThisThread();

}  // namespace zt
