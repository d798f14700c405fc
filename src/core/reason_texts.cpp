#include "core/reason_texts.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

namespace {

// In the order of Language: Japanese, English, French, Spanish, German. "%1" stands for the
// archive format.
using Texts = std::array<const char16_t *, LANGUAGE_COUNT>;

Texts texts(Reason reason)
{
    switch (reason) {
    case Reason::permission_denied:
        return {u"アクセス権がありません", u"permission denied", u"accès refusé", u"permiso denegado",
                u"Zugriff verweigert"};
    case Reason::no_such_file:
        return {u"ファイルが見つかりません", u"no such file", u"fichier introuvable", u"no se encuentra el archivo",
                u"Datei nicht gefunden"};
    case Reason::no_such_folder:
        return {u"フォルダが見つかりません", u"no such folder", u"dossier introuvable", u"no se encuentra la carpeta",
                u"Ordner nicht gefunden"};
    case Reason::path_not_folder:
        return {u"パスの途中にフォルダではなくファイルがあります", u"a part of the path is a file, not a folder",
                u"un élément du chemin est un fichier, pas un dossier",
                u"una parte de la ruta es un archivo, no una carpeta",
                u"ein Teil des Pfades ist eine Datei, kein Ordner"};
    case Reason::no_space:
        return {u"ディスクの空き容量がありません", u"no space left on the disk", u"plus d'espace libre sur le disque",
                u"no queda espacio en el disco", u"kein Speicherplatz mehr auf dem Datenträger"};
    case Reason::read_only_disk:
        return {u"ディスクが読み取り専用です", u"the disk is read-only", u"le disque est en lecture seule",
                u"el disco es de solo lectura", u"der Datenträger ist schreibgeschützt"};
    case Reason::too_many_links:
        return {u"リンクの階層が深すぎます", u"too many levels of links", u"trop de niveaux de liens",
                u"demasiados niveles de enlaces", u"zu viele Ebenen von Verknüpfungen"};
    case Reason::name_too_long:
        return {u"名前が長すぎます", u"the name is too long", u"le nom est trop long", u"el nombre es demasiado largo",
                u"der Name ist zu lang"};
    case Reason::io_error:
        return {u"入出力エラーです", u"input/output error", u"erreur d'entrée/sortie", u"error de entrada/salida",
                u"Ein-/Ausgabefehler"};
    case Reason::folder_not_file:
        return {u"ファイルではなくフォルダです", u"a folder, not a file", u"un dossier, pas un fichier",
                u"una carpeta, no un archivo", u"ein Ordner, keine Datei"};
    case Reason::fifo_not_file:
        return {u"ファイルではなく名前付きパイプ (FIFO) です", u"a named pipe (FIFO), not a file",
                u"un tube nommé (FIFO), pas un fichier", u"una tubería con nombre (FIFO), no un archivo",
                u"eine benannte Pipe (FIFO), keine Datei"};
    case Reason::device_not_file:
        return {u"ファイルではなくデバイスです", u"a device, not a file", u"un périphérique, pas un fichier",
                u"un dispositivo, no un archivo", u"ein Gerät, keine Datei"};
    case Reason::socket_not_file:
        return {u"ファイルではなくソケットです", u"a socket, not a file", u"une socket, pas un fichier",
                u"un socket, no un archivo", u"ein Socket, keine Datei"};
    case Reason::not_regular_file:
        return {u"通常のファイルではありません", u"not a regular file", u"pas un fichier ordinaire",
                u"no es un archivo normal", u"keine reguläre Datei"};
    case Reason::empty_file:
        return {u"ファイルが空です", u"the file is empty", u"le fichier est vide", u"el archivo está vacío",
                u"die Datei ist leer"};
    case Reason::not_archive:
        return {u"ファイルは %1 書庫ではありません", u"the file is not a %1 archive",
                u"le fichier n'est pas une archive %1", u"el archivo no es un archivo comprimido %1",
                u"die Datei ist kein %1-Archiv"};
    case Reason::archive_unreadable:
        return {u"%1 書庫を読み込めません", u"the %1 archive cannot be read", u"l'archive %1 ne peut pas être lue",
                u"no se puede leer el archivo comprimido %1", u"das %1-Archiv kann nicht gelesen werden"};
    case Reason::not_pdf:
        return {u"PDF 文書ではないか、破損または暗号化されています",
                u"the file is not a PDF document, or it is damaged or encrypted",
                u"le fichier n'est pas un document PDF, ou il est endommagé ou chiffré",
                u"el archivo no es un documento PDF, o está dañado o cifrado",
                u"die Datei ist kein PDF-Dokument, oder sie ist beschädigt oder verschlüsselt"};
    case Reason::damaged:
        return {u"破損しています", u"damaged", u"endommagée", u"dañado", u"beschädigt"};
    case Reason::encrypted:
        return {u"暗号化されています", u"encrypted", u"chiffrée", u"cifrado", u"verschlüsselt"};
    case Reason::unsupported:
        return {u"未対応の形式です", u"unsupported", u"format non pris en charge", u"formato no admitido",
                u"nicht unterstützt"};
    case Reason::read_error:
        return {u"読み込みエラーです", u"read error", u"erreur de lecture", u"error de lectura", u"Lesefehler"};
    case Reason::too_large:
        return {u"大きすぎます", u"too large", u"trop volumineuse", u"demasiado grande", u"zu groß"};
    case Reason::member_not_found:
        return {u"見つかりません", u"not found", u"introuvable", u"no encontrado", u"nicht gefunden"};
    case Reason::image_not_encoded:
        return {u"画像を書き出せませんでした", u"the image could not be encoded", u"l'image n'a pas pu être encodée",
                u"no se pudo codificar la imagen", u"das Bild konnte nicht kodiert werden"};
    }
    return {u"", u"", u"", u"", u""};
}

// The reason for a system error number (errno) that has words of ours; nothing for the others.
std::optional<Reason> reason_for_error(int error_number)
{
    switch (error_number) {
    case EACCES:
    case EPERM:
        return Reason::permission_denied;
    case ENOENT:
        return Reason::no_such_file;
    case ENOTDIR:
        return Reason::path_not_folder;
    case EISDIR:
        return Reason::folder_not_file;
    case ENOSPC:
    case EDQUOT:
        return Reason::no_space;
    case EROFS:
        return Reason::read_only_disk;
    case ELOOP:
        return Reason::too_many_links;
    case ENAMETOOLONG:
        return Reason::name_too_long;
    case EIO:
        return Reason::io_error;
    default:
        return std::nullopt;
    }
}

}  // namespace

QString reason_text(Reason reason, Language language, const QString &kind)
{
    const QString text = QString::fromUtf16(texts(reason)[size_t(language)]);
    return text.contains(QLatin1String("%1")) ? text.arg(kind) : text;
}

QString error_text(int error_number, Language language)
{
    if (const std::optional<Reason> reason = reason_for_error(error_number))
        return reason_text(*reason, language);
    return QString::fromLocal8Bit(std::strerror(error_number));
}
