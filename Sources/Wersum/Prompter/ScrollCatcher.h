#pragma once
// Turns scroll-wheel distance over the canvas into whole tokens: 12 points are one token, a
// positive (content down) distance moves back towards the start, and what is left below 12 points
// carries over to the next event.
#include <cmath>

class ScrollCatcher {
public:
    static constexpr double pointsPerToken = 12.0;
    // Points of one wheel notch (120 eighths of a degree) on a device without pixel deltas.
    static constexpr double pointsPerNotch = 12.0;

    // The signed number of tokens to move by (negative = back); 0 while under a token's distance.
    int scrolled(double deltaY)
    {
        if (!std::isfinite(deltaY))
            return 0;
        accumulated += deltaY;
        const double n = std::trunc(accumulated / pointsPerToken);
        if (n == 0)
            return 0;
        accumulated -= pointsPerToken * n;
        return -int(n);
    }

    double accumulated = 0;
};
