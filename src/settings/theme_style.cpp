#include "settings/theme_style.h"

#include <algorithm>

namespace {

struct Palette {
    const char *window;
    const char *panel;
    const char *text;
    const char *button;
    const char *button_hover;
    const char *border;
    const char *accent;
};

const Palette DARK{"#1e1e1e", "#252526", "#e0e0e0", "#333337", "#3e3e42", "#3f3f46", "#0e639c"};
const Palette WHITE{"#f5f5f5", "#ffffff", "#202020", "#e6e6e6", "#d6d6d6", "#c8c8c8", "#2f7bd8"};
const Palette SEPIA{"#f1e7d0", "#f8f0dc", "#4a3b2a", "#e4d5b7", "#d8c69f", "#c9b48c", "#8b5a2b"};

int clamp_pt(int pt)
{
    return std::clamp(pt, 6, 48);
}

} // namespace

QString theme_style_sheet(int theme, const ThemeFonts &fonts, bool right_to_left)
{
    const Palette &p = theme == 1 ? WHITE : (theme == 2 ? SEPIA : DARK);
    const QString filled = right_to_left ? QStringLiteral("add-page") : QStringLiteral("sub-page");
    // A slider drawn against the reading direction (the seek bar of a video page while reading
    // right to left, the volume slider) fills the other side of its handle: the part played.
    const QString against = right_to_left ? QStringLiteral("false") : QStringLiteral("true");
    const QString other = right_to_left ? QStringLiteral("sub-page") : QStringLiteral("add-page");
    const QString against_rules =
        QStringLiteral("QSlider[invertedAppearance=\"%1\"]::%2:horizontal { background: none; }\n"
                       "QSlider[invertedAppearance=\"%1\"]::%3:horizontal { background: %4;"
                       " border-radius: 3px; }\n")
            .arg(against, filled, other, QLatin1String(p.accent));
    return QStringLiteral(
               "QWidget { background-color: %1; color: %3; font-size: %8pt; }\n"
               "QPushButton, QComboBox, QLineEdit { background-color: %4; border: 1px solid %6;"
               " padding: 1px 3px; font-size: %9pt; }\n"
               "QPushButton:hover { background-color: %5; }\n"
               "QPushButton:checked { background-color: %7; color: white; }\n"
               "QPushButton:disabled { color: gray; }\n"
               "QTreeView, QListWidget { background-color: %2; border: 1px solid %6;"
               " font-size: %10pt; }\n"
               "QSlider::groove:horizontal { height: 6px; background: %4; border-radius: 3px; }\n"
               "QSlider::%11:horizontal { background: %7; border-radius: 3px; }\n"
               "QSlider::handle:horizontal { background: %3; width: 12px; margin: -4px 0;"
               " border-radius: 6px; }\n"
               "QSplitter::handle { background-color: %6; }\n"
               "QWidget[class=\"file_mode_active\"] { border: 2px solid #d83b01; }\n")
        .arg(QLatin1String(p.window), QLatin1String(p.panel), QLatin1String(p.text),
             QLatin1String(p.button), QLatin1String(p.button_hover), QLatin1String(p.border),
             QLatin1String(p.accent))
        .arg(clamp_pt(fonts.system_pt))
        .arg(clamp_pt(fonts.button_pt))
        .arg(clamp_pt(fonts.tree_pt))
        .arg(filled) + against_rules;
}
