#pragma once
// The zoom of the population windows' grids, in percent of their actual size (100: one pixel
// of the grid's layout is one pixel of the window). One zoom holds for the whole program. It
// is kept in the settings as [Window] Zoom; without it the zoom follows the desktop's scale.

#include <array>

namespace Zoom {

inline constexpr std::array<int, 6> Steps{100, 125, 150, 200, 250, 300};  // percent
inline constexpr int Actual = 100;                                        // percent

int Nearest(double percent);  // the step nearest `percent`, the first of two as near
int Larger(int percent);      // the next step up; the largest stays
int Smaller(int percent);     // the next step down; the smallest stays

// The desktop's scale as a step: the primary screen's logical DPI over 96 (Qt applies its device
// pixel ratio to every widget itself). 100 without a screen.
int OfDesktop();

// [Window] Zoom: a whole number of percent from the smallest to the largest step, taken to the
// nearest step; the desktop's scale when it is missing or not such a number.
int ReadSetting();
void WriteSetting(int percent);

}  // namespace Zoom
