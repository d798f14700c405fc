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
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(table + shift) + "\n%%EOF\n";
    return out;
}
