#pragma once

#include <QImage>
#include <QThread>

// The background page decoder: reads and decodes pages ahead of the reader.
class PreloadWorker : public QThread {
    Q_OBJECT
public:
    explicit PreloadWorker(QObject *parent = nullptr);

Q_SIGNALS:
    void data_ready(int index, const QImage &image);
};
