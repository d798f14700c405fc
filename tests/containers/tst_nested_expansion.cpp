/*
 * Builds an outer ZIP holding inner archives of several kinds and checks how expand_placeholder
 * turns the placeholder page of one of them into pages for its members. initTestCase writes the
 * archives once, and the tests then share the outer file, the pool registry and the reader. A
 * placeholder leads to a node for the outer member, that node to the inner archive's bytes, and
 * those bytes to pages that hold them in raw_bytes_source and are read back through the same
 * reader. Further tests cover refusals, the choice of the outer format, splicing into a page list
 * and the memory budget of an InnerArchiveStore.
 */
#include "containers/nested_expansion.h"
#include "containers/page_bytes_reader.h"

#include "book_fixtures.h"
#include "rar_fixtures.h"

#include <QTemporaryDir>
#include <QTest>

using namespace book_fixtures;

namespace {

// Builds the page that stands for an inner archive not yet expanded. The tests change single
// fields of it to reach the refusals and the fallbacks by name.
PageNode placeholder_for(const QString &outer, const QString &member, const QString &sub_ext)
{
    PageNode p;
    // The type marks a nested placeholder and not the outer format: the outer file here is a ZIP,
    // and outer_member_node works out its kind separately.
    p.type = page_kind::root_rar_nested;
    p.display_name = QStringLiteral("book.zip / %1 [Nested Archive]").arg(member_base_name(member));
    p.internal_path = member;
    // Expanded pages carry this list with the placeholder's display name added, so a page of
    // vol1.cbz has two levels: "book.zip" and "book.zip / vol1.cbz [Nested Archive]".
    p.hierarchy = {QStringLiteral("book.zip")};
    p.file_path = outer;
    p.sub_ext = sub_ext;
    // Without this flag expansion returns no pages and reads nothing.
    p.is_unextracted = true;
    return p;
}

QStringList display_names(const PageList &pages)
{
    QStringList names;
    for (const PageNode &p : pages)
        names << p.display_name;
    return names;
}

}  // namespace

// Qt Test runs initTestCase before the other slots, and each "_data" slot supplies the rows of the
// test it is named after. The later tests leave the shared outer file unchanged, so none depends
// on another having run.
class TestNestedExpansion : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void inner_pages_in_name_order();
    void which_members_become_pages_data();
    void which_members_become_pages();
    void members_kept_by_inner_kind_data();
    void members_kept_by_inner_kind();
    void refusals_and_errors();
    void outer_member_by_detected_format();
    void spliced_in_place();
    void inner_archives_held_within_budget();

private:
    // Expands with the fixture's own reader as the source of bytes. The 7z reader counts as
    // present unless a test says otherwise, and only the budget test passes a store.
    ExpansionResult expand(const PageNode &p, ExpansionKind kind, bool seven_zip = true,
                           InnerArchiveStore *store = nullptr)
    {
        return expand_placeholder(
            p, kind, [this](const PageNode &n) { return reader.read(n); }, seven_zip, store);
    }

    QTemporaryDir dir;
    QString outer;
    // Has to stay declared above the reader: members are initialised in declaration order, and the
    // reader is constructed from this registry.
    ArchivePoolRegistry pools;
    PageBytesReader reader{pools};
};

