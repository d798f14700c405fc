#include "app/manga_viewer.h"

#include <QtTest>

class TestMainWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void title_and_size()
    {
        MangaViewer w;
        QCOMPARE(w.windowTitle(), QStringLiteral("Varnock Viewer v4.6.0"));
        QCOMPARE(w.size(), QSize(1400, 900));
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
