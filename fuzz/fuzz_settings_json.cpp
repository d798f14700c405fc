// The JSON settings values read back from the store: the reading positions and the
// quick-access groups, as text and as the map a settings backend may hand back.
#include "fuzz_support.h"

#include "browser/quick_access_groups.h"
#include "display/page_history.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

void exercise_history(const QVariant &stored, const QString &path)
{
    (void)page_history::read(stored, path);
    if (const std::optional<QString> written = page_history::record(stored, path, 7)) {
        // What was written reads back as the page recorded.
        if (page_history::read(QVariant(*written), path) != 7)
            __builtin_trap();
    }
}

void exercise_groups(const QVariant &stored)
{
    QuickAccessGroups groups = QuickAccessGroups::from_setting(stored);
    const QStringList names = groups.names();
    const QString first = names.isEmpty() ? QStringLiteral("x") : names.first();
    (void)groups.paths(first);
    groups.add_path(first, QStringLiteral("/tmp/a"));
    groups.remove_path(first, QStringLiteral("/tmp/a"));
    groups.rename(first, QStringLiteral(" renamed "));
    groups.add_group(QStringLiteral("extra"));
    groups.empty_group(QStringLiteral("extra"));
    groups.complete_defaults(QStringLiteral("/home/fuzz"));
    // The text written reads back as the same groups.
    const QString json = groups.to_json();
    const QuickAccessGroups again = QuickAccessGroups::from_setting(QVariant(json));
    if (again.names() != groups.names())
        __builtin_trap();
}

}  // namespace

VARNOCK_FUZZ_INIT(fuzz::App::core)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzz::bytes_of(data, size);
    const QString text = QString::fromUtf8(bytes);
    // A book path taken from the input itself, so present keys are found too.
    const QString path = text.section(u'"', 1, 1);
    const QVariant as_text(text);
    const QVariant as_map = QJsonDocument::fromJson(bytes).object().toVariantMap();
    for (const QVariant &stored : {as_text, as_map, QVariant(bytes)}) {
        exercise_history(stored, path);
        exercise_groups(stored);
    }
    return 0;
}