void TestNestedExpansion::initTestCase()
{
    const QString vol1 = dir.filePath(QStringLiteral("vol1.cbz"));
    QVERIFY(write_zip(vol1, {{QStringLiteral("a/01.jpg"), "a1"},
                             {QStringLiteral("a/02.jpg"), "a2"},
                             {QStringLiteral("b/01.jpg"), "b1"},
                             {QStringLiteral("b/02.jpg"), "b2"}}));
    const QString mixed = dir.filePath(QStringLiteral("mixed.zip"));
    // Of these eight members only two become pages in a general expansion: cover.jpg and Page.PNG.
    // The others each miss for their own reason, such as a "._" prefix, a base name that is
    // nothing but an extension, an empty extension after the dot, or a video, text or archive
    // type.
    QVERIFY(write_zip(mixed, {{QStringLiteral("__MACOSX/cover.jpg"), "m"},
                              {QStringLiteral("._p.jpg"), "r"},
                              {QStringLiteral("x/.jpg"), "d"},
                              {QStringLiteral("end."), "e"},
                              {QStringLiteral("notes.txt"), "t"},
                              {QStringLiteral("deeper.zip"), "z"},
                              {QStringLiteral("Page.PNG"), "p"},
                              {QStringLiteral("clip.mp4"), "v"}}));
    const QString text_only = dir.filePath(QStringLiteral("text.zip"));
    QVERIFY(write_zip(text_only,
                      {{QStringLiteral("a.txt"), "t"}, {QStringLiteral("b.md"), "m"}, {QStringLiteral("c.cbz"), "z"}}));
    // The same members in each inner kind, for the names each kind leaves out.
    const Entries filtered_members = {{QStringLiteral("__MACOSX/cover.jpg"), "m"},
                                      {QStringLiteral("__MACOSX/._cover.jpg"), "r1"},
                                      {QStringLiteral("._p.jpg"), "r2"},
                                      {QStringLiteral("a/._q.jpg"), "r3"},
                                      {QStringLiteral("book/.__MACOSX/x.jpg"), "h"},
                                      {QStringLiteral("dir.jpg/"), {}},
                                      {QStringLiteral("Page.PNG"), "p"},
                                      {QStringLiteral("scans\\p1.PNG"), "s"}};
    const QString filtered_zip = dir.filePath(QStringLiteral("filtered.zip"));
    const QString filtered_7z = dir.filePath(QStringLiteral("filtered.7z"));
    QVERIFY(write_zip(filtered_zip, filtered_members));
    QVERIFY(write_7z(filtered_7z, filtered_members));
    QList<rar_fixtures::Member> rar_members;
    for (const auto &[name, data] : filtered_members) {
        // The shared list marks a directory by a trailing slash, while the RAR member takes a flag
        // and a bare name: "dir.jpg/" becomes "dir.jpg" with is_dir set. As that name looks like
        // an image, it has to be recognised as a directory to be left out.
        const bool is_dir = name.endsWith(u'/');
        rar_members.append({(is_dir ? name.chopped(1) : name).toUtf8(), data, !is_dir, false, is_dir});
    }
    const QString seven = dir.filePath(QStringLiteral("inner.7z"));
    // The video is stored before the image, so a result that lists img.png first shows that pages
    // are sorted and not left in stored order.
    QVERIFY(write_7z(seven, {{QStringLiteral("movie.mp4"), "v"}, {QStringLiteral("img.png"), "i"}}));
    outer = dir.filePath(QStringLiteral("book.zip"));
    // The bytes of vol1 go in three times, as .cbz, .cbr and .7z, so that name and content
    // disagree in two of them. junk.cbz is the opposite case, an archive name on plain text.
    QVERIFY(write_zip(outer, {{QStringLiteral("extra/vol1.cbz"), file_bytes(vol1)},
                              {QStringLiteral("mixed.zip"), file_bytes(mixed)},
                              {QStringLiteral("text.zip"), file_bytes(text_only)},
                              {QStringLiteral("inner.7z"), file_bytes(seven)},
                              {QStringLiteral("zip_named.cbr"), file_bytes(vol1)},
                              {QStringLiteral("zip_named.7z"), file_bytes(vol1)},
                              {QStringLiteral("filtered.zip"), file_bytes(filtered_zip)},
                              {QStringLiteral("filtered.7z"), file_bytes(filtered_7z)},
                              {QStringLiteral("filtered.rar"), rar_fixtures::stored_rar5(rar_members)},
                              {QStringLiteral("junk.cbz"), "this is no archive"}}));
}

void TestNestedExpansion::inner_pages_in_name_order()
{
    const PageNode p = placeholder_for(outer, QStringLiteral("extra/vol1.cbz"), QStringLiteral(".cbz"));
    const ExpansionResult r = expand(p, ExpansionKind::general);
    QVERIFY(r.error.isEmpty());
    // Only the base name counts, so the folders interleave; equal names keep the listing order.
    QStringList members;
    for (const PageNode &n : r.pages) {
        members << n.internal_name();
        QCOMPARE(n.type, page_kind::zip_data);
        QCOMPARE(n.hierarchy, (QStringList{"book.zip", "book.zip / vol1.cbz [Nested Archive]"}));
        // The pages read from memory, so they carry no path back to the outer file.
        QVERIFY(n.file_path.isEmpty());
        QCOMPARE(n.raw_bytes_source.get(), r.pages[0].raw_bytes_source.get());  // one shared buffer
        // Four pages share the buffer, so at least four references exist. The count is a lower
        // bound because others, such as an open handle in the pools, may hold the buffer too.
        QVERIFY(n.raw_bytes_source.use_count() >= 4);
    }
    QCOMPARE(members, (QStringList{"a/01.jpg", "b/01.jpg", "a/02.jpg", "b/02.jpg"}));
    QCOMPARE(display_names(r.pages), (QStringList{"01.jpg", "01.jpg", "02.jpg", "02.jpg"}));
    // Each page reads from the buffer.
    QCOMPARE(reader.read(r.pages[1]), QByteArray("b1"));
}

