/*
 * Runs the viewer window through its search for unrar beside the program and its reading of RAR
 * pages, from a file and from bytes in memory. Each test starts and ends with no unrar in the
 * program's folder. The tool path is shared outside the window, so tests set and read it directly.
 * The closer for a message box must be queued before the call that opens the box.
 */
#include "app/manga_viewer.h"
#include "containers/unrar_tool.h"
#include "test_files.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

namespace {

struct BoxSeen {
    QString title;
    QString text;
};

// Closes the next modal box as soon as it shows, remembering what it said.
void close_next_box(BoxSeen *seen)
{
    // The zero timer runs in the box's own event loop, since the test's call blocks there. Until a
    // message box is active it queues itself again, so seen must outlive the last retry.
    QTimer::singleShot(0, [seen] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            seen->title = box->windowTitle();
            seen->text = box->text();
            box->accept();
        } else {
            close_next_box(seen);
        }
    });
}

QString unrar_beside_the_program()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("unrar"));
}

}  // namespace

class TestRarWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this before each data row too. Removing a link leaves its target alone, and a
    // missing file does no harm.
    void init() { QFile::remove(unrar_beside_the_program()); }
    void cleanup() { QFile::remove(unrar_beside_the_program()); }
    void gate_warns_without_unrar_data();
    void gate_warns_without_unrar();
    void gate_sets_the_tool_beside_the_program();
    void rar_pages_and_clearing();
};

void TestRarWindow::gate_warns_without_unrar_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("title");
    QTest::newRow("Japanese") << QStringLiteral("日本語") << QStringLiteral("⚙️ unrar が見つかりません");
    QTest::newRow("German") << QStringLiteral("Deutsch") << QStringLiteral("⚙️ unrar Missing");
}

void TestRarWindow::gate_warns_without_unrar()
{
    QFETCH(QString, lang);
    QFETCH(QString, title);
    MangaViewer w;
    w.set_language(lang);
    // A path set beforehand shows that a failed gate leaves the old setting as it was.
    UnrarTool::set_tool_path(QStringLiteral("/previous/unrar"));
    BoxSeen seen;
    close_next_box(&seen);
    QVERIFY(!w.ensure_unrar_installed());
    QCOMPARE(seen.title, title);
    QVERIFY(seen.text.contains(QStringLiteral("📂 ") + QCoreApplication::applicationDirPath() + QLatin1Char('\n')));
    QCOMPARE(UnrarTool::tool_path(), QStringLiteral("/previous/unrar"));
}

void TestRarWindow::gate_sets_the_tool_beside_the_program()
{
    if (!QFileInfo(QStringLiteral("/bin/true")).isExecutable())
        QSKIP("no /bin/true to stand in for unrar");
    QVERIFY(QFile::link(QStringLiteral("/bin/true"), unrar_beside_the_program()));
    MangaViewer w;
    QVERIFY(w.ensure_unrar_installed());
    // The link's own path is expected, not the /bin/true it points to.
    QCOMPARE(UnrarTool::tool_path(), unrar_beside_the_program());
}

void TestRarWindow::rar_pages_and_clearing()
{
    MangaViewer w;
    const QString rar = fixture(QStringLiteral("rar_unicode.rar"));
    const QString member = QStringLiteral("表だよ\\漢字長いファイル名long-filename-in-漢字.txt");
    QCOMPARE(w._extract_rar_bytes_via_dll(rar, member).size(), 5);
    QVERIFY(w.book().rar_members().cached_members() > 0);
    const auto inner = std::make_shared<const QByteArray>(file_bytes(fixture(QStringLiteral("rar5_stored.rar"))));
    QCOMPARE(w._extract_nested_rar_bytes_via_dll(inner, QStringLiteral("helloworld.txt")).size(), 29);
    // The path is noted before clearing, so that the file's removal from disk can be checked
    // afterwards.
    const QStringList temp = w.book().rar_members().temp_files();
    QCOMPARE(temp.size(), 1);
    w.clear_archive_handle_pool();
    QCOMPARE(w.book().rar_members().cached_members(), 0);
    QVERIFY(!QFileInfo::exists(temp.first()));
    // The library stays loaded: the next read walks again.
    QCOMPARE(w._extract_rar_bytes_via_dll(rar, member).size(), 5);
    w.clear_pdf_cache();
}

QTEST_MAIN(TestRarWindow)
#include "tst_rar_window.moc"
