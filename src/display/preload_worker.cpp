#include "display/preload_worker.h"

PreloadWorker::PreloadWorker(QObject *parent) : QThread(parent) {}

void PreloadWorker::stop()
{
    requestInterruption();
    quit();
}
