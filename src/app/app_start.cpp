#include "app/app_start.h"

#include "app/manga_viewer.h"
#include "containers/archive_load_worker.h"
#include "containers/private_temp_dir.h"
#include "containers/unrar_tool.h"
#include "core/app_constants.h"

#include <QApplication>
#include <QLoggingCategory>

namespace {
const char *const LOGGING_RULES = "*.debug=false;qt.pointer.touch.debug=false;qt.keymapper.debug=false";
}

int run_application(int argc, char *argv[])
{
    probe_optional_readers();
    // Qt reads these when the application object is made, so they go into the environment first.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "1");
    qputenv("QT_LOGGING_RULES", LOGGING_RULES);

    QApplication app(argc, argv);
    // Temporary folders of earlier runs ended by a signal (their owners are gone).
    PrivateTempDir::remove_abandoned();
    QLoggingCategory::setFilterRules(QString::fromLatin1(LOGGING_RULES).replace(u';', u'\n'));
    // The program folder is known only once the application object exists.
    UnrarTool::set_tool_path(UnrarTool::find_at_start_up(CURRENT_DIR()));
    register_page_list_metatype();
    QApplication::setStyle(QStringLiteral("Fusion"));

    MangaViewer viewer;
    viewer.show();
    return app.exec();
}
