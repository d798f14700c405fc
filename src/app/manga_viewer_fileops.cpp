// File mode: the switch, its frame, and copying or moving dropped files with collision choices.
#include "app/manga_viewer.h"

#include "browser/file_mode_list_widget.h"
#include "browser/file_mode_tree_view.h"
#include "browser/file_ops_plan.h"
#include "browser/file_ops_thread.h"
#include "browser/file_ops_worker.h"
#include "browser/path_compare.h"
#include "core/translations.h"
#include "display/manga_canvas_view.h"
#include "settings/theme_style.h"

#include <QApplication>
#include <QDropEvent>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>

#include <array>
#include <memory>

namespace {

// Said under the collision question when the item in the way is a folder: an overwrite replaces
// it with everything in it; nothing is merged.
QString folder_replaced_note(const QString &lang)
{
    // In the order of Language.
    static const std::array<QString, LANGUAGE_COUNT> notes{
        QStringLiteral("既存のフォルダは中身ごと置き換えられます（統合はされません）。"),
        QStringLiteral("The existing folder will be replaced with everything in it, not merged."),
        QStringLiteral("Le dossier existant sera remplacé avec tout son contenu, sans fusion."),
        QStringLiteral("La carpeta existente se reemplazará con todo su contenido, sin combinarse."),
        QStringLiteral("Der vorhandene Ordner wird samt Inhalt ersetzt, nicht zusammengeführt."),
    };
    return notes[size_t(text_language(lang))];
}

}  // namespace

void MangaViewer::toggle_file_mode()
{
    is_file_mode = !is_file_mode;
    if (btn_file_mode) {
        btn_file_mode->setText(::tr(current_lang, is_file_mode ? QStringLiteral("btn_file_mode_on")
                                                               : QStringLiteral("btn_file_mode_off")));
        btn_file_mode->setChecked(is_file_mode);
    }
    tree_view->set_file_mode(is_file_mode);
    file_list_widget->set_file_mode(is_file_mode);
    manga_display->set_file_mode(is_file_mode);
    apply_file_mode_visual_state();
    update_view(-1, true);
}

void MangaViewer::apply_file_mode_visual_state()
{
    const QString tag = is_file_mode ? QStringLiteral("file_mode_active") : QString();
    // The style sheet draws the frame on the pane itself; the pane's own margin keeps its
    // children (the canvas and the sidebar splitter fill theirs edge to edge) from covering it.
    const int frame = is_file_mode ? FILE_MODE_FRAME_PX : 0;
    for (QWidget *pane : {sidebar_widget, middle_container, right_canvas_container}) {
        if (!pane)
            continue;
        pane->setContentsMargins(frame, frame, frame, frame);
        pane->setProperty("class", tag);
        pane->style()->unpolish(pane);
        pane->style()->polish(pane);
        pane->update();
    }
}

bool MangaViewer::determine_drop_is_move(const QDropEvent *event) const
{
    return drop_is_move(event);
}

QString MangaViewer::_normcase_path_for_compare(const QString &path) const
{
    return normcase_path_for_compare(path);
}

CollisionAnswer MangaViewer::_ask_collision_choice(const QString &filename, bool replaces_folder)
{
    if (file_ops_ask)
        return file_ops_ask(filename, replaces_folder);
    QMessageBox box(this);
    box.setWindowTitle(::tr(current_lang, QStringLiteral("file_mode_collision_title")));
    QString text = ::tr(current_lang, QStringLiteral("file_mode_collision_msg"));
    text.replace(QLatin1String("{}"), filename);
    if (replaces_folder)
        text += QStringLiteral("\n\n") + folder_replaced_note(current_lang);
    box.setText(text);
    QPushButton *overwrite =
        box.addButton(::tr(current_lang, QStringLiteral("file_mode_btn_overwrite")), QMessageBox::AcceptRole);
    QPushButton *overwrite_all =
        box.addButton(::tr(current_lang, QStringLiteral("file_mode_btn_overwrite_all")), QMessageBox::YesRole);
    box.addButton(::tr(current_lang, QStringLiteral("file_mode_btn_skip")), QMessageBox::RejectRole);
    QPushButton *skip_all =
        box.addButton(::tr(current_lang, QStringLiteral("file_mode_btn_skip_all")), QMessageBox::NoRole);
    box.exec();
    // Only the overwrite buttons overwrite: Escape, the close button or anything unforeseen skips.
    const QAbstractButton *clicked = box.clickedButton();
    if (clicked == overwrite_all)
        return CollisionAnswer::overwrite_all;
    if (clicked == skip_all)
        return CollisionAnswer::skip_all;
    if (clicked == overwrite)
        return CollisionAnswer::overwrite;
    return CollisionAnswer::skip;
}