void TestNestedExpansion::which_members_become_pages_data()
{
    QTest::addColumn<QString>("member");
    QTest::addColumn<QString>("sub_ext");
    QTest::addColumn<bool>("seven_zip_variant");
    QTest::addColumn<QStringList>("pages");
    // Names without an extension, text members and deeper archives never become pages here.
    QTest::newRow("filtering") << "mixed.zip"
                               << ".zip" << false << QStringList{"cover.jpg", "Page.PNG"};
    QTest::newRow("text and archives only") << "text.zip"
                                            << ".zip" << false << QStringList{};
    QTest::newRow("inner 7z while opening: images") << "inner.7z"
                                                    << ".7z" << false << QStringList{"img.png"};
    // The same archive gives one page or two depending on the kind asked for: the general
    // expansion drops movie.mp4, the 7z one keeps it and sorts it after img.png.
    QTest::newRow("inner 7z while reading: videos too") << "inner.7z"
                                                        << ".7z" << true << QStringList{"img.png", "movie.mp4"};
    QTest::newRow("7z variant refuses other kinds") << "mixed.zip"
                                                    << ".zip" << true << QStringList{};
    // The content decides: a ZIP named ".cbr" is expanded as the ZIP it is.
    QTest::newRow("zip named cbr") << "zip_named.cbr"
                                   << ".cbr" << false << QStringList{"01.jpg", "01.jpg", "02.jpg", "02.jpg"};
    // The 7z variant, asked by the name, lists a ZIP named ".7z" as the ZIP it is.
    QTest::newRow("zip named 7z while reading") << "zip_named.7z"
                                                << ".7z" << true << QStringList{"01.jpg", "01.jpg", "02.jpg", "02.jpg"};
}

void TestNestedExpansion::which_members_become_pages()
{
    QFETCH(QString, member);
    QFETCH(QString, sub_ext);
    QFETCH(bool, seven_zip_variant);
    QFETCH(QStringList, pages);
    const ExpansionResult r = expand(placeholder_for(outer, member, sub_ext),
                                     seven_zip_variant ? ExpansionKind::seven_zip : ExpansionKind::general);
    QCOMPARE(display_names(r.pages), pages);
    // Rows that expect no pages expect no error either: an archive with nothing to show, or one of
    // a kind the variant refuses, is not a failure.
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
}

void TestNestedExpansion::members_kept_by_inner_kind_data()
{
    QTest::addColumn<QString>("member");
    QTest::addColumn<QStringList>("pages");  // display names, in page order
    QTest::addColumn<QStringList>("paths");  // the members they read
    // ZIP and 7z leave out only the hidden ".__MACOSX" folder and "._" names, and take names as
    // stored; RAR leaves out any "__MACOSX" folder and reads "\" as a folder separator for the
    // shown name. No kind makes a page of a directory.
    const QStringList zip_pages{"cover.jpg", "Page.PNG", "scans\\p1.PNG"};
    const QStringList zip_paths{"__MACOSX/cover.jpg", "Page.PNG", "scans\\p1.PNG"};
    QTest::newRow("zip") << "filtered.zip" << zip_pages << zip_paths;
    QTest::newRow("7z") << "filtered.7z" << zip_pages << zip_paths;
    // The order differs from ZIP because sorting uses the shown name. Here "scans\p1.PNG" is shown
    // as "p1.PNG" and comes before "Page.PNG", as "1" sorts before "a" once case is ignored; in
    // ZIP and 7z the whole stored name counts and sorts under "s". The path to read keeps its
    // backslash in both.
    QTest::newRow("rar") << "filtered.rar" << QStringList{"p1.PNG", "Page.PNG"}
                         << QStringList{"scans\\p1.PNG", "Page.PNG"};
}

void TestNestedExpansion::members_kept_by_inner_kind()
{
    QFETCH(QString, member);
    QFETCH(QStringList, pages);
    QFETCH(QStringList, paths);
    // The extension is cut from the last dot, so "filtered.7z" gives ".7z". All three kinds go
    // through the general expansion, which makes their results comparable.
    const ExpansionResult r =
        expand(placeholder_for(outer, member, member.mid(member.lastIndexOf(u'.'))), ExpansionKind::general);
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    QCOMPARE(display_names(r.pages), pages);
    QStringList listed;
    for (const PageNode &n : r.pages)
        listed << n.internal_name();
    // Shown names and member paths are checked apart, since a page could show the right name and
    // still point at the wrong member.
    QCOMPARE(listed, paths);
}

