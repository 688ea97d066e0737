/*
 * meter.h -- the Meter window class: a progress bar with "Unzipping %s"
 * centred across it, the part over the filled bar in inverted colours.
 */
#ifndef UI_METER_H
#define UI_METER_H

#include "platform/platform.h"

void RegisterMeterClass(HINSTANCE instance);

#endif
