/*
 * Installs an Xlib error handler that returns 0, looked up at run time so that nothing happens
 * where libX11 cannot be loaded.
 */
#include "support/XErrors.h"

#include <dlfcn.h>

namespace testenv
{
void ignoreXErrors()
{
    void* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_GLOBAL);
    if (x11 == nullptr)
        return;
    using Handler = int (*) (void*, void*);
    using SetHandler = Handler (*) (Handler);
    if (auto set = reinterpret_cast<SetHandler> (dlsym (x11, "XSetErrorHandler")))
        set ([] (void*, void*) { return 0; });
}
} // namespace testenv
