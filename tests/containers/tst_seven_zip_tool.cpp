/*
 * Checks the helpers around the 7z program: the guard on extraction paths, the reading of its
 * listings, the extension rule and the runs of the tool itself. Most runs use a shell script named
 * 7z in a temporary folder, which PATH is made to search first; environment variables pick its
 * behaviour and the file where it notes its arguments. PATH and the current folder belong to the
 * whole process, so each test that changes them must put them back. The last two tests run a real
 * 7z and are skipped where none is found.
 */
#include "containers/seven_zip_tool.h"

#include "book_fixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Lower case with the dot, the form tool_member_extension returns, so a name ending in .JPG still
// matches. Text files count because the fixtures hold them.
const QSet<QString> kPages{QStringLiteral(".jpg"), QStringLiteral(".png"), QStringLiteral(".txt")};

// A stand-in for the tool: records its arguments, then behaves as FAKE7Z_MODE says.
const char kFakeTool[] = R"(#!/bin/sh
printf '%s\n' "$@" > "$FAKE7Z_ARGS"
if [ "$1" = l ] && [ "$FAKE7Z_MODE" != list ] && [ "$FAKE7Z_MODE" != slow ]; then
    for last; do :; done
    if [ "$FAKE7Z_MODE" = big ]; then size=5000; else size=10; fi
    printf 'Path = %s\nFolder = -\nSize = %s\n' "$last" "$size"; exit 0
fi
case "$FAKE7Z_MODE" in
ok)    printf 'page-bytes'; exit 0 ;;
warn)  printf 'page-bytes'; exit 1 ;;
fatal) printf 'partial'; exit 2 ;;
crash) printf 'partial'; kill -9 $$ ;;
big)   head -c 5000 /dev/zero; exit 0 ;;
slow)  exec sleep 30 ;;
list)  printf ' Path = dir\\Sub\\001.JPG\nPath = a=b.png\r\nPath = .png\npath = lower.png\nPaths = x.png\nPath = ._cover.jpg\n'; exit 2 ;;
esac
)";

// Puts an environment variable back when the scope ends, which also covers a QCOMPARE or QVERIFY
// that fails and returns early.
class EnvGuard {
public:
    explicit EnvGuard(const char *name) : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) { }
    ~EnvGuard()
    {
        // qgetenv gives an empty array both for an unset variable and for an empty one, so had_
        // decides between restoring an empty value and removing the variable.
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the guard; the tests pass string
    // literals.
    const char *name_;
    bool had_;
    QByteArray old_;
};

// Writes the whole file, replacing old contents, and then sets its permissions. A short write
// counts as failure.
bool write_file(const QString &path, const QByteArray &bytes, QFile::Permissions perms)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return false;
    // Closing flushes the bytes, so the script is complete before anything can run it.
    f.close();
    return f.setPermissions(perms);
}

const QFile::Permissions kExec = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

// A file that cannot be opened gives the same empty result as an empty file.
QByteArray file_bytes_of(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Reads back one argument per line. The script ends each argument with a newline, so "l" and "x"
// arrive as "l\nx\n" and split into three pieces, of which the empty last one is dropped. A
// missing file gives an empty list, which shows that the tool never ran. An argument holding a
// newline would come back as two.
QStringList recorded_args(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

}  // namespace

class TestSevenZipTool : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void guard_data();
    void guard();
    void guard_refuses_links_that_leave();
    void guard_message_quotes_the_name();
    void listing_parse_data();
    void listing_parse();
    void member_extension_data();
    void member_extension();
    void fake_tool_extraction_data();
    void fake_tool_extraction();
    void fake_tool_listing();
    void lookup_skips_current_folder_folders_and_plain_files();
    void real_tool_reads_a_fixture();
    void real_tool_reads_each_member_alone();
};

