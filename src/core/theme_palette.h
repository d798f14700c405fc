#pragma once

// The thirteen colours of a colour theme, each as "#RRGGBB". The window's style sheet and the
// pages drawn from text files take their colours from here.
struct ThemePalette {
    const char *bg;  // window, dialogs, scroll-bar tracks, scroll-area corner
    const char *fg;  // text everywhere
    const char *wbg;  // input fields, buttons, lists, trees, indicator, slider groove; text pages
    const char *border;  // 1px borders; button under the mouse
    const char *s_bg;  // selection; checked indicator; splitter handle under the mouse
    const char *s_fg;  // text of a selected tree or list item
    const char *h_bg;  // header sections
    const char *h_fg;  // header section text
    const char *s_th;  // scroll-bar handle
    const char *s_hv;  // scroll-bar handle under the mouse; filled part of the slider; links
    const char *spl;  // splitter handle
    const char *handle_color;  // slider handle
    const char *handle_hover;  // slider handle under the mouse
};

// 1 white, 2 sepia, anything else (-1 while the theme box is still empty) dark.
const ThemePalette &theme_palette(int theme);
