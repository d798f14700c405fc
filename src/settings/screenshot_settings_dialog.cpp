#include "settings/screenshot_settings_dialog.h"

ScreenshotSettingsDialog::ScreenshotSettingsDialog(QWidget *parent, QSettings *settings_obj)
    : QDialog(parent), settings(settings_obj)
{
}