// The member names are joined to a folder called "base", and the rows that climb out and name
// "base" or "base2" depend on that name.
void TestSevenZipTool::guard_data()
{
    QTest::addColumn<QString>("member");
    QTest::addColumn<QString>("expected");  // relative to the base; "!" for refused
    QTest::newRow("plain") << "a/b.jpg"
                           << "a/b.jpg";
    QTest::newRow("dots inside") << "a/../b/./c.jpg"
                                 << "b/c.jpg";
    QTest::newRow("empty gives the base") << ""
                                          << "";
    QTest::newRow("climbs out") << "../../etc/passwd"
                                << "!";
    // A name is judged by where it ends up, not by whether it contains "..".
    QTest::newRow("climbs out and back in") << "../base/x.jpg"
                                            << "x.jpg";
    // The first ".." only undoes "a"; the second one leaves the base.
    QTest::newRow("deep climb") << "a/../../x.jpg"
                                << "!";
    QTest::newRow("absolute outside") << "/etc/passwd"
                                      << "!";
    // The text of ".../base2" begins with ".../base", so a plain prefix comparison without the
    // separator would let this through.
    QTest::newRow("sibling sharing the prefix") << "../base2/x.jpg"
                                                << "!";
    QTest::newRow("name starting with a hyphen") << "-rf.jpg"
                                                 << "-rf.jpg";
}

// The base must exist, because canonicalFilePath gives an empty string for a missing path. The
// members are never created, so the guard has to work for files still to be extracted.
void TestSevenZipTool::guard()
{
    QFETCH(QString, member);
    QFETCH(QString, expected);
    QTemporaryDir tmp;
    const QString base = tmp.filePath(QStringLiteral("base"));
    QVERIFY(QDir().mkpath(base));
    // The temporary folder may itself lie behind a link, so results are compared with the resolved
    // base.
    const QString real_base = QFileInfo(base).canonicalFilePath();
    const Result<QString> r = safe_join_extract_path(base, member);
    if (expected == QLatin1String("!")) {
        QVERIFY(!r.ok());
        QVERIFY(r.detail.startsWith(QLatin1String("Unsafe archive entry path detected: ")));
        return;
    }
    QVERIFY2(r.ok(), qPrintable(r.detail));
    // An empty member gives the base without a trailing slash.
    QCOMPARE(r.value, expected.isEmpty() ? real_base : real_base + QLatin1Char('/') + expected);
}

// Two links sit in the base: "out" leads to a folder beside it and "in" to a folder within it.
// Only the first may be refused, so links are followed before the comparison and not banned
// outright.
void TestSevenZipTool::guard_refuses_links_that_leave()
{
    QTemporaryDir tmp;
    const QString base = tmp.filePath(QStringLiteral("base"));
    QVERIFY(QDir().mkpath(base + QStringLiteral("/inner")));
    QVERIFY(QDir().mkpath(tmp.filePath(QStringLiteral("outside"))));
    QVERIFY(QFile::link(tmp.filePath(QStringLiteral("outside")), base + QStringLiteral("/out")));
    QVERIFY(QFile::link(base + QStringLiteral("/inner"), base + QStringLiteral("/in")));
    QVERIFY(!safe_join_extract_path(base, QStringLiteral("out/x.jpg")).ok());
    const Result<QString> inside = safe_join_extract_path(base, QStringLiteral("in/x.jpg"));
    QVERIFY(inside.ok());
    // The result holds the link's target, "inner", in place of "in", although x.jpg itself does
    // not exist.
    QCOMPARE(inside.value, QFileInfo(base).canonicalFilePath() + QStringLiteral("/inner/x.jpg"));
    // A base reached through a link is compared in its resolved form.
    QVERIFY(QFile::link(base, tmp.filePath(QStringLiteral("alias"))));
    // If the base were left unresolved, the member's real path under "base" would not begin with
    // "alias" and a good name would be refused.
    QVERIFY(safe_join_extract_path(tmp.filePath(QStringLiteral("alias")), QStringLiteral("in/x.jpg")).ok());
}

// The quoting matches Python's repr: single quotes by default, double quotes when the name has
// only single ones, and an escaped single quote when it has both. Control characters and
// backslashes are escaped, while Japanese text stays readable. Each name starts with "../" so that
// the guard refuses it and fills in the message.
void TestSevenZipTool::guard_message_quotes_the_name()
{
    QTemporaryDir tmp;
    const auto message = [&](const QString &member) { return safe_join_extract_path(tmp.path(), member).detail; };
    const QString lead = QStringLiteral("Unsafe archive entry path detected: ");
    QCOMPARE(message(QStringLiteral("../a\tb\n\x01.jpg")), lead + QStringLiteral("'../a\\tb\\n\\x01.jpg'"));
    QCOMPARE(message(QStringLiteral("../it's.jpg")), lead + QStringLiteral("\"../it's.jpg\""));
    QCOMPARE(message(QStringLiteral("../\"it's\".jpg")), lead + QStringLiteral("'../\"it\\'s\".jpg'"));
    QCOMPARE(message(QStringLiteral("../日本\\x.jpg")), lead + QStringLiteral("'../日本\\\\x.jpg'"));
}

