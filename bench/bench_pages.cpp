/*
 * Loads a book through BenchBook and prints one tab-separated row per page, then the count; a
 * failed load prints its reason to standard error and returns 1.
 */
#include "bench_book.h"
#include "bench_commands.h"

#include <QTextStream>

int bench_pages(const QStringList &args)
{
    BenchBook book;
    QString error;
    if (!book.load(args.first(), &error)) {
        QTextStream(stderr) << error << "\n";
        return 1;
    }
    QTextStream out(stdout);
    const PageList &pages = book.pages();
    for (int i = 0; i < pages.size(); ++i) {
        const PageNode &p = pages[i];
        // Names pass through bench_field so that a tab or line break in them cannot split the row.
        out << i << '\t' << page_kind_name(p.type) << '\t' << bench_field(p.display_name) << '\t'
            << bench_field(p.internal_path.toString()) << '\t' << (p.cached_bytes.isEmpty() ? "-" : "cached") << '\n';
    }
    out << pages.size() << " pages\n";
    return 0;
}
