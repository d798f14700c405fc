#include "containers/pdf_page_renderer.h"
#include "containers/pdf_page_tree.h"
#include "test_files.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// A one-page PDF: catalog 1, pages 2, page 3 whose contents are the stream 4 (its dictionary
// `dictionary`, its data `data`), the number object 5 (`length_object`), then `tail` objects
// from 6 on. `point` moves the cross-reference entry of object 2 to the first `point` text.
QByteArray stream_pdf(const QByteArray &dictionary, const QByteArray &data, const QByteArray &length_object,
                      const QList<QByteArray> &tail = {}, const QByteArray &point = {})
{
    QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /Contents 4 0 R >>",
        dictionary + "\nstream\n" + data + "\nendstream",
        length_object,
    };
    objects += tail;
    QByteArray out = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (int n = 0; n < objects.size(); ++n) {
        offsets.append(out.size());
        out += QByteArray::number(n + 1) + " 0 obj\n" + objects[n] + "\nendobj\n";
    }
    if (!point.isEmpty())
        offsets[1] = out.indexOf(point);
    const qsizetype table = out.size();
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
           + QByteArray::number(table) + "\n%%EOF\n";
    return out;
}

// Page contents with words that look like PDF syntax, as binary data may hold by chance.
const QByteArray kData = "q 1 0 0 1 0 0 cm obj endobj 7 0 obj /Kids [8 0 R] stream\n Q";
const QByteArray kLength = QByteArray::number(kData.size());
const QByteArray kCycle = "<< /Type /Pages /Kids [6 0 R] >>";
// An object 2 hidden in the data of a stream, whose /Kids lists itself.
const QByteArray kHidden = "2 0 obj\n<< /Type /Pages /Kids [2 0 R] /Count 1 >>\nendobj\n";

bool set_old(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadWrite)
           && f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime);
}

}  // namespace

class TestPdfPageTree : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void stream_data_passed_over_data();
    void stream_data_passed_over();
    void answers_remembered_per_file();
    void answers_on_several_threads();

private:
    QTemporaryDir dir_;
};

void TestPdfPageTree::stream_data_passed_over_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("cycle");
    const QByteArray direct = "<< /Length " + kLength + " >>";
    QTest::newRow("sound, direct length") << stream_pdf(direct, kData, "0") << false;
    QTest::newRow("cycle after a stream of the right length") << stream_pdf(direct, kData, "0", {kCycle}) << true;
    QTest::newRow("cycle after a stream too short for its length")
        << stream_pdf("<< /Length " + QByteArray::number(kData.size() + 9) + " >>", kData, "0", {kCycle}) << true;
    QTest::newRow("cycle after a stream too long for its length")
        << stream_pdf("<< /Length 3 >>", kData, "0", {kCycle}) << true;
    QTest::newRow("cycle after a stream with an indirect length")
        << stream_pdf("<< /Length 5 0 R >>", kData, kLength, {kCycle}) << true;
    QTest::newRow("sound, indirect length") << stream_pdf("<< /Length 5 0 R >>", kData, kLength) << false;
    QTest::newRow("cycle after a length that refers to nothing")
        << stream_pdf("<< /Length 99 0 R >>", kData, kLength, {kCycle}) << true;
    QTest::newRow("cycle after a font's part lengths")
        << stream_pdf("<< /Length1 2 /Length2 " + kLength + " >>", kData, "0", {kCycle}) << true;
    QTest::newRow("cycle after a length past the end")
        << stream_pdf("<< /Length 9000000000000000000 >>", kData, "0", {kCycle}) << true;
    QTest::newRow("cycle after a length of too many digits")
        << stream_pdf("<< /Length 99999999999999999999999999 >>", kData, "0", {kCycle}) << true;
    QTest::newRow("cycle after a negative length") << stream_pdf("<< /Length -5 >>", kData, "0", {kCycle}) << true;
    QTest::newRow("cycle inside stream data only")
        << stream_pdf("<< /Length " + QByteArray::number(kHidden.size()) + " >>", kHidden, "0") << false;
    // The length, followed, passes over words that would end the data early.
    const QByteArray early = "xx\nendstream\nendobj\n" + kHidden + "yy";
    const QByteArray early_length = QByteArray::number(early.size());
    QTest::newRow("cycle in data behind an early endstream")
        << stream_pdf("<< /Length " + early_length + " >>", early, "0") << false;
    QTest::newRow("cycle in data behind an early endstream, indirect length")
        << stream_pdf("<< /Length 5 0 R >>", early, early_length) << false;
    QTest::newRow("cross-reference into stream data")
        << stream_pdf("<< /Length " + QByteArray::number(kHidden.size()) + " >>", kHidden, "0", {}, kHidden) << true;
    // Only a "stream" keyword after a dictionary opens data, as the PDF library reads it.
    QTest::newRow("stream named in a string")
        << stream_pdf(direct, kData, "0", {"<< /T (>> stream\n) " + kCycle + " >>"}) << true;
    QTest::newRow("name ending in stream")
        << stream_pdf(direct, kData, "0", {"<< /Xstream\n" + kCycle + " >>"}) << true;
    // Object 6's string takes in object 7's header and dictionary: no stream opens there, so
    // the /Kids after it is read (and belongs to object 7, opened before it).
    const QByteArray swallowed = ") /Kids [7 0 R] >>";
    QTest::newRow("string running into the next stream")
        << stream_pdf(direct, kData, "0",
                      {"<< /Type /Pages /T (", "<< /Length " + QByteArray::number(swallowed.size()) + " >>\nstream\n"
                                                   + swallowed + "\nendstream"})
        << true;
    QTest::newRow("stream never ended") << QByteArray(
        "1 0 obj << /Length 5 >>\nstream\nab\n6 0 obj << /Kids [6 0 R] >>")
                                        << true;
    // Offsets in a compressed cross-reference stream cannot be checked: every byte is read.
    QTest::newRow("cross-reference stream")
        << stream_pdf("<< /Length " + QByteArray::number(kHidden.size()) + " >>", kHidden, "<< /Type /XRef >>") << true;
}

