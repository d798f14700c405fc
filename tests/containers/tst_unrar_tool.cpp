/*
 * Checks how the unrar program is found and what the user is told when it is missing. The lookup
 * tests each fill a temporary folder with files, folders or links and compare the returned path,
 * where an empty string means that nothing usable was found. The warning texts are checked per
 * language, and the stored tool path by setting it twice.
 */
#include "containers/unrar_tool.h"
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestUnrarTool : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lookup_data();
    void lookup();
    void link_keeps_its_own_path();
    void current_folder_is_never_searched();
    void start_up_candidates();
    void warning_texts_data();
    void warning_texts();
    void tool_path_is_replaced_whole();
};

namespace {
// The modes are set explicitly so that the execute bit, which decides the lookup, does not depend
// on the umask.
const QFile::Permissions kRw = QFile::ReadOwner | QFile::WriteOwner;
const QFile::Permissions kRwx = kRw | QFile::ExeOwner;
}  // namespace

void TestUnrarTool::lookup_data()
{
    QTest::addColumn<QString>("kind");  // what stands at <folder>/unrar
    QTest::addColumn<bool>("found");
    QTest::newRow("executable file") << "exec" << true;
    QTest::newRow("file without execute permission") << "plain" << false;
    QTest::newRow("folder") << "folder" << false;
    QTest::newRow("nothing") << "none" << false;
    QTest::newRow("dangling link") << "dangling" << false;
}

void TestUnrarTool::lookup()
{
    QFETCH(QString, kind);
    QFETCH(bool, found);
    QTemporaryDir dir;
    const QString unrar = dir.filePath(QStringLiteral("unrar"));
    if (kind == QLatin1String("exec") || kind == QLatin1String("plain")) {
        QVERIFY(write_bytes(unrar, "#!/bin/sh\n"));
        QVERIFY(QFile::setPermissions(unrar, kind == QLatin1String("exec") ? kRwx : kRw));
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(unrar));
    } else if (kind == QLatin1String("dangling")) {
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone")), unrar));
    }
    // exists() follows links, so the dangling row, like the row with nothing there, has no
    // permissions to compare and skips the check below.
    const QFile::Permissions before = QFileInfo::exists(unrar) ? QFile::permissions(unrar) : QFile::Permissions();
    QCOMPARE(UnrarTool::find(dir.path()), found ? unrar : QString());
    // Nothing is granted: the permissions stay as they were.
    if (QFileInfo::exists(unrar))
        QCOMPARE(QFile::permissions(unrar), before);
}

void TestUnrarTool::link_keeps_its_own_path()
{
    QTemporaryDir dir;
    const QString real = dir.filePath(QStringLiteral("bin/unrar-free"));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("bin"))));
    QVERIFY(write_bytes(real, "#!/bin/sh\n"));
    QVERIFY(QFile::setPermissions(real, kRwx));
    const QString app = dir.filePath(QStringLiteral("app"));
    QVERIFY(QDir().mkpath(app));
    // The target has another name and folder, so a lookup that resolved the link would return
    // bin/unrar-free instead of app/unrar.
    QVERIFY(QFile::link(real, app + QStringLiteral("/unrar")));
    QCOMPARE(UnrarTool::find(app), app + QStringLiteral("/unrar"));
}

void TestUnrarTool::current_folder_is_never_searched()
{
    QTemporaryDir dir;
    QVERIFY(write_bytes(dir.filePath(QStringLiteral("unrar")), "#!/bin/sh\n"));
    QVERIFY(QFile::setPermissions(dir.filePath(QStringLiteral("unrar")), kRwx));
    const QString old = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    // The results are stored here and compared after the old folder is restored: a failing
    // QCOMPARE returns at once and would leave the process in a temporary folder about to be
    // deleted. Both calls must find nothing although an executable unrar lies in the current
    // folder.
    const QString empty_folder = UnrarTool::find(QString());
    const QString relative = UnrarTool::find(QStringLiteral("."));
    QDir::setCurrent(old);
    QCOMPARE(empty_folder, QString());
    // The program folder of a test is its build folder, which holds no unrar.
    QCOMPARE(UnrarTool::find(UnrarTool::program_folder()), QString());
    QCOMPARE(UnrarTool::program_folder(), QCoreApplication::applicationDirPath());
    QCOMPARE(relative, QString());
}

void TestUnrarTool::start_up_candidates()
{
    QTemporaryDir dir;
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("unrar"))));  // a folder never counts
    QVERIFY(write_bytes(dir.filePath(QStringLiteral("unrar.exe")), "x"));
    QVERIFY(QFile::setPermissions(dir.filePath(QStringLiteral("unrar.exe")), kRwx));
    QCOMPARE(UnrarTool::find_at_start_up(dir.path()), dir.filePath(QStringLiteral("unrar.exe")));
    QVERIFY(write_bytes(dir.filePath(QStringLiteral("UnRAR.exe")), "x"));
    QVERIFY(QFile::setPermissions(dir.filePath(QStringLiteral("UnRAR.exe")), kRwx));
    // Where file names are case-sensitive, both .exe files exist by now, so this fixes their
    // order: UnRAR.exe is preferred to unrar.exe.
    QCOMPARE(UnrarTool::find_at_start_up(dir.path()), dir.filePath(QStringLiteral("UnRAR.exe")));
    QCOMPARE(UnrarTool::find_at_start_up(QString()), QString());
}

void TestUnrarTool::warning_texts_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("title");
    const QString en = QStringLiteral("⚙️ unrar Missing");
    QTest::newRow("ja") << QStringLiteral("日本語") << QStringLiteral("⚙️ unrar が見つかりません");
    // These four languages share the English title. Their names hold non-ASCII letters, so they
    // are decoded as UTF-8.
    for (const char *lang : {"English", "Français", "Español", "Deutsch"})
        QTest::newRow(lang) << QString::fromUtf8(lang) << en;
}

void TestUnrarTool::warning_texts()
{
    QFETCH(QString, lang);
    QFETCH(QString, title);
    QCOMPARE(UnrarTool::missing_title(lang), title);
    const QString text = UnrarTool::missing_text(lang, QStringLiteral("/opt/varnock"));
    QVERIFY(text.contains(QStringLiteral("\n📂 /opt/varnock\n\n")));
    QVERIFY(text.contains(QLatin1String("'unrar'")));
    // The folder passed above must not contain these letters in any case, or the message would
    // fail this check through the path alone.
    QVERIFY(!text.contains(QLatin1String("mac"), Qt::CaseInsensitive));
}

void TestUnrarTool::tool_path_is_replaced_whole()
{
    // No object is involved, so the value is held statically and /b/unrar stays set once the test
    // ends. A slot added after this one would start with it.
    UnrarTool::set_tool_path(QStringLiteral("/a/unrar"));
    QCOMPARE(UnrarTool::tool_path(), QStringLiteral("/a/unrar"));
    UnrarTool::set_tool_path(QStringLiteral("/b/unrar"));
    QCOMPARE(UnrarTool::tool_path(), QStringLiteral("/b/unrar"));
}

// A QCoreApplication is enough, as nothing is drawn, but it has to exist for applicationDirPath()
// to give the program's folder.
QTEST_GUILESS_MAIN(TestUnrarTool)
#include "tst_unrar_tool.moc"
