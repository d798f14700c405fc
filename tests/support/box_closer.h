#pragma once

// Accepts every message box that comes up modal while it lives (each one as soon as the event
// loop runs), keeping the title and the text of each as "title|text".
#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

class BoxCloser {
public:
    BoxCloser()
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                boxes_ << box->windowTitle() + u'|' + box->text();
                box->accept();
            }
        });
        timer_.start(10);
    }
    BoxCloser(const BoxCloser &) = delete;
    BoxCloser &operator=(const BoxCloser &) = delete;

    const QStringList &boxes() const { return boxes_; }

private:
    QStringList boxes_;
    QTimer timer_;
};
