#include "app/app_constants.h"
#include "app/manga_viewer.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    return run_application(argc, argv);
}
