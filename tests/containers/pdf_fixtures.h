#pragma once

#include <QByteArray>
#include <QList>

// A PDF written by hand with `real_pages` pages of 200 x 300 points whose page tree declares
// `declared_count` pages; `xref_intact` false shifts every cross-reference offset and the start of
// the table, as a damaged file has them.
inline QByteArray hand_made_pdf(int real_pages, qint64 declared_count, bool xref_intact)
{
    QList<QByteArray> objects = {"<< /Type /Catalog /Pages 2 0 R >>"};
    QByteArray kids;
    for (int i = 0; i < real_pages; ++i)
        kids += QByteArray::number(3 + i) + " 0 R ";
    objects.append("<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(declared_count) + " >>");
    for (int i = 0; i < real_pages; ++i)
        objects.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] >>");
    QByteArray out = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (int n = 0; n < objects.size(); ++n) {
        offsets.append(out.size());
        out += QByteArray::number(n + 1) + " 0 obj\n" + objects[n] + "\nendobj\n";
    }
    const qsizetype table = out.size();
    const int shift = xref_intact ? 0 : 7;
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        out += QByteArray::number(offset + shift).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
           + QByteArray::number(table + shift) + "\n%%EOF\n";
    return out;
}

// A PDF 1.5 whose page tree runs in a circle (pages object 2 lists pages object 3, which lists
// 2 again, beside one real page) and is stored in a compressed object stream, where no scan of
// the file's text can see it; only the PDF library, reading the stream, meets the circle.
inline QByteArray object_stream_cycle_pdf()
{
    const QList<QByteArray> packed = {
        "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>",
        "<< /Type /Pages /Parent 2 0 R /Kids [2 0 R] /Count 1 >>",
    };
    QByteArray offsets, objects;
    for (int i = 0; i < packed.size(); ++i) {
        offsets += QByteArray::number(2 + i) + " " + QByteArray::number(objects.size()) + " ";
        objects += packed[i] + "\n";
    }
    const QByteArray stream = qCompress(offsets + objects).mid(4);  // zlib data without Qt's length
    QByteArray out = "%PDF-1.5\n";
    QList<qsizetype> at(7, 0);
    at[1] = out.size();
    out += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
    at[4] = out.size();
    out += "4 0 obj\n<< /Type /ObjStm /N 2 /First " + QByteArray::number(offsets.size())
           + " /Filter /FlateDecode /Length " + QByteArray::number(stream.size()) + " >>\nstream\n" + stream
           + "\nendstream\nendobj\n";
    at[6] = out.size();
    out += "6 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] >>\nendobj\n";
    at[5] = out.size();
    // Cross-reference stream, fields of 1, 4 and 2 bytes: free, at an offset, or inside object 4.
    QByteArray table;
    auto entry = [&table](int type, quint32 field2, quint16 field3) {
        table += char(type);
        for (int shift = 24; shift >= 0; shift -= 8)
            table += char((field2 >> shift) & 0xff);
        table += char(field3 >> 8);
        table += char(field3 & 0xff);
    };
    entry(0, 0, 0xffff);
    entry(1, quint32(at[1]), 0);
    entry(2, 4, 0);
    entry(2, 4, 1);
    entry(1, quint32(at[4]), 0);
    entry(1, quint32(at[5]), 0);
    entry(1, quint32(at[6]), 0);
    out += "5 0 obj\n<< /Type /XRef /Size 7 /W [1 4 2] /Root 1 0 R /Length " + QByteArray::number(table.size())
           + " >>\nstream\n" + table + "\nendstream\nendobj\nstartxref\n" + QByteArray::number(at[5]) + "\n%%EOF\n";
    return out;
}
