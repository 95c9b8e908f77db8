#pragma once

namespace testenv
{
// JUCE installs an X error handler only in its own applications; without one Xlib ends a console
// program at the first protocol error, such as a window-manager atom that a bare virtual display
// lacks. Makes this program ignore them as a JUCE application does. Call before any window opens.
void ignoreXErrors();
} // namespace testenv
