#pragma once

#include <QString>

struct ThemeFonts {
    int system_pt = 10;
    int button_pt = 10;
    int tree_pt = 10;
};

// The window's style sheet for a colour theme (1 white, 2 sepia, anything else dark). The filled
// part of the page slider's groove lies on the side where reading starts.
QString theme_style_sheet(int theme, const ThemeFonts &fonts, bool right_to_left);
