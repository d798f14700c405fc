#pragma once

#include <QString>

// The settings dialog's own texts, which the shared text table does not hold.
enum class DialogText { preload_count, solid_memory, keep_current, show_hidden, max_size };

// The text in `lang`; any language but the four named ones gets the English text.
QString dialog_own_text(DialogText which, const QString &lang);
