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

} // namespace Vorlet