void TestSevenZipTool::listing_parse_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("backslashes, spaces, case kept")
        << QByteArray("   Path = dir\\Sub\\001.JPG  \nSize = 3\n") << QStringList{"dir\\Sub\\001.JPG"};
    // Only the first equals sign separates key from value, and the carriage return is not part of
    // the name.
    QTest::newRow("equals sign in the name") << QByteArray("Path = a=b.png\r\n") << QStringList{"a=b.png"};
    QTest::newRow("other keys and cases")
        << QByteArray("path = a.png\nPaths = b.png\nPathname = c.png\n") << QStringList{};
    // A name with nothing but dots before its last dot has no extension; the underscore in
    // "._cover.jpg" is enough to give it one.
    QTest::newRow("dot names") << QByteArray("Path = .png\nPath = ..png\nPath = ._cover.jpg\nPath = x/.jpg\n")
                               << QStringList{"._cover.jpg"};
    QTest::newRow("other extensions dropped") << QByteArray("Path = a.zip\nPath = b.txt\n") << QStringList{"b.txt"};
    // A vertical tab and the Unicode line separator U+2028 end a line just as a newline does.
    QTest::newRow("other line breaks") << QByteArray("Path = a.png\x0bPath = b.png\xe2\x80\xa8Path = c.png")
                                       << QStringList{"a.png", "b.png", "c.png"};
    // The name is left out, not repaired with a replacement character, since a repaired name would
    // no longer match the member in the archive.
    QTest::newRow("bad UTF-8 left out") << QByteArray("Path = a\xff.png\nPath = b.png\n") << QStringList{"b.png"};
    // Names keep the order in which they first appear.
    QTest::newRow("repeated names once") << QByteArray("Path = a.png\nPath = b.png\nPath = a.png\n")
                                         << QStringList{"a.png", "b.png"};
}

void TestSevenZipTool::listing_parse()
{
    QFETCH(QByteArray, output);
    QFETCH(QStringList, names);
    QCOMPARE(parse_7z_listing(output, kPages), names);
}

// The extension starts at the last dot of the final path part and is lowered. Dots in folder names
// do not count, and a trailing dot alone gives ".".
void TestSevenZipTool::member_extension_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("ext");
    QTest::newRow("plain") << "a/b.JPG"
                           << ".jpg";
    QTest::newRow("hidden") << ".jpg"
                            << "";
    QTest::newRow("dots only before") << "...jpg"
                                      << "";
    QTest::newRow("apple double") << "._x.jpg"
                                  << ".jpg";
    QTest::newRow("trailing dot") << "a."
                                  << ".";
    QTest::newRow("none") << "dir.d/file"
                          << "";
}

void TestSevenZipTool::member_extension()
{
    QFETCH(QString, name);
    QFETCH(QString, ext);
    QCOMPARE(tool_member_extension(name), ext);
}

// Each mode names a branch of the script. Exit status 1 is 7-Zip's warning and keeps the output;
// with status 2 or a kill signal, the "partial" already printed must be thrown away.
void TestSevenZipTool::fake_tool_extraction_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("success") << QByteArray("ok") << QByteArray("page-bytes");
    QTest::newRow("warning status keeps the bytes") << QByteArray("warn") << QByteArray("page-bytes");
    QTest::newRow("fatal status gives nothing") << QByteArray("fatal") << QByteArray();
    QTest::newRow("killed tool gives nothing") << QByteArray("crash") << QByteArray();
    QTest::newRow("output over the cap") << QByteArray("big") << QByteArray();
    QTest::newRow("time-out") << QByteArray("slow") << QByteArray();
}

