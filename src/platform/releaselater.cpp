/*
 * Tunes and trims glibc's allocator; with other C libraries both functions do nothing.
 */
#include "releaselater.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace Vorlet {

void returnFreedMemory()
{
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

void keepLargeBlocksApart()
{
#if defined(__GLIBC__)
    ::mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
#endif
}

} // namespace Vorlet