void TestNestedExpansion::refusals_and_errors()
{
    // Not a placeholder, or one already expanded: nothing read, nothing reported.
    PageNode p = placeholder_for(outer, QStringLiteral("extra/vol1.cbz"), QStringLiteral(".cbz"));
    p.is_unextracted = false;
    int reads = 0;
    // Counts the calls to the reader, so the test can tell a refusal made before any read from one
    // made after fetching the bytes.
    auto counting = [&reads, this](const PageNode &n) {
        ++reads;
        return reader.read(n);
    };
    QVERIFY(expand_placeholder(p, ExpansionKind::general, counting, true).pages.isEmpty());
    PageNode page = p;
    page.type = page_kind::root_zip;
    QVERIFY(expand_placeholder(page, ExpansionKind::general, counting, true).pages.isEmpty());
    QCOMPARE(reads, 0);

    // Bytes that are no archive: an error to print, no pages.
    const ExpansionResult junk =
        expand(placeholder_for(outer, QStringLiteral("junk.cbz"), QStringLiteral(".cbz")), ExpansionKind::general);
    QVERIFY(junk.pages.isEmpty());
    // The error text separates this case from the next one: bytes that were read but are no
    // archive are reported, while bytes that could not be read give an empty result without a
    // message.
    QVERIFY(!junk.error.isEmpty());

    // A missing member or outer archive: empty bytes, quietly false.
    const ExpansionResult missing =
        expand(placeholder_for(outer, QStringLiteral("nope.cbz"), QStringLiteral(".cbz")), ExpansionKind::general);
    QVERIFY(missing.pages.isEmpty());
    QVERIFY(missing.error.isEmpty());

    // An inner 7z without the 7z reader: quietly false.
    const ExpansionResult no_reader = expand(placeholder_for(outer, QStringLiteral("inner.7z"), QStringLiteral(".7z")),
                                             ExpansionKind::seven_zip, false);
    // The default setting expands this same inner.7z, so the empty result here comes from the
    // missing 7z reader alone.
    QVERIFY(no_reader.pages.isEmpty());
    QVERIFY(no_reader.error.isEmpty());
}

void TestNestedExpansion::outer_member_by_detected_format()
{
    // The outer file's content chooses the member node's kind; the name only when the content
    // is not recognised (then the two variants differ, as their callers expect).
    const QString zip_named_rar = dir.filePath(QStringLiteral("outer.cbr"));
    QVERIFY(QFile::copy(outer, zip_named_rar));
    PageNode p = placeholder_for(zip_named_rar, QStringLiteral("extra/vol1.cbz"), QStringLiteral(".cbz"));
    // A ZIP under a ".cbr" name is a ZIP for both variants, and its inner vol1.cbz still gives
    // four pages below.
    QCOMPARE(outer_member_node(p, ExpansionKind::general).type, page_kind::root_zip);
    QCOMPARE(outer_member_node(p, ExpansionKind::seven_zip).type, page_kind::root_zip);
    QCOMPARE(expand(p, ExpansionKind::general).pages.size(), 4);

    // This file does not exist, so there is no content to recognise, and ".bin" names no archive
    // kind. Each variant then falls back to its own default: root_zip for the general one,
    // root_rar for the 7z one.
    p.file_path = dir.filePath(QStringLiteral("absent.bin"));
    QCOMPARE(outer_member_node(p, ExpansionKind::general).type, page_kind::root_zip);
    QCOMPARE(outer_member_node(p, ExpansionKind::seven_zip).type, page_kind::root_rar);
    // The upper-case ending shows that the fallback by name ignores case.
    p.file_path = dir.filePath(QStringLiteral("absent.CB7"));
    QCOMPARE(outer_member_node(p, ExpansionKind::general).type, page_kind::root_7z);
    const PageNode member = outer_member_node(p, ExpansionKind::general);
    QCOMPARE(member.internal_name(), QStringLiteral("extra/vol1.cbz"));
    // The member node has no buffer because its bytes are still to be read out of the outer file.
    QVERIFY(!member.raw_bytes_source);
}

