#include "core/theme_palette.h"

namespace {

const ThemePalette DARK{"#121212", "#E0E0E0", "#1E1E1E", "#333333", "#005F73", "#FFFFFF", "#2D2D2D",
                        "#E0E0E0", "#555555", "#00A8CC", "#222222", "#AAAAAA", "#00A8CC"};
const ThemePalette WHITE{"#F0F0F0", "#000000", "#FFFFFF", "#AAAAAA", "#007ACC", "#FFFFFF", "#E0E0E0",
                         "#000000", "#C0C0C0", "#007ACC", "#DCDCDC", "#888888", "#007ACC"};
const ThemePalette SEPIA{"#EFE4D0", "#4A3B2A", "#FDF5E6", "#CDBA96", "#8B5A2B", "#FFFFFF", "#DDCB9F",
                         "#4A3B2A", "#C2B292", "#8B5A2B", "#C2B292", "#A08060", "#8B5A2B"};

}  // namespace

const ThemePalette &theme_palette(int theme)
{
    return theme == 1 ? WHITE : (theme == 2 ? SEPIA : DARK);
}
