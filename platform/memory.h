// The heap's free pages handed back to the system. A door waits at its command prompt
// for most of a call; what a big command (a ranking, a whole report) freed would
// otherwise stay in its private memory, one copy a node, until the caller leaves.
#pragma once

namespace bv::platform {

// Where the C library offers it (glibc's malloc_trim), the free pages at the top of the
// heap and inside it go back to the system; elsewhere nothing happens. Whatever lies
// free is handed back, however little: with 32 doors a node's 300 KB of free heap is a
// fifth of its private memory. The next big command pays page faults for what it takes
// back (tens of microseconds at a person's pace): a thing to do before a long wait, not
// at every read.
void return_free_memory();

}  // namespace bv::platform
