// Loaded by scripts/asan.sh into every process of the sanitizer run: a library, once loaded,
// stays loaded until its process ends. Mesa's GLX closes its DRI driver (swrast_dri.so under the
// application walk's Xvfb) while the driver's own globals still point to memory it allocated;
// with the driver gone, the leak check at exit finds that memory unreachable and cannot even
// name the library it came from. Kept loaded, the driver's globals hold it as those of every
// library that is never closed do. Nothing of this tree is ever loaded or closed this way.
extern "C" int dlclose(void *)
{
    return 0;
}
