#pragma once

#include <string>

namespace testenv
{
// Points HOME and the XDG folders at a fresh temporary folder. Call first thing in main, before
// any JUCE call. Returns the folder.
std::string installTemporaryHome();

// True when path lies inside the temporary home.
bool isInsideTemporaryHome (const std::string& path);

// Removes the temporary home (at exit).
void removeTemporaryHome();
} // namespace testenv
