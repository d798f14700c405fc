#pragma once

#include <QImage>
#include <QThread>

// The background page decoder: reads and decodes pages ahead of the reader.
class PreloadWorker : public QThread {
    Q_OBJECT
public:
    explicit PreloadWorker(QObject *parent = nullptr);

    // Main thread: asks the loop to end; the caller then waits for the thread.
    void stop();

Q_SIGNALS:
    void data_ready(int index, const QImage &image);
};