void MangaViewer::copy_or_move_files(const QStringList &file_paths, const QString &dest_folder, bool is_move)
{
    if (file_paths.isEmpty() || dest_folder.isEmpty() || !QFileInfo(dest_folder).isDir())
        return;
    if (_file_ops_running)
        return;
    clear_archive_handle_pool();
    const FileOpsPlan plan = plan_file_ops(file_paths, dest_folder, is_move, [this](const CollisionQuestion &question) {
        return _ask_collision_choice(question.name, question.replaces_folder);
    });
    if (!plan.refused.isEmpty()) {
        const QString title = ::tr(current_lang, QStringLiteral("file_mode_collision_title"));
        const QString text = plan.refused.join(QLatin1Char('\n'));
        if (file_ops_warn)
            file_ops_warn(title, text);
        else
            QMessageBox::warning(this, title, text);
    }
    if (plan.ops.isEmpty())
        return;

    _file_ops_running = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    _file_ops_target_before = _book.target_path();
    _file_ops_target_real = resolved_path(_book.target_path());
    _file_ops_middle_before = current_middle_folder;
    _file_ops_middle_real = resolved_path(current_middle_folder);

    delete file_ops_thread;  // the previous batch has ended: this only joins its finished thread
    auto worker = std::make_unique<FileOpsWorker>(plan.ops);
    worker->executor.after_entry_copied = file_ops_entry_hook;
    file_ops_worker = worker.get();
    file_ops_thread = new FileOpsThread(std::move(worker), this);
    // The batch's own thread object is the receiving context: when the next batch replaces it,
    // an end report still queued from a batch already settled by wait_for_file_ops goes with it
    // instead of ending the new batch.
    connect(
        file_ops_worker, &FileOpsWorker::finished, file_ops_thread,
        [this](bool did_anything) { on_file_ops_finished(did_anything); }, Qt::QueuedConnection);
    file_ops_thread->start();
}

void MangaViewer::_rebase_open_paths_after_move(const QString &src_real, const QString &dest_path)
{
    // A field the user changed during the batch names something else now: it is left alone.
    const auto follow = [&](QString &field, QString &before, QString &real) {
        if (field.isEmpty() || field != before)
            return;
        if (const auto rebased = rebase_path_after_move(real, src_real, dest_path)) {
            field = *rebased;
            before = *rebased;
            real = *rebased;
        }
    };
    const QString target_before = _book.target_path();
    QString target = target_before;
    follow(target, _file_ops_target_before, _file_ops_target_real);
    _book.set_target_path(target);
    follow(current_middle_folder, _file_ops_middle_before, _file_ops_middle_real);
    // Reading positions are kept by path: the moved book's goes with it, so that reopening it
    // at its new place (the refresh after the batch) shows the page it was at.
    if (target != target_before)
        save_book_page_history(target, load_book_page_history(target_before));
}

void MangaViewer::_settle_file_ops_batch()
{
    _file_ops_running = false;
    QApplication::restoreOverrideCursor();
    if (file_ops_worker) {
        for (const FileOp &op : file_ops_worker->completed_moves())
            _rebase_open_paths_after_move(op.src_real, op.dest);
    }
}

void MangaViewer::on_file_ops_finished(bool did_anything)
{
    if (!_file_ops_running)
        return;  // already settled by wait_for_file_ops
    _settle_file_ops_batch();
    if (did_anything)
        refresh_current_view();
}

void MangaViewer::wait_for_file_ops()
{
    if (!file_ops_thread)
        return;
    file_ops_thread->wait();
    if (_file_ops_running)
        _settle_file_ops_batch();
}
