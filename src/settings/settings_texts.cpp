/*
 * Looks up a caption by position: the enum value picks a row of a fixed table and the language
 * picks the column, with English for whatever has no column of its own.
 */
#include "settings/settings_texts.h"

#include "core/language.h"

#include <array>

namespace {
// Japanese, French, Spanish, German, English.
struct Texts {
    // Filled by position, so each row below must list its texts in exactly this order; a swap
    // would still compile and show the wrong language.
    const char16_t *ja, *fr, *es, *de, *en;
};

// Rows follow the order of DialogText, whose value is used directly as the index: keep_current is
// 2 and gets the third row. A new enumerator needs a row at the same place and a larger array
// size.
const std::array<Texts, 5> TEXTS = {{
    {u"🔮 先読みページ数 (未来方向):", u"🔮 Pages de prélecture (Suivant) :", u"🔮 Páginas de precarga (Adelante) :",
     u"🔮 Seiten vorladen (Zukunft) :", u"🔮 Preload Pages (Forward):"},
    {u"📦 ソリッド圧縮の事前展開用メモリサイズ (MB):", u"📦 Taille mémoire pour compression solide (Mo) :",
     u"📦 Tamaño de memoria para extracción sólida (MB) :", u"📦 Solid-Entpackungsspeicher (MB):",
     u"📦 Solid Extraction Memory Size (MB):"},
    {u"⏳ 次のページの読み込み完了まで、現在の画面を維持する",
     u"⏳ Conserver la page actuelle jusqu'au chargement complet de la suivante",
     u"⏳ Mantener la página actual hasta que la siguiente esté completamente cargada",
     u"⏳ Aktuelle Seite beibehalten, bis die nächste vollständig geladen ist",
     u"⏳ Keep current page until next page is fully loaded"},
    {u"👁️ フォルダツリーにシステムフォルダや隠しファイル（/media 等）を表示する",
     u"👁️ Afficher les dossiers système et fichiers cachés (/media etc.) dans l'arborescence",
     u"👁️ Mostrar carpetas del sistema y archivos ocultos (/media, etc.) en el árbol",
     u"👁️ Systemordner und versteckte Dateien (/media usw.) im Baum anzeigen",
     u"👁️ Show system folders and hidden files (/media etc.) in the tree"},
    {u"🖼️ 最大画像サイズ制限 (超高解像度を自動縮小):",
     u"🖼️ Limite de taille d'image maximale :", u"🖼️ Límite de tamaño de imagen máximo :",
     u"🖼️ Maximale Bildgrößenbeschränkung:", u"🖼️ Max Image Size Limit:"},
}};
}  // namespace

QString dialog_own_text(DialogText which, const QString &lang)
{
    const Texts &t = TEXTS[size_t(which)];
    switch (text_language(lang)) {
    case Language::japanese:
        return QString::fromUtf16(t.ja);
    case Language::french:
        return QString::fromUtf16(t.fr);
    case Language::spanish:
        return QString::fromUtf16(t.es);
    case Language::german:
        return QString::fromUtf16(t.de);
    case Language::english:
        break;
    }
    // Reached from the english case, and also by a value that matches no case.
    return QString::fromUtf16(t.en);
}
