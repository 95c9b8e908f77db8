// Entry point of the Standalone: says plainly when there is no display to open a window on,
// instead of letting the windowing layer fail later.
#include <juce_gui_basics/juce_gui_basics.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

juce::JUCEApplicationBase* juce_CreateApplication();

namespace
{
// Opens and closes a real connection instead of trusting DISPLAY, so a variable that names a dead
// server also counts as unreachable.
bool displayIsReachable()
{
    const char* name = std::getenv ("DISPLAY");
    if (name == nullptr || *name == '\0')
        return false;

    // Looked up at run time, so a missing libX11 ends in the message from main rather than in an
    // error from the loader.
    void* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (x11 == nullptr)
        return false;

    using OpenDisplay = void* (*) (const char*);
    using CloseDisplay = int (*) (void*);
    auto open = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
    auto close = reinterpret_cast<CloseDisplay> (dlsym (x11, "XCloseDisplay"));
    // A null name makes XOpenDisplay read DISPLAY itself; a missing symbol counts as no display.
    void* display = open != nullptr ? open (nullptr) : nullptr;
    if (display != nullptr && close != nullptr)
        close (display);
    dlclose (x11);
    // Only tests the pointer for null; the connection it named is already closed.
    return display != nullptr;
}
} // namespace

extern "C" int main (int argc, char* argv[])
{
    // Has to come before JUCE's main, which starts the windowing layer.
    if (! displayIsReachable())
    {
        std::fprintf (stderr,
                      "Z47 Vorlaine: no display. The Standalone needs an X11 display to open its window "
                      "(DISPLAY is unset or cannot be reached). Start it from a desktop session, or under a "
                      "virtual display with: xvfb-run -a \"%s\"\n",
                      argc > 0 ? argv[0] : "Z47 Vorlaine");
        return 1;
    }

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
