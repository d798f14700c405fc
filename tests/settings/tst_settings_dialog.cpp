/*
 * Drives the settings dialog against real QSettings stores: what it shows for empty or odd stored
 * values, what a preview leaves alone, what saving writes and announces, and which message box
 * follows. A test typically seeds the store, opens the dialog on it, acts on its widgets, calls
 * save_settings() and reads the keys back. Where a window takes part, the test itself connects
 * settings_saved to apply_saved_settings and then checks the window's state. The shared store is
 * emptied before each test, so the order of the tests does not matter.
 */
#include "app/manga_viewer.h"
#include "core/app_constants.h"
#include "settings/screenshot_settings_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {
// Each call opens a new object on the same store. QSettings objects in one process see each
// other's changes at once, so a test can seed or read back through a temporary while the dialog
// holds its own object, without calling sync().
QSettings store()
{
    return QSettings(u"Orvandel"_s, u"Plomwick"_s);
}

// Answers the next message box with OK and keeps its title.
void answer_next_box(QString *title)
{
    // The zero timer fires once an event loop runs, which is the box's own loop when the caller is
    // blocked in it. If another widget or none is modal at that moment, the helper arms itself
    // again until a box turns up. The string behind title therefore has to live until a box has
    // been answered.
    QTimer::singleShot(0, [title] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            *title = box->windowTitle();
            box->accept();
        } else {
            answer_next_box(title);
        }
    });
}
}  // namespace

