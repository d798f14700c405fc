#include "app/app_constants.h"
#include "app/manga_viewer.h"

#include <QApplication>

int run_application(int argc, char *argv[])
{
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "1");
    QApplication app(argc, argv);
    app.setStyle(QStringLiteral("Fusion"));
    MangaViewer window;
    window.show();
    return app.exec();
}
