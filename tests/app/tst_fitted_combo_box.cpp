#include "app/fitted_combo_box.h"
#include "support/combo_label_room.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QtTest>

using namespace Qt::StringLiterals;

class TestFittedComboBox : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // In a pane laid out as narrow as it goes, beside a caption that takes what room there is,
    // the box still shows each of its items whole, whatever the font.
    void shows_its_longest_item_whole_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("points");
        QTest::addColumn<QStringList>("items");
        const QStringList sorts = {u"Nom"_s, u"Date de modif."_s, u"Taille"_s, u"Type"_s};
        for (const char *family : {"sans-serif", "serif", "monospace"})
            for (const int points : {8, 10, 14})
                QTest::newRow(qPrintable(u"%1 %2 pt"_s.arg(QString::fromLatin1(family)).arg(points)))
                    << QString::fromLatin1(family) << points << sorts;
        QTest::newRow("Japanese") << u"sans-serif"_s << 10 << QStringList{u"名前"_s, u"更新日時"_s, u"サイズ"_s};
        QTest::newRow("short items keep the minimum width") << u"sans-serif"_s << 10 << QStringList{u"A"_s, u"B"_s};
    }
    void shows_its_longest_item_whole()
    {
        QFETCH(QString, family);
        QFETCH(int, points);
        QFETCH(QStringList, items);
        QWidget pane;
        auto *layout = new QHBoxLayout(&pane);
        layout->addWidget(new QLabel(u"📄 Contents"_s, &pane), 1);
        auto *box = new FittedComboBox(85, &pane);
        layout->addWidget(box);
        box->setFont(QFont(family, points));
        box->addItems(items);
        pane.resize(pane.minimumSizeHint());
        layout->activate();
        QVERIFY(box->width() >= 85);
        for (const QString &item : std::as_const(items))
            QVERIFY2(box->fontMetrics().horizontalAdvance(item) <= combo_label_room(*box), qPrintable(item));
        // A larger font later widens the box again.
        box->setFont(QFont(family, points * 2));
        pane.resize(pane.minimumSizeHint());
        layout->activate();
        for (const QString &item : std::as_const(items))
            QVERIFY2(box->fontMetrics().horizontalAdvance(item) <= combo_label_room(*box), qPrintable(item));
    }
};

QTEST_MAIN(TestFittedComboBox)
#include "tst_fitted_combo_box.moc"
