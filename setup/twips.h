#pragma once
#include <cmath>

// The dialog's places are in twips, 1440 to the inch: 15 twips a pixel at 96 dpi.
inline int Twips_To_Pixels(int twips, double dpi) { return static_cast<int>(std::lround(twips * dpi / 1440.0)); }
