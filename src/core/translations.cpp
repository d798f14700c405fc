/*
 * Holds the interface texts in five languages and looks them up by language name and key. The rows
 * are written per key with the languages side by side; build_table turns them into one list per
 * language, and index copies those into one hash per language, which find_value reads for tr and
 * tr_list. Rows, table and index are function-local statics, so the first lookup builds the whole
 * chain and no start-up call is needed. Position in a row, position in the table and the numeric
 * value of Language must agree.
 */
#include "core/translations.h"

#include <QHash>

#include <array>

using namespace Qt::StringLiterals;

namespace {

// One key with its text in each language. The languages are told apart by position alone: a text
// in the wrong place compiles and shows up under another language, and a row with fewer than five
// texts leaves the last ones as empty strings.
struct SingleRow {
    QString key;
    std::array<QString, LANGUAGE_COUNT> values;  // in the order of Language
};

// The same layout for a key that holds a list. Keys of both row kinds end up in one hash per
// language, so a list key must not repeat a single-text key.
struct ListRow {
    QString key;
    std::array<QStringList, LANGUAGE_COUNT> values;
};

// Single texts, in table order.
const QList<SingleRow> &single_rows()
{
    // Built once, on the first call, even when several threads ask at the same time. A new row
    // needs its texts in the order Japanese, English, French, Spanish, German. tr returns the "{}"
    // in file_mode_collision_msg as it is written, so a translation that dropped it would leave no
    // place for the name.
    static const QList<SingleRow> rows = {
        {u"dlg_title"_s,
         {u"⚙️ アプリ環境・スクショ設定"_s, u"⚙️ App & Screenshot Settings"_s,
          u"⚙️ Paramètres de l'application"_s, u"⚙️ Configuración de la aplicación"_s,
          u"⚙️ App-Einstellungen"_s}},
        {u"lang_label"_s,
         {u"🌐 アプリの言語 (Language):"_s, u"🌐 Language:"_s, u"🌐 Langue (Language):"_s, u"🌐 Idioma (Language):"_s,
          u"🌐 Sprache (Language):"_s}},
        {u"save_path_label"_s,
         {u"📸 スクリーンショット保存先フォルダ:"_s, u"📸 Screenshot Save Folder:"_s,
          u"📸 Dossier de sauvegarde:"_s, u"📸 Carpeta de capturas:"_s, u"📸 Speicherordner:"_s}},
        {u"btn_browse"_s, {u"参照..."_s, u"Browse..."_s, u"Parcourir..."_s, u"Examinar..."_s, u"Durchsuchen..."_s}},
        {u"format_label"_s,
         {u"🖼️ 保存フォーマット:"_s, u"🖼️ Save Format:"_s, u"🖼️ Format d'image:"_s,
          u"🖼️ Formato de imagen:"_s, u"🖼️ Speicherformat:"_s}},
        {u"shortcut_label"_s,
         {u"⌨️ スクショ・ショートカットキー設定:\n(※Macでは[Control]キーと組み合わせて登録・表示されます)"_s,
          u"⌨️ Shortcut Keys:\n(*On Mac, registered/displayed with [Control] key)"_s,
          u"⌨️ Raccourcis clavier:"_s, u"⌨️ Atajos de teclado:"_s, u"⌨️ Tastenkombinationen:"_s}},
        {u"full_shot_label"_s,
         {u"🖥️ 画面全体スクショ:"_s, u"🖥️ Fullscreen Capture:"_s, u"🖥️ Capture plein écran:"_s,
          u"🖥️ Captura pantalla completa:"_s, u"🖥️ Vollbild-Screenshot:"_s}},
        {u"crop_shot_label"_s,
         {u"✂️ 範囲選択スクショ:"_s, u"✂️ Crop Capture:"_s, u"✂️ Capture de zone:"_s,
          u"✂️ Captura de área:"_s, u"✂️ Bereichs-Screenshot:"_s}},
        {u"btn_save"_s,
         {u"設定を保存して適用"_s, u"Save and Apply"_s, u"Enregistrer et Appliquer"_s, u"Guardar y Aplicar"_s,
          u"Speichern und Anwenden"_s}},
        {u"btn_close"_s, {u"閉じる"_s, u"Close"_s, u"Fermer"_s, u"Cerrar"_s, u"Schließen"_s}},
        {u"save_success"_s,
         {u"設定を保存し、アプリへ即時適用しました！"_s, u"Settings saved and applied instantly!"_s,
          u"Paramètres enregistrés et appliqués !"_s, u"¡Configuración guardada y aplicada!"_s,
          u"Einstellungen gespeichert und angewendet!"_s}},
        {u"btn_fullscreen"_s,
         {u"🖥️ 全画面"_s, u"🖥️ Fullscreen"_s, u"🖥️ Plein écran"_s, u"🖥️ Pantalla completa"_s,
          u"🖥️ Vollbild"_s}},
        {u"btn_direction_r"_s,
         {u"🌐 右読み"_s, u"🌐 Right to Left"_s, u"🌐 De droite à gauche"_s, u"🌐 De derecha a izquierda"_s,
          u"🌐 Von rechts nach links"_s}},
        {u"btn_direction_l"_s,
         {u"🌐 左読み"_s, u"🌐 Left to Right"_s, u"🌐 De gauche à droite"_s, u"🌐 De izquierda a derecha"_s,
          u"🌐 Von links nach rechts"_s}},
        {u"btn_file_mode_on"_s,
         {u"🗂️ ファイルモード: ON"_s, u"🗂️ File Mode: ON"_s, u"🗂️ Mode fichier : ON"_s,
          u"🗂️ Modo archivo: ON"_s, u"🗂️ Dateimodus: EIN"_s}},
        {u"btn_file_mode_off"_s,
         {u"🎬 エンタメモード"_s, u"🎬 Entertainment Mode"_s, u"🎬 Mode divertissement"_s, u"🎬 Modo entretenimiento"_s,
          u"🎬 Unterhaltungsmodus"_s}},
        {u"file_mode_collision_title"_s,
         {u"⚠️ 上書き確認"_s, u"⚠️ Overwrite Confirmation"_s, u"⚠️ Confirmer le remplacement"_s,
          u"⚠️ Confirmar sobrescritura"_s, u"⚠️ Überschreiben bestätigen"_s}},
        {u"file_mode_collision_msg"_s,
         {u"「{}」は移動先に既に存在します。上書きしますか？"_s,
          u"\"{}\" already exists at the destination. Overwrite?"_s,
          u"« {} » existe déjà à la destination. Remplacer ?"_s, u"\"{}\" ya existe en el destino. ¿Sobrescribir?"_s,
          u"„{}“ existiert bereits im Zielordner. Überschreiben?"_s}},
        {u"file_mode_btn_overwrite"_s,
         {u"上書き"_s, u"Overwrite"_s, u"Remplacer"_s, u"Sobrescribir"_s, u"Überschreiben"_s}},
        {u"file_mode_btn_overwrite_all"_s,
         {u"すべて上書き"_s, u"Overwrite All"_s, u"Tout remplacer"_s, u"Sobrescribir todo"_s, u"Alle überschreiben"_s}},
        {u"file_mode_btn_skip"_s, {u"スキップ"_s, u"Skip"_s, u"Ignorer"_s, u"Omitir"_s, u"Überspringen"_s}},
        {u"file_mode_btn_skip_all"_s,
         {u"すべてスキップ"_s, u"Skip All"_s, u"Tout ignorer"_s, u"Omitir todo"_s, u"Alle überspringen"_s}},
        {u"btn_refresh"_s, {u"🔄 更新"_s, u"🔄 Refresh"_s, u"🔄 Actualiser"_s, u"🔄 Actualizar"_s, u"🔄 Aktualisieren"_s}},
        {u"btn_capture_all"_s,
         {u"📸 全体"_s, u"📸 Full"_s, u"📸 Écran entier"_s, u"📸 Pantalla entera"_s, u"📸 Vollbild"_s}},
        {u"btn_capture_crop"_s,
         {u"✂️ 範囲"_s, u"✂️ Crop"_s, u"✂️ Recadrer"_s, u"✂️ Recortar"_s, u"✂️ Zuschneiden"_s}},
        {u"btn_open_folder"_s,
         {u"📂 保存先を開く"_s, u"📂 Open Folder"_s, u"📂 Ouvrir le dossier"_s, u"📂 Abrir carpeta"_s,
          u"📂 Ordner öffnen"_s}},
        {u"btn_settings"_s,
         {u"⚙️ 設定"_s, u"⚙️ Settings"_s, u"⚙️ Paramètres"_s, u"⚙️ Configuración"_s,
          u"⚙️ Einstellungen"_s}},
        {u"btn_spread_on"_s,
         {u"📖 見開き"_s, u"📖 Spread"_s, u"📖 Double page"_s, u"📖 Doble página"_s, u"📖 Doppelseite"_s}},
        {u"btn_spread_off"_s, {u"📄 単ページ"_s, u"📄 Single"_s, u"📄 Simple"_s, u"📄 Página única"_s, u"📄 Einzelseite"_s}},
        {u"btn_shift"_s, {u"🔄 ずらす"_s, u"🔄 Shift"_s, u"🔄 Décaler"_s, u"🔄 Desplazar"_s, u"🔄 Verschieben"_s}},
        {u"btn_slideshow_play"_s, {u"🎬 再生"_s, u"🎬 Play"_s, u"🎬 Lecture"_s, u"🎬 Reproducir"_s, u"🎬 Abspielen"_s}},
        {u"btn_slideshow_stop"_s,
         {u"⏸️ 停止"_s, u"⏸️ Stop"_s, u"⏸️ Stop"_s, u"⏸️ Detener"_s, u"⏸️ Stopp"_s}},
        {u"btn_slideshow_loop"_s, {u"🔁 ループ"_s, u"🔁 Loop"_s, u"🔁 Boucle"_s, u"🔁 Bucle"_s, u"🔁 Schleife"_s}},
        {u"btn_slideshow_single"_s,
         {u"➡️ 単発"_s, u"➡️ Single"_s, u"➡️ Unique"_s, u"➡️ Único"_s, u"➡️ Einzeln"_s}},
        {u"qa_title"_s,
         {u"⭐ クイックアクセス"_s, u"⭐ Quick Access"_s, u"⭐ Accès rapide"_s, u"⭐ Acceso rápido"_s,
          u"⭐ Schnellzugriff"_s}},
        {u"tree_title"_s,
         {u"📁 フォルダツリー"_s, u"📁 Folder Tree"_s, u"📁 Arborescence"_s, u"📁 Árbol de carpetas"_s,
          u"📁 Ordnerstruktur"_s}},
        {u"list_title"_s, {u"📄 コンテンツ"_s, u"📄 Contents"_s, u"📄 Contenu"_s, u"📄 Contenido"_s, u"📄 Inhalt"_s}},
        {u"menu_add_qa"_s,
         {u"⭐ クイックアクセスに追加"_s, u"⭐ Add to Quick Access"_s, u"⭐ Ajouter à l'accès rapide"_s,
          u"⭐ Añadir a acceso rápido"_s, u"⭐ Zum Schnellzugriff hinzufügen"_s}},
        {u"menu_open_folder"_s,
         {u"📂 フォルダを開く"_s, u"📂 Open Folder"_s, u"📂 Ouvrir le dossier"_s, u"📂 Abrir carpeta"_s,
          u"📂 Ordner öffnen"_s}},
        {u"menu_remove_qa"_s,
         {u"❌ クイックアクセスから外す"_s, u"❌ Remove from Quick Access"_s, u"❌ Retirer de l'accès rapide"_s,
          u"❌ Quitar de acceso rápido"_s, u"❌ Aus Schnellzugriff entfernen"_s}},
        {u"lbl_font_sys"_s,
         {u"🖥️ システム全体の文字サイズ (pt):"_s, u"🖥️ System Font Size (pt):"_s,
          u"🖥️ Taille police système (pt) :"_s, u"🖥️ Tamaño letra sistema (pt):"_s,
          u"🖥️ System-Schriftgröße (pt):"_s}},
        {u"lbl_font_btn"_s,
         {u"🔘 ボタンの文字サイズ (pt):"_s, u"🔘 Button Font Size (pt):"_s, u"🔘 Taille police boutons (pt) :"_s,
          u"🔘 Tamaño letra botones (pt):"_s, u"🔘 Button-Schriftgröße (pt):"_s}},
        {u"lbl_font_tree"_s,
         {u"📁 ツリー・リストの文字サイズ (pt):"_s, u"📁 Tree & List Font Size (pt):"_s,
          u"📁 Taille police arborescence (pt) :"_s, u"📁 Tamaño letra árbol y lista (pt):"_s,
          u"📁 Baum- & Listenschriftgröße (pt):"_s}},
    };
    return rows;
}

// Combo-box item lists: position i means the same choice in every language.
const QList<ListRow> &list_rows()
{
    // The outer brace after a key opens the std::array, the inner one the plain array inside it.
    // All five lists of a key need the same length and order; "intervals" has 17 items in each.
    // "views" runs in the order of fit_mode_for_index (1 is width, 2 is height) and "zooms" in
    // that of zoom_factor_for_index (0 is 2x, 1 is 3x, 2 is 4x), so moving an item means changing
    // those functions too.
    static const QList<ListRow> rows = {
        {u"themes"_s,
         {{QStringList{u"ダーク"_s, u"ホワイト"_s, u"セピア"_s}, QStringList{u"Dark"_s, u"White"_s, u"Sepia"_s},
           QStringList{u"Sombre"_s, u"Clair"_s, u"Sépia"_s}, QStringList{u"Oscuro"_s, u"Blanco"_s, u"Sepia"_s},
           QStringList{u"Dunkel"_s, u"Weiß"_s, u"Sepia"_s}}}},
        {u"views"_s,
         {{QStringList{u"画面にフィット"_s, u"幅に合わせる"_s, u"高さに合わせる"_s},
           QStringList{u"Fit to Screen"_s, u"Fit to Width"_s, u"Fit to Height"_s},
           QStringList{u"Ajuster à l'écran"_s, u"Ajuster à la largeur"_s, u"Ajuster à la hauteur"_s},
           QStringList{u"Ajustar a la pantalla"_s, u"Ajustar al ancho"_s, u"Ajustar al alto"_s},
           QStringList{u"An Bildschirm anpassen"_s, u"An Breite anpassen"_s, u"An Höhe anpassen"_s}}}},
        {u"zooms"_s,
         {{QStringList{u"2.0倍"_s, u"3.0倍"_s, u"4.0倍"_s}, QStringList{u"2.0x"_s, u"3.0x"_s, u"4.0x"_s},
           QStringList{u"2.0x"_s, u"3.0x"_s, u"4.0x"_s}, QStringList{u"2.0x"_s, u"3.0x"_s, u"4.0x"_s},
           QStringList{u"2.0x"_s, u"3.0x"_s, u"4.0x"_s}}}},
        {u"sorts"_s,
         {{QStringList{u"名前"_s, u"更新日時"_s, u"サイズ"_s, u"種類"_s},
           QStringList{u"Name"_s, u"Date Modified"_s, u"Size"_s, u"Type"_s},
           QStringList{u"Nom"_s, u"Date de modif."_s, u"Taille"_s, u"Type"_s},
           QStringList{u"Nombre"_s, u"Fecha modif."_s, u"Tamaño"_s, u"Tipo"_s},
           QStringList{u"Name"_s, u"Änderungsdatum"_s, u"Größe"_s, u"Typ"_s}}}},
        {u"intervals"_s,
         {{QStringList{u"0.1秒"_s, u"0.3秒"_s, u"0.5秒"_s, u"1秒"_s, u"2秒"_s, u"3秒"_s, u"4秒"_s, u"5秒"_s, u"10秒"_s,
                       u"20秒"_s, u"30秒"_s, u"45秒"_s, u"1分(60秒)"_s, u"2分(120秒)"_s, u"3分(180秒)"_s,
                       u"5分(300秒)"_s, u"10分(600秒)"_s},
           QStringList{u"0.1 sec"_s, u"0.3 sec"_s, u"0.5 sec"_s, u"1 sec"_s, u"2 sec"_s, u"3 sec"_s, u"4 sec"_s,
                       u"5 sec"_s, u"10 sec"_s, u"20 sec"_s, u"30 sec"_s, u"45 sec"_s, u"1 min (60s)"_s,
                       u"2 min (120s)"_s, u"3 min (180s)"_s, u"5 min (300s)"_s, u"10 min (600s)"_s},
           QStringList{u"0.1 sec"_s, u"0.3 sec"_s, u"0.5 sec"_s, u"1 sec"_s, u"2 sec"_s, u"3 sec"_s, u"4 sec"_s,
                       u"5 sec"_s, u"10 sec"_s, u"20 sec"_s, u"30 sec"_s, u"45 sec"_s, u"1 min (60s)"_s,
                       u"2 min (120s)"_s, u"3 min (180s)"_s, u"5 min (300s)"_s, u"10 min (600s)"_s},
           QStringList{u"0.1 sec"_s, u"0.3 sec"_s, u"0.5 sec"_s, u"1 seg"_s, u"2 seg"_s, u"3 seg"_s, u"4 seg"_s,
                       u"5 seg"_s, u"10 seg"_s, u"20 seg"_s, u"30 seg"_s, u"45 seg"_s, u"1 min (60s)"_s,
                       u"2 min (120s)"_s, u"3 min (180s)"_s, u"5 min (300s)"_s, u"10 min (600s)"_s},
           QStringList{u"0.1 Sek"_s, u"0.3 Sek"_s, u"0.5 Sek"_s, u"1 Sek"_s, u"2 Sek"_s, u"3 Sek"_s, u"4 Sek"_s,
                       u"5 Sek"_s, u"10 Sek"_s, u"20 Sek"_s, u"30 Sek"_s, u"45 Sek"_s, u"1 Min (60s)"_s,
                       u"2 Min (120s)"_s, u"3 Min (180s)"_s, u"5 Min (300s)"_s, u"10 Min (600s)"_s}}}},
    };
    return rows;
}

// Turns the rows round, from one row per key to one list per language. For lang 1 it takes
// values[1] of each row, so the "btn_close" entry there is "Close". Each language walks the same
// rows, single texts first and lists after them, which gives all five the same keys in the same
// order.
QList<LanguageTexts> build_table()
{
    QList<LanguageTexts> table;
    const QStringList &langs = LANGUAGES();
    for (int lang = 0; lang < LANGUAGE_COUNT; ++lang) {
        LanguageTexts texts{langs[lang], {}};
        for (const SingleRow &row : single_rows())
            texts.entries.append({row.key, TextValue{false, row.values[lang], {}}});
        for (const ListRow &row : list_rows())
            texts.entries.append({row.key, TextValue{true, {}, row.values[lang]}});
        table.append(texts);
    }
    return table;
}

// language -> key -> value, for the lookups.
const std::array<QHash<QString, TextValue>, LANGUAGE_COUNT> &index()
{
    // The lambda lets the filled array be const. It asks for TRANSLATIONS, which builds the table
    // if that has not happened yet; build_table must therefore not call index or a lookup, as that
    // would re-enter an initialisation still under way.
    static const std::array<QHash<QString, TextValue>, LANGUAGE_COUNT> idx = [] {
        std::array<QHash<QString, TextValue>, LANGUAGE_COUNT> result;
        const QList<LanguageTexts> &table = TRANSLATIONS();
        // The slot in the array equals the position in the table, and find_value picks it by the
        // numeric value of Language. insert replaces an equal key, so if a key stood in two rows
        // the later one would win here while the table listed both.
        for (int lang = 0; lang < LANGUAGE_COUNT; ++lang)
            for (const auto &[key, value] : table[lang].entries)
                result[size_t(lang)].insert(key, value);
        return result;
    }();
    return idx;
}

// Gives a pointer into the index rather than a copy. It stays valid after the call because the
// hashes are not changed once built; null means an unknown language or a key with no row, and both
// callers test for it before reading.
const TextValue *find_value(const QString &lang, const QString &key)
{
    const std::optional<Language> language = language_from_name(lang);
    if (!language)
        return nullptr;
    const QHash<QString, TextValue> &keys = index()[size_t(*language)];
    const auto key_it = keys.constFind(key);
    return key_it == keys.constEnd() ? nullptr : &*key_it;
}

}  // namespace