class TestSettingsDialog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs init() before every test function and, for data-driven ones, before every row,
    // so a value seeded for one row cannot leak into the next.
    void init() { store().clear(); }

    void presets_of_an_empty_store()
    {
        // Declared before the dialog, which gets its address: locals are destroyed in reverse
        // order, so the store outlives the dialog.
        QSettings s = store();
        ScreenshotSettingsDialog d(nullptr, &s);
        QCOMPARE(d.combo_lang->currentText(), u"日本語"_s);
        for (QComboBox *c : {d.combo_font_sys, d.combo_font_btn, d.combo_font_tree})
            QCOMPARE(c->currentText(), u"10"_s);
        QCOMPARE(d.combo_preload->currentText(), u"10"_s);
        QCOMPARE(d.combo_solid_mem->currentText(), u"1000"_s);
        QVERIFY(d.chk_keep_current->isChecked());
        QVERIFY(!d.chk_show_hidden->isChecked());
        QCOMPARE(d.combo_max_size->currentText(), u"無制限 / Unlimited"_s);
        QCOMPARE(d.path_edit->text(), QDir(CURRENT_DIR()).filePath(u"screenshot"_s));
        QCOMPARE(d.combo_format->currentText(), u"PNG"_s);
        QCOMPARE(d.key_edit_full->keySequence(), QKeySequence(DEFAULT_FULL_SHORTCUT));
        QCOMPARE(d.windowTitle(), u"⚙️ アプリ環境・スクショ設定"_s);
        QCOMPARE(d.lbl_preload_count->text(), u"🔮 先読みページ数 (未来方向):"_s);
    }

    void presets_of_odd_stored_values()
    {
        QSettings s = store();
        // 9 and 3000 are not among the choices, so the boxes fall back to their first entries, 8
        // and 100. These differ from the presets of an empty store, 10 and 1000: a missing key and
        // an unknown value are separate cases.
        s.setValue(u"font_size_btn"_s, 9);
        s.setValue(u"solid_mem_limit"_s, 3000);
        // Numbers and flags stored as text have to read like the real types, since a settings file
        // may hand values back as strings.
        s.setValue(u"preload_page_count"_s, u"12"_s);
        s.setValue(u"keep_page_until_loaded"_s, u"false"_s);
        s.setValue(u"show_hidden_files"_s, u"true"_s);
        s.setValue(u"screenshot_format"_s, u"jpg"_s);
        // The editor shows the stored path as it is; blanks are trimmed only when saving.
        s.setValue(u"screenshot_path"_s, u"  /with blanks  "_s);
        ScreenshotSettingsDialog d(nullptr, &s);
        QCOMPARE(d.combo_font_btn->currentText(), u"8"_s);
        QCOMPARE(d.combo_solid_mem->currentText(), u"100"_s);
        QCOMPARE(d.combo_preload->currentText(), u"12"_s);
        QVERIFY(!d.chk_keep_current->isChecked());
        QVERIFY(d.chk_show_hidden->isChecked());
        QCOMPARE(d.combo_format->currentText(), u"PNG"_s);
        QCOMPARE(d.path_edit->text(), u"  /with blanks  "_s);
    }

    void preview_changes_only_the_dialog()
    {
        // The window has to be declared before the dialog it is parent to. The dialog is then
        // destroyed first and leaves its parent's child list; the other way round the window would
        // delete an object that lives on the stack.
        MangaViewer w;
        ScreenshotSettingsDialog d(&w, w.settings_store());
        // Connected although nothing is saved here: if a preview announced a save, the window's
        // language would change and the last check would fail.
        QObject::connect(&d, &ScreenshotSettingsDialog::settings_saved, &w, &MangaViewer::apply_saved_settings);
        d.combo_lang->setCurrentText(u"English"_s);
        QCOMPARE(d.btn_save->text(), u"Save and Apply"_s);
        QCOMPARE(d.chk_keep_current->text(), u"⏳ Keep current page until next page is fully loaded"_s);
        QTest::mouseClick(d.btn_close, Qt::LeftButton);
        QCOMPARE(d.result(), int(QDialog::Rejected));
        QVERIFY(!store().contains(u"app_language"_s));
        QCOMPARE(w.language(), u"日本語"_s);
    }

    void save_writes_and_applies()
    {
        MangaViewer w;
        ScreenshotSettingsDialog d(&w, w.settings_store());
        QObject::connect(&d, &ScreenshotSettingsDialog::settings_saved, &w, &MangaViewer::apply_saved_settings);
        // Nothing in this test answers the confirmation, so its time is cut to 10 ms.
        d.confirmation_ms = 10;
        d.combo_lang->setCurrentText(u"English"_s);
        d.combo_font_tree->setCurrentText(u"14"_s);
        d.chk_show_hidden->setChecked(true);
        d.path_edit->setText(u"  /tmp/shots  "_s);
        // Meta is replaced by Ctrl and the rest of the sequence stays, so Meta+Shift+K is stored
        // as Ctrl+Shift+K. The window's settings and its capture action get the replaced sequence
        // too.
        d.key_edit_full->setKeySequence(QKeySequence(u"Meta+Shift+K"_s));
        d.key_edit_crop->clear();
        d.save_settings();
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QSettings s = store();
        QCOMPARE(s.value(u"app_language"_s).toString(), u"English"_s);
        QCOMPARE(s.value(u"font_size_tree"_s).toInt(), 14);
        QCOMPARE(s.value(u"show_hidden_files"_s).toBool(), true);
        QCOMPARE(s.value(u"screenshot_path"_s).toString(), u"/tmp/shots"_s);
        // The Super key is kept off the capture keys; a cleared editor stores the default.
        QCOMPARE(s.value(u"key_shortcut_full"_s).toString(), u"Ctrl+Shift+K"_s);
        QCOMPARE(s.value(u"key_shortcut_crop"_s).toString(), DEFAULT_CROP_SHORTCUT);
        // Not touched above and absent from the store, yet written: saving stores the preset shown
        // for such a key.
        QCOMPARE(s.value(u"preload_page_count"_s).toInt(), 10);
        // The window goes on with what was saved.
        QCOMPARE(w.app_settings().font_size_tree, 14);
        QVERIFY(w.app_settings().show_hidden_files);
        QCOMPARE(w.app_settings().screenshot_path, u"/tmp/shots"_s);
        QCOMPARE(w.app_settings().key_shortcut_full, u"Ctrl+Shift+K"_s);
        QCOMPARE(w.language(), u"English"_s);
        QCOMPARE(w.parts().btn_refresh->text(), u"🔄 Refresh"_s);
        QCOMPARE(w.parts().action_full_capture->shortcut(), QKeySequence(u"Ctrl+Shift+K"_s));
        QVERIFY(w.parts().dir_model != nullptr);
    }

    void preview_and_save_are_told()
    {
        QSettings s = store();
        ScreenshotSettingsDialog d(nullptr, &s);
        QStringList previews;
        QList<SavedSettings> saves;
        connect(&d, &ScreenshotSettingsDialog::language_previewed, this,
                [&previews](const QString &lang) { previews.append(lang); });
        connect(&d, &ScreenshotSettingsDialog::settings_saved, this,
                [&saves](const SavedSettings &saved) { saves.append(saved); });
        d.combo_lang->setCurrentText(u"English"_s);
        // One pick gives exactly one preview and no save. The list is compared before
        // save_settings() runs, so it holds only what the pick caused.
        QCOMPARE(previews, QStringList{u"English"_s});
        QVERIFY(saves.isEmpty());
        d.key_edit_crop->setKeySequence(QKeySequence(u"Ctrl+Alt+R"_s));
        d.save_settings();
        QCOMPARE(saves.size(), 1);
        QCOMPARE(saves.first().language, u"English"_s);
        // The full-capture editor was left alone, so the saved values carry its default next to
        // the edited crop shortcut.
        QCOMPARE(saves.first().full_shortcut, DEFAULT_FULL_SHORTCUT);
        QCOMPARE(saves.first().crop_shortcut, u"Ctrl+Alt+R"_s);
    }

    // A box that cannot show the stored value shows its first choice; saving without picking
    // keeps the stored value.
    void untouched_values_outside_the_choices_are_kept_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("font size") << u"font_size_btn"_s << QVariant(9);
        QTest::newRow("read-ahead budget") << u"solid_mem_limit"_s << QVariant(3000);
        QTest::newRow("preload count") << u"preload_page_count"_s << QVariant(7);
        QTest::newRow("image size") << u"max_image_dimension"_s << QVariant(u"1024"_s);
        QTest::newRow("format") << u"screenshot_format"_s << QVariant(u"jpg"_s);
        QTest::newRow("language") << u"app_language"_s << QVariant(u"Klingon"_s);
    }
    void untouched_values_outside_the_choices_are_kept()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        store().setValue(key, stored);
        QSettings s = store();
        ScreenshotSettingsDialog d(nullptr, &s);
        d.save_settings();
        // Compared as text, because the store may return a number as an int or as a string; 9 and
        // "9" count as the same value kept.
        QCOMPARE(store().value(key).toString(), stored.toString());
        // The other keys are still written.
        QCOMPARE(store().value(u"show_hidden_files"_s).toBool(), false);
    }

    // The stored name is kept, but the window shows the language it reads as at start-up.
    void saving_a_language_outside_the_five_keeps_the_window_readable()
    {
        // Seeded before the window is built, so the window and the dialog both start from the
        // unknown name.
        store().setValue(u"app_language"_s, u"Klingon"_s);
        MangaViewer w;
        ScreenshotSettingsDialog d(&w, w.settings_store());
        d.confirmation_ms = 10;
        d.save_settings();
        QCOMPARE(store().value(u"app_language"_s).toString(), u"Klingon"_s);
        QCOMPARE(w.language(), u"日本語"_s);
        QCOMPARE(w.parts().btn_refresh->text(), u"🔄 更新"_s);
    }

    void picking_a_choice_replaces_a_value_outside_them()
    {
        store().setValue(u"solid_mem_limit"_s, 3000);
        store().setValue(u"font_size_btn"_s, 9);
        QSettings s = store();
        ScreenshotSettingsDialog d(nullptr, &s);
        QCOMPARE(d.combo_solid_mem->currentText(), u"100"_s);
        // Moving from index 0 (100) to 1 (250) is enough for the new value to be saved. The font
        // box below already stands at index 0, where setting the same index again would emit
        // nothing, so its activated signal is sent by hand.
        d.combo_solid_mem->setCurrentIndex(1);
        // Picking the first choice, the one already shown, counts as a choice too.
        Q_EMIT d.combo_font_btn->activated(0);
        d.save_settings();
        QCOMPARE(store().value(u"solid_mem_limit"_s).toInt(), 250);
        QCOMPARE(store().value(u"font_size_btn"_s).toInt(), 8);
    }

    void keep_page_text_says_what_it_does_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("text");
        QTest::newRow("ja") << u"日本語"_s << u"⏳ 次のページの読み込み完了まで、現在の画面を維持する"_s;
        QTest::newRow("fr") << u"Français"_s
                            << u"⏳ Conserver la page actuelle jusqu'au chargement complet de la suivante"_s;
        QTest::newRow("es") << u"Español"_s
                            << u"⏳ Mantener la página actual hasta que la siguiente esté completamente cargada"_s;
        QTest::newRow("de") << u"Deutsch"_s
                            << u"⏳ Aktuelle Seite beibehalten, bis die nächste vollständig geladen ist"_s;
        QTest::newRow("en") << u"English"_s << u"⏳ Keep current page until next page is fully loaded"_s;
    }
    void keep_page_text_says_what_it_does()
    {
        QFETCH(QString, lang);
        QFETCH(QString, text);
        QSettings s = store();
        ScreenshotSettingsDialog d(nullptr, &s);
        d.combo_lang->setCurrentText(lang);
        // Called directly as well, because on an empty store the box already shows Japanese:
        // selecting it again changes nothing and so sends no change signal for that row.
        d.update_dialog_texts(lang);
        QCOMPARE(d.chk_keep_current->text(), text);
    }

    // A settings file that cannot be written gets a warning, never the confirmation.
    void unwritable_store_warns_instead_of_confirming_data()
    {
        QTest::addColumn<bool>("writable");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("title");
        // The title tells the two boxes apart: both are message boxes, and the helper answers
        // either one the same way.
        QTest::newRow("written") << true << u"English"_s << u"💾 Done"_s;
        QTest::newRow("not written") << false << u"English"_s << u"⚠️ Settings Not Saved"_s;
        QTest::newRow("not written, Japanese") << false << u"日本語"_s << u"⚠️ 設定を保存できません"_s;
    }
    void unwritable_store_warns_instead_of_confirming()
    {
        QFETCH(bool, writable);
        QFETCH(QString, lang);
        QFETCH(QString, title);
        QTemporaryDir dir;
        // A folder where the file should be: the store cannot write it.
        const QString file = writable ? dir.filePath(u"store.conf"_s) : dir.path();
        // A store of its own, apart from the one the window uses, so that only the dialog's write
        // can fail. The temporary folder is declared earlier and so is removed after this object
        // has done its last write.
        QSettings target(file, QSettings::IniFormat);
        MangaViewer w;
        ScreenshotSettingsDialog d(&w, &target);
        QObject::connect(&d, &ScreenshotSettingsDialog::settings_saved, &w, &MangaViewer::apply_saved_settings);
        // Long enough that the confirmation does not close by itself before the helper has read
        // its title.
        d.confirmation_ms = 60000;
        d.combo_lang->setCurrentText(lang);
        QString seen;
        // Armed before saving, since save_settings() does not return until its box is closed. If
        // no box were answered, the string would stay empty and the title check would fail.
        answer_next_box(&seen);
        d.save_settings();
        QCOMPARE(seen, title);
        // Holds for the failed writes too: the window takes the picked language even when it could
        // not be stored. The English row shows this, as Japanese is what the window starts with.
        QCOMPARE(w.language(), lang);
    }

    void blank_path_keeps_the_stored_folder()
    {
        store().setValue(u"screenshot_path"_s, u"/kept"_s);
        QSettings s = store();
        ScreenshotSettingsDialog d(nullptr, &s);
        // Blanks alone trim to nothing, which leaves the stored folder in place instead of
        // overwriting it with an empty path. The rest of the save still goes through, as the
        // format key shows.
        d.path_edit->setText(u"   "_s);
        d.save_settings();
        QCOMPARE(store().value(u"screenshot_path"_s).toString(), u"/kept"_s);
        QCOMPARE(store().value(u"screenshot_format"_s).toString(), u"PNG"_s);
    }
};

// The dialog and the window are widgets, so this main creates a full QApplication.
QTEST_MAIN(TestSettingsDialog)
#include "tst_settings_dialog.moc"
