#include "settings/theme_style.h"

#include <QStringList>

#include <algorithm>
#include <utility>

namespace {

// One rule a line; {name} stands for a palette colour, a font size or the filled slider side.
const char *const SHEET_TEMPLATE = R"(QMainWindow { background-color: {bg}; }
QWidget[class="file_mode_active"] { border: {frame}px solid #FF5A36; border-radius: 4px; }
QWidget, QLabel, QCheckBox { color: {fg}; font-family: 'Segoe UI', sans-serif; font-size: {f_sys}pt; }
QDialog { background-color: {bg}; }
QLineEdit, QComboBox, QPushButton, QKeySequenceEdit { background-color: {wbg}; color: {fg}; border: 1px solid {border}; padding: 2px; font-size: {f_btn}pt; }
QComboBox QAbstractItemView { background-color: {wbg}; color: {fg}; selection-background-color: {s_bg}; }
QTreeView, QListWidget { background-color: {wbg}; color: {fg}; border: 1px solid {border}; font-size: {f_tree}pt; }
QTreeView::item, QListWidget::item { color: {fg}; }
QTreeView::item:selected, QListWidget::item:selected { background-color: {s_bg}; color: {s_fg}; }
QHeaderView::section { background-color: {h_bg}; color: {h_fg}; border: 1px solid {border}; padding: 4px; }
QPushButton:hover { background-color: {border}; }
QCheckBox::indicator { width: 16px; height: 16px; background-color: {wbg}; border: 1px solid {border}; border-radius: 3px; }
QCheckBox::indicator:hover { border: 1px solid {s_bg}; }
QCheckBox::indicator:checked { background-color: {s_bg}; border: 1px solid {s_bg}; image: url({check_mark}); }
QSlider::groove:horizontal { background: {wbg}; height: 10px; border-radius: 4px; border: 1px solid {border}; }
QSlider::{sf}:horizontal { background: {s_hv}; border-radius: 4px; }
QSlider::handle:horizontal { background: {handle_color}; border: 2px solid #FFFFFF; width: 18px; margin-top: -5px; margin-bottom: -5px; border-radius: 9px; }
QSlider::handle:horizontal:hover { background: {handle_hover}; border: 2px solid #FFFFFF; width: 20px; border-radius: 10px; }
QScrollBar:horizontal { background: {bg}; height: 10px; margin: 0px; border: 1px solid {border}; }
QScrollBar::handle:horizontal { background: {s_th}; min-width: 15px; border-radius: 4px; }
QScrollBar::handle:horizontal:hover { background: {s_hv}; }
QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { background: none; width: 0px; }
QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: none; }
QScrollBar:vertical { background: {bg}; width: 10px; margin: 0px; border: 1px solid {border}; }
QScrollBar::handle:vertical { background: {s_th}; min-height: 15px; border-radius: 4px; }
QScrollBar::handle:vertical:hover { background: {s_hv}; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { background: none; height: 0px; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }
QAbstractScrollArea::corner { background: {bg}; border: none; }
QSplitter::handle { background-color: {spl}; }
QSplitter::handle:hover { background-color: {s_bg}; }
QSplitter::handle:horizontal { width: 8px; }
QSplitter::handle:vertical { height: 8px; }
)";

// The settings dialog offers 8 to 22 points; a hand-edited store cannot make the window unusable.
int usable_pt(int pt)
{
    // Both ends are limited: 2 becomes 6, 100 becomes 48, and 22 passes unchanged.
    return std::clamp(pt, 6, 48);
}

}  // namespace

QString theme_style_sheet(int theme, const ThemeFonts &fonts, bool right_to_left)
{
    const ThemePalette &p = theme_palette(theme);
    // Each placeholder in the template needs an entry here, or it would stay in the sheet as
    // literal text. Font sizes are limited at this point, so callers can pass stored numbers as
    // they are. The entry sf names the groove part to fill: sub-page, or add-page when reading
    // right to left.
    const std::pair<const char *, QString> values[] = {
        {"bg", QLatin1String(p.bg)},
        {"fg", QLatin1String(p.fg)},
        {"wbg", QLatin1String(p.wbg)},
        {"border", QLatin1String(p.border)},
        {"s_bg", QLatin1String(p.s_bg)},
        {"s_fg", QLatin1String(p.s_fg)},
        {"h_bg", QLatin1String(p.h_bg)},
        {"h_fg", QLatin1String(p.h_fg)},
        {"s_th", QLatin1String(p.s_th)},
        {"s_hv", QLatin1String(p.s_hv)},
        {"spl", QLatin1String(p.spl)},
        {"handle_color", QLatin1String(p.handle_color)},
        {"handle_hover", QLatin1String(p.handle_hover)},
        {"sf", right_to_left ? QStringLiteral("add-page") : QStringLiteral("sub-page")},
        {"f_sys", QString::number(usable_pt(fonts.system_pt))},
        {"f_btn", QString::number(usable_pt(fonts.button_pt))},
        {"f_tree", QString::number(usable_pt(fonts.tree_pt))},
        {"frame", QString::number(FILE_MODE_FRAME_PX)},
        {"check_mark", QLatin1String(THEME_CHECK_MARK)},
    };
    QString sheet = QString::fromLatin1(SHEET_TEMPLATE);
    // Both braces belong to the search text, so {bg} is not found inside {wbg} or {s_bg}, and the
    // sheet's own opening braces, followed by a space, do not match. No value contains a
    // placeholder, so the order of the entries does not matter.
    for (const auto &[name, value] : values)
        sheet.replace(QLatin1Char('{') + QLatin1String(name) + QLatin1Char('}'), value);
    return sheet;
}

QString inverted_slider_rules(int theme, bool right_to_left)
{
    // The same choice as sf in theme_style_sheet. The two must stay in step, since the first rule
    // below has to clear the very part that the main sheet filled.
    const QString filled = right_to_left ? QStringLiteral("add-page") : QStringLiteral("sub-page");
    const QString other = right_to_left ? QStringLiteral("sub-page") : QStringLiteral("add-page");
    // The property value that marks a slider as running against the reading direction: an inverted
    // slider when reading left to right, one that is not inverted when reading right to left.
    const QString against = right_to_left ? QStringLiteral("false") : QStringLiteral("true");
    // Testing invertedAppearance makes these rules more specific than the main sheet's plain
    // slider rule. For the dark theme read left to right, the first clears sub-page and the second
    // paints add-page #00A8CC.
    return QStringLiteral("QSlider[invertedAppearance=\"%1\"]::%2:horizontal { background: none; }\n"
                          "QSlider[invertedAppearance=\"%1\"]::%3:horizontal { background: %4;"
                          " border-radius: 4px; }\n")
        .arg(against, filled, other, QLatin1String(theme_palette(theme).s_hv));
}

QString theme_menu_rules(int theme)
{
    const ThemePalette &p = theme_palette(theme);
    const QColor fg(QLatin1String(p.fg));
    const QColor wbg(QLatin1String(p.wbg));
    const QColor dimmed((fg.red() + wbg.red()) / 2, (fg.green() + wbg.green()) / 2, (fg.blue() + wbg.blue()) / 2);
    return QStringLiteral("QMenu { background-color: %1; color: %2; border: 1px solid %3; }\n"
                          "QMenu::item:selected { background-color: %4; color: %5; }\n"
                          "QMenu::item:disabled { color: %6; }\n")
        .arg(QLatin1String(p.wbg), QLatin1String(p.fg), QLatin1String(p.border), QLatin1String(p.s_bg),
             QLatin1String(p.s_fg), dimmed.name(QColor::HexRgb).toUpper());
}

QColor theme_canvas_colour(int theme)
{
    // The test is for 0 itself, not for the dark palette: -1 also resolves to DARK but gives its
    // bg, #121212.
    return theme == 0 ? QColor(Qt::black) : QColor(QLatin1String(theme_palette(theme).bg));
}