void TestNestedExpansion::spliced_in_place()
{
    QMutex lock;
    PageNode before;
    before.display_name = QStringLiteral("before");
    PageNode after;
    after.display_name = QStringLiteral("after");
    PageList list{before, placeholder_for(outer, QStringLiteral("extra/vol1.cbz"), QStringLiteral(".cbz")), after};
    const ExpansionResult r = expand(list[1], ExpansionKind::general);
    // The placeholder at index 1 gives way to its four pages, so the list grows from 3 entries to
    // 3 - 1 + 4 = 6, with its neighbours still around them.
    QVERIFY(splice_page_list(list, lock, 1, r.pages));
    QCOMPARE(display_names(list), (QStringList{"before", "01.jpg", "01.jpg", "02.jpg", "02.jpg", "after"}));
    // The valid indexes are now 0 to 5, so 6 is just past the end and -1 just before the start. An
    // empty page list is refused as well, which keeps an entry from vanishing with nothing in its
    // place. The size check after these calls shows that a refused splice leaves the length alone.
    QVERIFY(!splice_page_list(list, lock, 6, r.pages));
    QVERIFY(!splice_page_list(list, lock, -1, r.pages));
    QVERIFY(!splice_page_list(list, lock, 0, {}));
    QCOMPARE(list.size(), 6);
}

void TestNestedExpansion::inner_archives_held_within_budget()
{
    // A budget that holds one inner archive: the next ones are spilled to disk, and every page
    // still reads its own member's bytes.
    const qint64 vol1_size =
        reader
            .read(outer_member_node(placeholder_for(outer, QStringLiteral("extra/vol1.cbz"), QStringLiteral(".cbz")),
                                    ExpansionKind::general))
            .size();
    // This size becomes the whole budget, so it must not be zero, or the first archive would not
    // be a real test of what fits.
    QVERIFY(vol1_size > 0);
    // The budget equals the first archive to the byte, which shows that an exact fit is still held
    // in memory and leaves no room for a second one.
    InnerArchiveStore store(vol1_size);
    struct Turn {
        QString member, sub_ext;
        ExpansionKind kind;
        QByteArrayList page_bytes;  // in page order
    };
    // The order matters: extra/vol1.cbz has to come first to take the whole budget. zip_named.cbr
    // has the same bytes and is still expected to spill, so equal content does not share one
    // buffer across expansions.
    const QList<Turn> turns = {
        {QStringLiteral("extra/vol1.cbz"), QStringLiteral(".cbz"), ExpansionKind::general, {"a1", "b1", "a2", "b2"}},
        {QStringLiteral("zip_named.cbr"), QStringLiteral(".cbr"), ExpansionKind::general, {"a1", "b1", "a2", "b2"}},
        {QStringLiteral("inner.7z"), QStringLiteral(".7z"), ExpansionKind::seven_zip, {"i", "v"}},
        {QStringLiteral("mixed.zip"), QStringLiteral(".zip"), ExpansionKind::general, {"m", "p"}},
    };
    // Keeps the pages of each turn alive, and with them their buffers. If the results were dropped
    // after each turn, the first buffer could be freed and zip_named.cbr, being the same size,
    // could fit in memory instead of spilling.
    QList<ExpansionResult> kept;
    for (int t = 0; t < turns.size(); ++t) {
        const Turn &turn = turns[t];
        kept.append(expand(placeholder_for(outer, turn.member, turn.sub_ext), turn.kind, true, &store));
        const PageList &pages = kept.last().pages;
        QCOMPARE(pages.size(), turn.page_bytes.size());
        // Only turn 0 fits, so each later turn must report a spilled source. Asking the first page
        // is enough, as the pages of one expansion share their source.
        QCOMPARE(InnerArchiveStore::is_spilled(pages[0].raw_bytes_source), t > 0);
        QVERIFY(store.held_bytes() <= store.budget());
        for (int i = 0; i < pages.size(); ++i)
            QCOMPARE(reader.read(pages[i]), turn.page_bytes[i]);
    }
    // Spilled archives do not count towards the held bytes, so after four turns the total is still
    // the size of the first one.
    QCOMPARE(store.held_bytes(), vol1_size);
    // The count falls only when the last owner of a buffer lets go. Both the kept pages and the
    // pools' open handles are owners, so both have to be cleared before it can reach 0.
    kept.clear();
    pools.clear_all();  // the open handles shared the buffers too
    QCOMPARE(store.held_bytes(), qint64(0));
}

QTEST_GUILESS_MAIN(TestNestedExpansion)
#include "tst_nested_expansion.moc"
