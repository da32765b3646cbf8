// Linked into every program of a ThreadSanitizer build, and only there.
//
// QProcess starts its child with clone(CLONE_VM | CLONE_VFORK): the child runs in the parent's
// memory until it calls exec. The ThreadSanitizer runtime of GCC 12 takes every clone for a
// fork, and its fork handling, run by that child in the shared memory, marks the parent itself
// as a forked copy of a multi-threaded process: from then on it ignores what the thread that
// started the process does, and kills the program at the next thread it starts ("starting new
// threads after multi-threaded fork is not supported"). Later runtimes pass such clones
// through untouched; this does the same, and leaves every other clone to the runtime.

#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

#include <cstdarg>

namespace {

using Clone = int (*)(int (*)(void *), void *, int, void *, ...);

Clone cloneIn(void *library)
{
    return reinterpret_cast<Clone>(::dlsym(library, "clone"));
}

} // namespace

extern "C" int clone(int (*function)(void *), void *stack, int flags, void *argument, ...)
{
    va_list more;
    va_start(more, argument);
    pid_t *parentTid = va_arg(more, pid_t *);
    void *tls = va_arg(more, void *);
    pid_t *childTid = va_arg(more, pid_t *);
    va_end(more);
    // The runtime's own (RTLD_NEXT from the program), and the C library's beneath it.
    static const Clone sanitized = cloneIn(RTLD_NEXT);
    static const Clone plain = cloneIn(::dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD));
    const Clone chosen = (flags & CLONE_VM) && plain ? plain : sanitized;
    return chosen(function, stack, flags, argument, parentTid, tls, childTid);
}
