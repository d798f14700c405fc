#pragma once

#include "core/theme_palette.h"

#include <QColor>
#include <QString>

struct ThemeFonts {
    int system_pt = 10;
    int button_pt = 10;
    int tree_pt = 10;
};

// The window's style sheet for a colour theme. The filled part of the page slider's groove lies
// on the side where reading starts.
QString theme_style_sheet(int theme, const ThemeFonts &fonts, bool right_to_left);

// Rules added after the theme's sheet: a slider drawn against the reading direction (the seek bar
// of a video page while reading right to left, the volume slider) fills the other side of its
// handle, the part played.
QString inverted_slider_rules(int theme, bool right_to_left);

// Rules added after the theme's sheet for menus (the panes' context menus, a text field's own):
// the colours of the lists, the selection's for the item under the pointer, and dimmed text
// halfway to the background for an item that cannot be chosen.
QString theme_menu_rules(int theme);

// The page canvas behind the pages: pure black in the dark theme, the window colour otherwise.
QColor theme_canvas_colour(int theme);

// Width of the frame round the panes while file mode is on, the same in every theme.
inline constexpr int FILE_MODE_FRAME_PX = 3;

// The white tick drawn in a checked check box.
inline constexpr const char *THEME_CHECK_MARK = ":/theme/check_mark.svg";
