/*
 * Checks the wrapping of a toolbar row by width alone: each data row gives a width and the line
 * expected for every item. The layout is filled once per row, asked for its height, then given a
 * rectangle of that height, so a disagreement between measuring and placing shows as a failure.
 */
#include "app/toolbar_flow_layout.h"

#include <QWidget>
#include <QtTest>

// Items 40 x 20 in the groups [a b] | [c d] | [e], separators 6 x 20, spacing 4.
class TestToolbarFlowLayout : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void wraps_whole_groups_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("lines");  // the line of a to e, then whether each separator shows
        // The full line needs 5 x 40 + 2 x 6 + 6 gaps x 4 = 236. At 200, two groups with their
        // separator take 182 and e moves down; at 100 one pair (84) fits, at 60 not even that.
        QTest::newRow("one line") << 236 << "00000 11";
        QTest::newRow("last group moves down") << 200 << "00001 10";
        QTest::newRow("each group on its line") << 100 << "00112 00";
        QTest::newRow("a group wider than a line breaks up") << 60 << "01234 00";
    }
    void wraps_whole_groups()
    {
        QFETCH(int, width);
        QFETCH(QString, lines);
        QWidget row;
        auto *flow = new ToolbarFlowLayout(&row);
        flow->setContentsMargins(0, 0, 0, 0);
        flow->setSpacing(4);
        auto item = [&row](int w) {
            auto *widget = new QWidget(&row);
            widget->setFixedSize(w, 20);
            return widget;
        };
        QList<QWidget *> items, separators;
        for (int group = 0; group < 3; ++group) {
            if (group > 0) {
                separators << item(6);
                flow->add_separator(separators.last());
            }
            for (int i = 0; i < (group < 2 ? 2 : 1); ++i) {
                items << item(40);
                flow->addWidget(items.last());
            }
        }
        QCOMPARE(flow->sizeHint().width(), 236);
        // The minimum is one item, not a group of 84, so the row may shrink until groups break.
        QCOMPARE(flow->minimumSize().width(), 40);

        // The last item's line gives the count: "00112" means 3 lines, hence 3 x 20 + 2 x 4 = 68
        // high.
        const int line_count = lines[4].digitValue() + 1;
        QCOMPARE(flow->heightForWidth(width), line_count * 20 + (line_count - 1) * 4);
        flow->setGeometry(QRect(0, 0, width, flow->heightForWidth(width)));
        for (int i = 0; i < items.size(); ++i) {
            QCOMPARE(items[i]->y(), lines[i].digitValue() * 24);
            QVERIFY(items[i]->geometry().right() < width);
        }
        // Index 5 of the string is the space. The row is never shown, so isVisible() would be
        // false for both separators; isHidden() tells their own state.
        for (int i = 0; i < separators.size(); ++i)
            QCOMPARE(!separators[i]->isHidden(), lines[6 + i] == u'1');
    }
};

QTEST_MAIN(TestToolbarFlowLayout)
#include "tst_toolbar_flow_layout.moc"
