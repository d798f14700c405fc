/*
 * Checks the text of the generated style sheet and the canvas colour as plain values, without
 * creating a widget. A small parser turns the sheet into a list of selectors with their
 * declarations, so the tests compare rules and not raw text or its spacing. The data-driven test
 * compares the order of the selectors first, then the declarations of chosen rules, then the
 * canvas colour. The other test covers font sizes, the side of the slider that is coloured, and a
 * theme index that is too high.
 */
#include "settings/theme_style.h"

#include <QRegularExpression>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// One block of the sheet. Runs of white space in the selector and the declarations are collapsed
// to single spaces, so line breaks and indentation in the sheet do not affect a comparison.
struct Rule {
    QString selector;
    QStringList declarations;
};

// The sheet as its rules, in order, each declaration without its semicolon.
QList<Rule> rules_of(const QString &sheet)
{
    QList<Rule> rules;
    // Neither part may contain a brace, so each match ends at the first closing one. `QDialog {
    // background-color: #121212; }` gives the selector `QDialog` and a body with one declaration.
    // Anything standing between two rules would become part of the next selector.
    static const QRegularExpression rule_pattern(u"([^{}]+)\\{([^{}]*)\\}"_s);
    for (const auto &match : rule_pattern.globalMatch(sheet)) {
        Rule rule{match.captured(1).simplified(), {}};
        // Trimmed first, so that the semicolon test below sees the last real character and not a
        // line break before the brace.
        const QString body = match.captured(2).trimmed();
        for (const QString &declaration : body.split(u';', Qt::SkipEmptyParts))
            if (!declaration.trimmed().isEmpty())
                rule.declarations.append(declaration.simplified());
        // The marker is an extra entry, so an exact comparison of the rule fails when its last
        // semicolon is absent. An empty body gets it too.
        if (!body.endsWith(u';'))
            rule.declarations.append(u"(no closing semicolon)"_s);
        rules.append(rule);
    }
    return rules;
}

// Gives the first rule whose whole selector text matches, so a grouped selector must be written
// out in full, as in `QTreeView, QListWidget`. An unknown selector gives an empty list.
QStringList declarations_of(const QList<Rule> &rules, const QString &selector)
{
    for (const Rule &rule : rules)
        if (rule.selector == selector)
            return rule.declarations;
    return {};
}

// The selectors expected when the last argument of theme_style_sheet is true. Order counts
// because, of two matching rules of equal specificity, Qt applies the later: the input fields'
// font size has to follow the general QWidget one to win.
const QStringList SELECTORS = {
    u"QMainWindow"_s,
    u"QWidget[class=\"file_mode_active\"]"_s,
    u"QWidget, QLabel, QCheckBox"_s,
    u"QDialog"_s,
    u"QLineEdit, QComboBox, QPushButton, QKeySequenceEdit"_s,
    u"QComboBox QAbstractItemView"_s,
    u"QTreeView, QListWidget"_s,
    u"QTreeView::item, QListWidget::item"_s,
    u"QTreeView::item:selected, QListWidget::item:selected"_s,
    u"QHeaderView::section"_s,
    u"QPushButton:hover"_s,
    u"QCheckBox::indicator"_s,
    u"QCheckBox::indicator:hover"_s,
    u"QCheckBox::indicator:checked"_s,
    u"QSlider::groove:horizontal"_s,
    u"QSlider::add-page:horizontal"_s,
    u"QSlider::handle:horizontal"_s,
    u"QSlider::handle:horizontal:hover"_s,
    u"QScrollBar:horizontal"_s,
    u"QScrollBar::handle:horizontal"_s,
    u"QScrollBar::handle:horizontal:hover"_s,
    u"QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal"_s,
    u"QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal"_s,
    u"QScrollBar:vertical"_s,
    u"QScrollBar::handle:vertical"_s,
    u"QScrollBar::handle:vertical:hover"_s,
    u"QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical"_s,
    u"QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical"_s,
    u"QAbstractScrollArea::corner"_s,
    u"QSplitter::handle"_s,
    u"QSplitter::handle:hover"_s,
    u"QSplitter::handle:horizontal"_s,
    u"QSplitter::handle:vertical"_s,
};

}  // namespace

