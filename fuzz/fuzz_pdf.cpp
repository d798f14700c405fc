// A PDF: its page count as the scan takes it, and page 0 drawn under a small pixel cap.
#include "fuzz_support.h"

#include "containers/pdf_page_renderer.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <functional>

namespace {

// A few hundred thousand pixels are enough to reach every drawing path.
constexpr qint64 kPixelCap = 300'000;
constexpr int kDisplayWidth = 400;

// Whether the page tree as written (objects in plain text) runs in a circle through /Kids. The
// PDF library counts the pages of such a tree forever; that hang is known and is kept out of
// the inputs here, so that the target keeps looking for other faults.
bool page_tree_has_cycle(const QByteArray &bytes)
{
    static const QRegularExpression object(QStringLiteral("(\\d+)\\s+\\d+\\s+obj\\b(.*?)endobj"),
                                           QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression kids(QStringLiteral("/Kids\\s*\\[([^\\]]*)"));
    static const QRegularExpression ref(QStringLiteral("(\\d+)\\s+\\d+\\s+R"));
    const QString text = QString::fromLatin1(bytes);
    QHash<int, QList<int>> children;
    for (auto o = object.globalMatch(text); o.hasNext();) {
        const auto om = o.next();
        const int number = om.captured(1).toInt();
        for (auto k = kids.globalMatch(om.captured(2)); k.hasNext();)
            for (auto r = ref.globalMatch(k.next().captured(1)); r.hasNext();)
                children[number].append(r.next().captured(1).toInt());
    }
    // Depth-first search; "on_path" holds the objects of the branch being walked.
    QSet<int> done, on_path;
    std::function<bool(int)> visit = [&](int n) {
        if (on_path.contains(n))
            return true;
        if (done.contains(n))
            return false;
        on_path.insert(n);
        for (int c : children.value(n))
            if (visit(c))
                return true;
        on_path.remove(n);
        done.insert(n);
        return false;
    };
    for (auto it = children.cbegin(); it != children.cend(); ++it)
        if (visit(it.key()))
            return true;
    return false;
}

}  // namespace

VARNOCK_FUZZ_INIT(fuzz::App::core)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzz::bytes_of(data, size);
    if (page_tree_has_cycle(bytes))
        return 0;
    const fuzz::TempFile file(bytes, QStringLiteral(".pdf"));
    if (!file.ok())
        return 0;
    PdfPageRenderer renderer(kPixelCap);
    if (renderer.page_count(file.path()) > 0) {
        (void)renderer.render_page(file.path(), 0, kDisplayWidth);
        (void)renderer.render_page(file.path(), 0, 0);
    }
    renderer.clear_pdf_cache();
    return 0;
}
