#pragma once
// The microphone level on a 0…1 scale, linear in decibels from -60 dBFS (0) to full scale (1).
// Any thread; one pass over the first channel, no allocation.
#include "Audio/PcmView.h"

namespace AudioLevel {
double level(const PcmView& buffer);
// The shown level: rises at once, falls to 0.75 of the gap per buffer.
double smoothed(double shown, double incoming);
} // namespace AudioLevel
