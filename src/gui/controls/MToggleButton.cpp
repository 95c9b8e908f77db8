/*
 * Left and top edges count as inside, right and bottom edges as outside.
 */
#include "gui/controls/MToggleButton.h"

bool MToggleButton::hitTest (int xi, int yi)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto x = (float) xi, y = (float) yi;
    return x >= w * hitX && y >= h * hitY && x < w * hitX + w * hitW && y < h * hitY + h * hitH;
}
