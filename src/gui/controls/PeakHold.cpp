/*
 * Passes a level through floor, rise, hold and fall branches, with shown and heldAt carrying the
 * state between calls.
 */
#include "gui/controls/PeakHold.h"

#include "platform/Clock.h"

float PeakHold::update (float x) { return update (x, platform::millisecondCounter()); }

float PeakHold::update (float x, uint32_t nowMs)
{
    if (x <= floor)
    {
        shown = floor;
        return floor;
    }
    if (x >= shown)
    {
        shown = x;
        heldAt = nowMs;
        return x;
    }
    // Unsigned difference: the counter wraps every 49.7 days.
    if ((uint32_t) (nowMs - heldAt) <= holdMs)
        return shown;

    // Falling from 0 towards -10 shows -3, then -5.1.
    shown += 0.3f * (x - shown);
    if (shown - x < 0.05f)
    {
        shown = x;
        return x;
    }
    return shown;
}
