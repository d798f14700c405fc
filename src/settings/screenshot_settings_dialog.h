#pragma once

#include <QDialog>

class QSettings;

// The settings dialog.
class ScreenshotSettingsDialog : public QDialog {
    Q_OBJECT
public:
    explicit ScreenshotSettingsDialog(QWidget *parent = nullptr, QSettings *settings_obj = nullptr);

    QSettings *settings = nullptr;
};
