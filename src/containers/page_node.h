#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

// One page of the open book: what kind of page it is, the name shown for it and where its
// bytes come from. Absent keys read as empty (empty text, false, no buffer).
struct PageNode {
    QString type;            // local_file, root_zip, root_7z, root_rar, root_rar_nested, zip_data,
                             // 7z_data, rar_data, cli_7z, pdf, text_page
    QString display_name;
    QString file_path;
    QVariant internal_path;  // member name (QString) or PDF page number (int)
    QStringList hierarchy;
    // The whole inner archive, shared by every page made from it; its identity names the
    // inner archive's open handles.
    std::shared_ptr<const QByteArray> raw_bytes_source;
    QByteArray cached_bytes;
    QString sub_ext;
    bool is_unextracted = false;
    bool is_temp_file = false;
    QString temp_file_path;
    QString page_text;
    bool is_markdown = false;

    QString internal_name() const { return internal_path.toString(); }
};

using PageList = QList<PageNode>;