void TestPdfPageTree::stream_data_passed_over()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, cycle);
    QCOMPARE(pdf_page_tree_has_cycle(bytes), cycle);
    // Either way the PDF library never walks a circle: a refused file is not opened, and an
    // accepted one opens.
    const QString path = dir_.filePath(QStringLiteral("stream.pdf"));
    QVERIFY(write_bytes(path, bytes));
    PdfPageRenderer renderer;
    if (cycle)
        QCOMPARE(renderer.page_count(path), -1);
    else
        QCOMPARE(renderer.page_count(path), 1);
}

void TestPdfPageTree::answers_remembered_per_file()
{
    const QString path = dir_.filePath(QStringLiteral("remembered.pdf"));
    const QByteArray circular = stream_pdf("<< /Length 5 0 R >>", kData, kLength, {kCycle});
    QVERIFY(write_bytes(path, circular));
    QVERIFY(set_old(path));
    const qint64 before = pdf_page_tree_files_scanned();
    QVERIFY(pdf_file_page_tree_has_cycle(path));
    QVERIFY(pdf_file_page_tree_has_cycle(path));
    QCOMPARE(pdf_page_tree_files_scanned(), before + 1);
    // Rewritten (same size, the old time set again), it is read again.
    QByteArray sound = circular;
    sound.replace("/Kids [6 0 R]", "/Kids [3 0 R]");
    QCOMPARE(sound.size(), circular.size());
    QVERIFY(write_bytes(path, sound));
    QVERIFY(set_old(path));
    QVERIFY(!pdf_file_page_tree_has_cycle(path));
    QCOMPARE(pdf_page_tree_files_scanned(), before + 2);
    // A file written just now may change again within the same clock tick: never remembered.
    const QString fresh = dir_.filePath(QStringLiteral("fresh.pdf"));
    QVERIFY(write_bytes(fresh, circular));
    QVERIFY(pdf_file_page_tree_has_cycle(fresh));
    QVERIFY(write_bytes(fresh, sound));
    QVERIFY(!pdf_file_page_tree_has_cycle(fresh));
    QCOMPARE(pdf_page_tree_files_scanned(), before + 4);
}

void TestPdfPageTree::answers_on_several_threads()
{
    QList<QString> paths;
    for (int i = 0; i < 20; ++i) {
        paths.append(dir_.filePath(QStringLiteral("t%1.pdf").arg(i)));
        QVERIFY(write_bytes(paths.last(), stream_pdf("<< /Length 5 0 R >>", kData, kLength,
                                                     i % 2 ? QList<QByteArray>{kCycle} : QList<QByteArray>{})));
        QVERIFY(set_old(paths.last()));
    }
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&paths = std::as_const(paths), &wrong, t] {
            for (int round = 0; round < 5; ++round) {
                for (int i = 0; i < paths.size(); ++i) {
                    const int file = (i + t * 5) % int(paths.size());
                    if (pdf_file_page_tree_has_cycle(paths.at(file)) != bool(file % 2))
                        ++wrong;
                }
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    QCOMPARE(wrong.load(), 0);
}

QTEST_GUILESS_MAIN(TestPdfPageTree)
#include "tst_pdf_page_tree.moc"