// In these modes, except "slow", the script answers an "l" call with its last argument as the path
// and a size of 10, or 5000 for "big". Each run overwrites the argument file, so what is read at
// the end belongs to the last run, the extraction.
void TestSevenZipTool::fake_tool_extraction()
{
    QFETCH(QByteArray, mode);
    QFETCH(QByteArray, bytes);
    QTemporaryDir tmp;
    QVERIFY(write_file(tmp.filePath(QStringLiteral("7z")), kFakeTool, kExec));
    EnvGuard path_guard("PATH"), mode_guard("FAKE7Z_MODE"), args_guard("FAKE7Z_ARGS");
    // The system folders stay on the path because the script itself needs head and sleep.
    qputenv("PATH", QFile::encodeName(tmp.path()) + ":/usr/bin:/bin");
    qputenv("FAKE7Z_MODE", mode);
    qputenv("FAKE7Z_ARGS", QFile::encodeName(tmp.filePath(QStringLiteral("args"))));
    // Makes sure that the script, and not an installed 7z, is what the next call runs.
    QCOMPARE(find_7z_exe(), tmp.filePath(QStringLiteral("7z")));
    // The size cap and the time limit are both 1000: the 5000 bytes of "big" exceed the one, and
    // the 30-second sleep of "slow" outlasts the other.
    const QByteArray got = extract_file_with_7z_exe(QStringLiteral("-book.7z"), QStringLiteral("@list"), 1000, 1000);
    QCOMPARE(got, bytes);
    if (mode == "ok")  // names that look like switches or list files stay names, after "--"
        QCOMPARE(recorded_args(tmp.filePath(QStringLiteral("args"))),
                 (QStringList{"e", "-so", "-y", "-spd", "--", "-book.7z", "@list"}));
}

void TestSevenZipTool::fake_tool_listing()
{
    QTemporaryDir tmp;
    QVERIFY(write_file(tmp.filePath(QStringLiteral("7z")), kFakeTool, kExec));
    EnvGuard path_guard("PATH"), mode_guard("FAKE7Z_MODE"), args_guard("FAKE7Z_ARGS");
    qputenv("PATH", QFile::encodeName(tmp.path()) + ":/usr/bin:/bin");
    qputenv("FAKE7Z_ARGS", QFile::encodeName(tmp.filePath(QStringLiteral("args"))));
    qputenv("FAKE7Z_MODE", "list");
    // The listing's status is not looked at: names printed before an error count.
    QCOMPARE(list_files_with_7z_exe(QStringLiteral("-x.cb7"), kPages),
             (QStringList{"dir\\Sub\\001.JPG", "a=b.png", "._cover.jpg"}));
    // Checked before the "slow" run, which would overwrite the file.
    QCOMPARE(recorded_args(tmp.filePath(QStringLiteral("args"))), (QStringList{"l", "-ba", "-slt", "--", "-x.cb7"}));
    // The script now sleeps for 30 seconds, far beyond the limit of 300, so the listing is given
    // up and comes back empty.
    qputenv("FAKE7Z_MODE", "slow");
    QCOMPARE(list_files_with_7z_exe(QStringLiteral("x.cb7"), kPages, 300), QStringList());
}

// Each place on the path holds something that must not be taken: the current folder has a working
// script, one folder has a directory named 7z, and another has a 7z file without execute
// permission.
void TestSevenZipTool::lookup_skips_current_folder_folders_and_plain_files()
{
    QTemporaryDir tmp;
    const QString cwd_dir = tmp.filePath(QStringLiteral("cwd"));
    const QString folder_dir = tmp.filePath(QStringLiteral("folder"));
    const QString plain_dir = tmp.filePath(QStringLiteral("plain"));
    QVERIFY(QDir().mkpath(cwd_dir) && QDir().mkpath(folder_dir + QStringLiteral("/7z")) && QDir().mkpath(plain_dir));
    QVERIFY(write_file(cwd_dir + QStringLiteral("/7z"), kFakeTool, kExec));
    QVERIFY(write_file(plain_dir + QStringLiteral("/7z"), kFakeTool, QFile::ReadOwner | QFile::WriteOwner));
    const QString old_cwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(cwd_dir));
    EnvGuard path_guard("PATH");
    // The entries are ".", an empty one, which Unix shells read as the current folder, a relative
    // one, and then the two absolute folders.
    qputenv("PATH", QByteArray(".::7z-dir:") + QFile::encodeName(folder_dir) + ":" + QFile::encodeName(plain_dir));
    const QString found = find_7z_exe();
    qputenv("PATH", "");
    const QString found_with_empty_path = find_7z_exe();
    // No guard covers the current folder, so it is restored before the comparisons; a failing one
    // returns at once and would leave the process in a folder about to be deleted.
    QDir::setCurrent(old_cwd);
    QCOMPARE(found, QString());
    QCOMPARE(found_with_empty_path, QString());
    // PATH is still empty here, so both calls find no tool and must return empty results.
    QCOMPARE(extract_file_with_7z_exe(QStringLiteral("a.7z"), QStringLiteral("b.jpg")), QByteArray());
    QCOMPARE(list_files_with_7z_exe(QStringLiteral("a.7z"), kPages), QStringList());
}