class TestThemeStyle : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each theme's thirteen colours, checked where the sheet uses them.
    void sheet_of_each_theme_data()
    {
        QTest::addColumn<int>("theme");
        QTest::addColumn<QStringList>(
            "colours");  // bg fg wbg border s_bg s_fg h_bg h_fg s_th s_hv spl handle handle_hover
        QTest::addColumn<QColor>("canvas");
        // Shared by the first row and the out-of-range row, which differ only in the theme index
        // and the canvas.
        const QStringList dark = {u"#121212"_s, u"#E0E0E0"_s, u"#1E1E1E"_s, u"#333333"_s, u"#005F73"_s,
                                  u"#FFFFFF"_s, u"#2D2D2D"_s, u"#E0E0E0"_s, u"#555555"_s, u"#00A8CC"_s,
                                  u"#222222"_s, u"#AAAAAA"_s, u"#00A8CC"_s};
        // The dark canvas is pure black, not the window background #121212; in the white and sepia
        // rows the two are equal.
        QTest::newRow("dark") << 0 << dark << QColor(Qt::black);
        QTest::newRow("white") << 1 << QStringList{u"#F0F0F0"_s, u"#000000"_s, u"#FFFFFF"_s, u"#AAAAAA"_s, u"#007ACC"_s,
                                                   u"#FFFFFF"_s, u"#E0E0E0"_s, u"#000000"_s, u"#C0C0C0"_s, u"#007ACC"_s,
                                                   u"#DCDCDC"_s, u"#888888"_s, u"#007ACC"_s}
                               << QColor(u"#F0F0F0"_s);
        QTest::newRow("sepia") << 2 << QStringList{u"#EFE4D0"_s, u"#4A3B2A"_s, u"#FDF5E6"_s, u"#CDBA96"_s, u"#8B5A2B"_s,
                                                   u"#FFFFFF"_s, u"#DDCB9F"_s, u"#4A3B2A"_s, u"#C2B292"_s, u"#8B5A2B"_s,
                                                   u"#C2B292"_s, u"#A08060"_s, u"#8B5A2B"_s}
                               << QColor(u"#EFE4D0"_s);
        // An index outside the three (the empty box gives -1) is dark on a dark-grey canvas.
        QTest::newRow("empty box") << -1 << dark << QColor(u"#121212"_s);
    }
    // Runs once per row above. The colours are read by position, so their order in the rows must
    // match the names unpacked here.
    void sheet_of_each_theme()
    {
        QFETCH(int, theme);
        QFETCH(QStringList, colours);
        QFETCH(QColor, canvas);
        const QString bg = colours[0], fg = colours[1], wbg = colours[2], border = colours[3], s_bg = colours[4],
                      s_fg = colours[5], h_bg = colours[6], h_fg = colours[7], s_th = colours[8], s_hv = colours[9],
                      spl = colours[10], handle = colours[11], handle_hover = colours[12];

        // The empty braces leave the font sizes at their defaults, which the expected rules show
        // as 10pt.
        const QList<Rule> rules = rules_of(theme_style_sheet(theme, {}, true));
        QStringList selectors;
        for (const Rule &rule : rules)
            selectors.append(rule.selector);
        // QCOMPARE leaves the test on a mismatch, so a missing, added, repeated or moved rule is
        // reported here before any declaration is compared.
        QCOMPARE(selectors, SELECTORS);

        const QList<std::pair<QString, QStringList>> expected = {
            {u"QMainWindow"_s, {"background-color: " + bg}},
            {u"QWidget[class=\"file_mode_active\"]"_s, {u"border: 3px solid #FF5A36"_s, u"border-radius: 4px"_s}},
            {u"QWidget, QLabel, QCheckBox"_s,
             {"color: " + fg, u"font-family: 'Segoe UI', sans-serif"_s, u"font-size: 10pt"_s}},
            {u"QDialog"_s, {"background-color: " + bg}},
            {u"QLineEdit, QComboBox, QPushButton, QKeySequenceEdit"_s,
             {"background-color: " + wbg, "color: " + fg, "border: 1px solid " + border, u"padding: 2px"_s,
              u"font-size: 10pt"_s}},
            {u"QComboBox QAbstractItemView"_s,
             {"background-color: " + wbg, "color: " + fg, "selection-background-color: " + s_bg}},
            {u"QTreeView::item:selected, QListWidget::item:selected"_s,
             {"background-color: " + s_bg, "color: " + s_fg}},
            {u"QHeaderView::section"_s,
             {"background-color: " + h_bg, "color: " + h_fg, "border: 1px solid " + border, u"padding: 4px"_s}},
            {u"QPushButton:hover"_s, {"background-color: " + border}},
            {u"QCheckBox::indicator:checked"_s,
             {"background-color: " + s_bg, "border: 1px solid " + s_bg,
              u"image: url(%1)"_s.arg(QLatin1String(THEME_CHECK_MARK))}},
            {u"QSlider::add-page:horizontal"_s, {"background: " + s_hv, u"border-radius: 4px"_s}},
            {u"QSlider::handle:horizontal"_s,
             {"background: " + handle, u"border: 2px solid #FFFFFF"_s, u"width: 18px"_s, u"margin-top: -5px"_s,
              u"margin-bottom: -5px"_s, u"border-radius: 9px"_s}},
            {u"QSlider::handle:horizontal:hover"_s,
             {"background: " + handle_hover, u"border: 2px solid #FFFFFF"_s, u"width: 20px"_s,
              u"border-radius: 10px"_s}},
            {u"QScrollBar:vertical"_s,
             {"background: " + bg, u"width: 10px"_s, u"margin: 0px"_s, "border: 1px solid " + border}},
            {u"QScrollBar::handle:horizontal"_s,
             {"background: " + s_th, u"min-width: 15px"_s, u"border-radius: 4px"_s}},
            {u"QAbstractScrollArea::corner"_s, {"background: " + bg, u"border: none"_s}},
            {u"QSplitter::handle"_s, {"background-color: " + spl}},
            {u"QSplitter::handle:hover"_s, {"background-color: " + s_bg}},
            {u"QSplitter::handle:horizontal"_s, {u"width: 8px"_s}},
        };
        // Whole lists are compared, so an extra declaration or a changed order fails as well as a
        // wrong value.
        for (const auto &[selector, declarations] : expected)
            QCOMPARE(declarations_of(rules, selector), declarations);
        QCOMPARE(theme_canvas_colour(theme), canvas);
    }

    void fonts_and_slider_side()
    {
        // Three different sizes, so that two swapped ones would show: 14 for general text, 12 for
        // input fields, 16 for the tree and list.
        const QList<Rule> ltr = rules_of(theme_style_sheet(1, {14, 12, 16}, false));
        QVERIFY(declarations_of(ltr, u"QWidget, QLabel, QCheckBox"_s).contains(u"font-size: 14pt"_s));
        QVERIFY(declarations_of(ltr, u"QLineEdit, QComboBox, QPushButton, QKeySequenceEdit"_s)
                    .contains(u"font-size: 12pt"_s));
        QVERIFY(declarations_of(ltr, u"QTreeView, QListWidget"_s).contains(u"font-size: 16pt"_s));
        // With false the coloured part of the groove is the sub-page, left of the handle, instead
        // of the add-page, right of it. The colour is the white theme's s_hv.
        QCOMPARE(declarations_of(ltr, u"QSlider::sub-page:horizontal"_s),
                 (QStringList{u"background: #007ACC"_s, u"border-radius: 4px"_s}));
        QVERIFY(declarations_of(ltr, u"QSlider::add-page:horizontal"_s).isEmpty());
        // An index above the range gives the dark sheet too; the row with -1 covers the one below
        // it.
        QCOMPARE(theme_style_sheet(7, {}, true), theme_style_sheet(0, {}, true));
    }
};

// Strings and QColor values need no window system, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestThemeStyle)
#include "tst_theme_style.moc"