// Casts 0 up to LANGUAGE_COUNT - 1 to Language, so the enumerators have to run from 0 without
// gaps. build_table reads this list by the same numbers, which keeps names and text columns in
// step.
const QStringList &LANGUAGES()
{
    static const QStringList langs = [] {
        QStringList names;
        for (int lang = 0; lang < LANGUAGE_COUNT; ++lang)
            names.append(language_name(Language(lang)));
        return names;
    }();
    return langs;
}

// The first call builds the table and later ones return the same object. It keeps the written
// order of the keys, which the hashes of index do not.
const QList<LanguageTexts> &TRANSLATIONS()
{
    static const QList<LanguageTexts> table = build_table();
    return table;
}

// The default stands in only when there is no single text to give: asking for "themes" returns it
// because that key holds a list, while a row whose text is empty returns the empty text.
QString tr(const QString &lang, const QString &key, const QString &default_text)
{
    const TextValue *value = find_value(lang, key);
    return value && !value->is_list ? value->text : default_text;
}

// The mirror of tr: "btn_save" has a value but no list, so it yields default_items and not a list
// of one.
QStringList tr_list(const QString &lang, const QString &key, const QStringList &default_items)
{
    const TextValue *value = find_value(lang, key);
    return value && value->is_list ? value->items : default_items;
}

// Goes from name to Language and back, so the result is a name made by language_name and not the
// stored text handed on. It can then be passed to tr, which has no fall-back language of its own.
QString readable_language(const QVariant &stored)
{
    return language_name(language_from_name(stored.toString()).value_or(Language::japanese));
}