void TestSevenZipTool::real_tool_reads_a_fixture()
{
    if (find_7z_exe().isEmpty())
        QSKIP("no 7z on the search path");
    const QString zip = QStringLiteral(VARNOCK_FIXTURES_DIR "/zip_nested.zip");
    QCOMPARE(list_files_with_7z_exe(zip, kPages), QStringList{"file.txt"});
    QCOMPARE(extract_file_with_7z_exe(zip, QStringLiteral("file.txt")).size(), 53);
    QCOMPARE(extract_file_with_7z_exe(zip, QStringLiteral("missing.txt")), QByteArray());
    // An encrypted member: the tool finds no password to read and gives up, without waiting.
    QCOMPARE(
        extract_file_with_7z_exe(QStringLiteral(VARNOCK_FIXTURES_DIR "/7zip_encryption.7z"), QStringLiteral("bar.txt")),
        QByteArray());
}

void TestSevenZipTool::real_tool_reads_each_member_alone()
{
    if (find_7z_exe().isEmpty())
        QSKIP("no 7z on the search path");
    // Names the tool mixes up: two members of one name, a backslash inside a name beside the
    // same name with "/", a newline in a name beside the name after it, a name that is not UTF-8.
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("odd.zip"));
    QVERIFY(book_fixtures::write_zip(path, {{QStringLiteral("a.jpg"), "FIRST"},
                                            {QStringLiteral("b.jpg"), "BEE"},
                                            {QStringLiteral("A.jpg"), "SECOND!"},
                                            {QStringLiteral("dir\\back.jpg"), "BACK"},
                                            {QStringLiteral("dir/back.jpg"), "SLASH"},
                                            {QStringLiteral("x.jpg\ny.jpg"), "NEWLINE"},
                                            {QStringLiteral("y.jpg"), "WHY"},
                                            {QStringLiteral("QZ.jpg"), "NOT UTF-8"}}));
    QByteArray bytes = file_bytes_of(path);
    // The odd names are patched in after writing, as a QString cannot carry the bytes ff fe
    // through UTF-8. Old and new names have the same length, 5 and 6 bytes, so the offsets and
    // name lengths stored in the ZIP stay right. The member checksums cover the contents and not
    // the names.
    bytes.replace("A.jpg", "a.jpg").replace("QZ.jpg", "\xff\xfe.jpg");
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size());
    out.close();

    // What each name may yield. The second "a.jpg" is missing because the first one's bytes must
    // come back alone, not joined with "SECOND!". The names with a newline or broken UTF-8 are
    // missing because a line-based listing cannot show them whole.
    const QHash<QString, QByteArray> own = {{QStringLiteral("a.jpg"), "FIRST"},
                                            {QStringLiteral("b.jpg"), "BEE"},
                                            {QStringLiteral("dir\\back.jpg"), "BACK"},
                                            {QStringLiteral("dir/back.jpg"), "SLASH"},
                                            {QStringLiteral("y.jpg"), "WHY"}};
    const QStringList listed = list_files_with_7z_exe(path, kPages);
    for (const QString &name : own.keys())
        QVERIFY2(listed.count(name) == 1, qPrintable(name));
    // A listed name that is not in the table looks up as empty bytes. If the newline name shows up
    // as "x.jpg", for example, extracting it must give nothing.
    for (const QString &name : listed) {
        QVERIFY2(!name.contains(QChar::ReplacementCharacter), qPrintable(name));
        const QByteArray got = extract_file_with_7z_exe(path, name);
        // Its own member's bytes, or nothing for a name the tool showed altered.
        QVERIFY2(got == own.value(name), qPrintable(name + QStringLiteral(": ") + QString::fromLatin1(got)));
    }
}

QTEST_GUILESS_MAIN(TestSevenZipTool)
#include "tst_seven_zip_tool.moc"
