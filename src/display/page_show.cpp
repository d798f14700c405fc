#include "display/page_show.h"

#include "display/page_decoder.h"

#include <cstdlib>
#include <future>

namespace {

// A page's tag in one opening. The same page opened twice gets two tags, so that a result asked
// for in one opening never passes for the other's; 0 ("no page") stays 0.
quint64 opening_tag(quint64 page_tag, quint64 opening)
{
    if (page_tag == 0)
        return 0;
    return (page_tag ^ (opening * 0x9e3779b97f4a7c15ULL)) | 1;
}

}  // namespace

PageShow::PageShow(PreloadPageSource source) : source_(std::move(source)), worker_(std::make_unique<PreloadWorker>())
{
    // The worker tests its requests against the same tags, on its own threads.
    if (source_.page_tag_at) {
        source_.page_tag_at = [tag = std::move(source_.page_tag_at), opening = opening_](int index) {
            return opening_tag(tag(index), opening->load());
        };
    }
    worker_->set_page_source(source_);
}

PageShow::~PageShow()
{
    stop_preloading();
}

void PageShow::stop_preloading()
{
    if (worker_->isRunning()) {
        worker_->stop();
        worker_->wait();
    }
}

int PageShow::page_count() const
{
    return source_.page_count ? source_.page_count() : 0;
}

SpreadLayout PageShow::layout() const
{
    return SpreadLayout(page_count(), spread_mode_, page_shift_, right_to_left_);
}

bool PageShow::is_avif(int index) const
{
    return source_.is_avif_page && source_.is_avif_page(index);
}

quint64 PageShow::page_tag(int index) const
{
    return source_.page_tag_at ? source_.page_tag_at(index) : 0;
}

quint64 PageShow::tag_of(const PageNode &node) const
{
    return opening_tag(page_tag_of(node), opening_->load());
}

void PageShow::report_limit_error(const QImage &decoded) const
{
    if (!decoded.isNull())
        page_decoder::report_max_dimension_error(max_dimension_error_);
}

void PageShow::set_current_index(int index)
{
    worker_->set_current_index(index);
}

bool PageShow::composes_on_main_thread(int index) const
{
    if (index < 0 || index >= page_count())
        return true;
    if (source_.main_thread_only && source_.main_thread_only(index))
        return true;
    const auto failed = failed_.constFind(index);
    return failed != failed_.cend() && *failed == page_tag(index);
}

const SpreadEntry *PageShow::usable_entry(int key) const
{
    return cache_.usable(key, spread_mode_, page_shift_, right_to_left_);
}

ViewPlan PageShow::plan_view(int current_index, bool force_immediate) const
{
    ViewPlan plan;
    const int total = page_count();
    if (total <= 0 || current_index < 0)
        return plan;
    plan.index = std::min(current_index, total - 1);
    const SpreadLayout lay = layout();
    plan.key = lay.display_key(plan.index);
    plan.pages = lay.visible(plan.index);
    plan.preload = plan_preload(lay, plan.index, preload_page_count_);
    if (const SpreadEntry *entry = usable_entry(plan.key)) {
        plan.show = ViewPlan::Show::cached;
        plan.entry = *entry;
        return plan;
    }
    bool ready = true;
    const int sides[2] = {plan.pages.left, plan.pages.right};
    for (int s = 0; s < 2; ++s) {
        if (sides[s] < 0)
            continue;
        plan.pooled[s] = pooled(sides[s]);
        plan.decode[s] = !plan.pooled[s];
        if (!plan.pooled[s] && !composes_on_main_thread(sides[s]))
            ready = false;
    }
    plan.show =
        (!ready && keep_page_until_loaded_ && !force_immediate) ? ViewPlan::Show::keep_old : ViewPlan::Show::compose;
    return plan;
}

QImage PageShow::decode_whole(const QByteArray &bytes, int index) const
{
    if (bytes.isEmpty())
        return {};
    return page_decoder::limit_size(page_decoder::decode_page(bytes, is_avif(index)), max_dimension_);
}

QPixmap PageShow::decode_pixmap(const QByteArray &bytes, int index) const
{
    const QImage image = decode_whole(bytes, index);
    report_limit_error(image);
    return QPixmap::fromImage(image);
}

QPixmap PageShow::screen_page(int index) const
{
    const auto held = screen_.constFind(index);
    if (index < 0 || held == screen_.cend() || held->tag != page_tag(index))
        return {};
    return held->pixmap;
}

ComposedView PageShow::compose(const ViewPlan &plan)
{
    // Reading a side can expand a text file in place, which moves the pages behind it: a side
    // taken before that (from the pool, or its bytes read) belongs to a page that has moved on,
    // and the pair is taken again. A pair that keeps moving is shown but neither pooled nor kept.
    ComposedView view;
    VisiblePages shown = plan.pages;
    QPixmap stored[2];
    bool settled = false;
    for (int attempt = 0; attempt < 3 && !settled; ++attempt) {
        shown = layout().visible(plan.index);
        const int indexes[2] = {shown.left, shown.right};
        QByteArray bytes[2];
        bool from_pool[2] = {false, false};
        quint64 tags[2] = {0, 0};
        const page_decoder::PageFit fits[2] = {fit_for(indexes[0]), fit_for(indexes[1])};
        for (int s = 0; s < 2; ++s) {
            stored[s] = QPixmap();
            const int side = indexes[s];
            if (side < 0)
                continue;
            from_pool[s] = pooled(side);
            if (from_pool[s])
                stored[s] = pool_.value(side);
            tags[s] = page_tag(side);
            worker_->remove_queued_task(side);
        }
        read_sides(indexes, from_pool, bytes);
        settled = layout().visible(plan.index) == shown;
        for (int s = 0; s < 2 && settled; ++s)
            settled = indexes[s] < 0 || (indexes[s] < page_count() && page_tag(indexes[s]) == tags[s]);
        if (!settled && attempt < 2)
            continue;
        // The view decodes a page only as large as it is shown (a JPEG decodes straight to the
        // smaller size) wherever the whole page for the magnifier comes otherwise: read again by
        // the worker after the pass (books cheap to read again), decoded by a job that only
        // decodes from the bytes read here (books read once), or drawn on a press (a PDF page
        // drawn for the canvas). Elsewhere this read is the only one and the page is kept whole.
        const bool reduced_now = fetches_whole_after_pass();
        const bool whole_by_worker = !reduced_now && worker_->has_decoding_jobs();
        const auto decode_side = [this, reduced_now, whole_by_worker](const QByteArray &page, int index,
                                                                      const page_decoder::PageFit &fit) {
            if (page.isEmpty())
                return QImage();
            return reduced_now || whole_by_worker || page_decoder::is_reduced_drawing(page)
                       ? page_decoder::decode_page_fitted(page, is_avif(index), max_dimension_, fit)
                       : decode_whole(page, index);
        };
        // With both sides to decode, the second decodes on its own thread meanwhile, so that a
        // spread costs the wall time of one page.
        std::future<QImage> second;
        if (!bytes[0].isEmpty() && !bytes[1].isEmpty())
            second = std::async(std::launch::async, decode_side, bytes[1], indexes[1], fits[1]);
        for (int s = 0; s < 2; ++s) {
            const int side = indexes[s];
            if (side < 0 || from_pool[s])
                continue;
            QImage whole;
            if (s == 1 && second.valid()) {
                whole = second.get();
                ++main_decodes_[1];
            } else if (!bytes[s].isEmpty()) {
                whole = decode_side(bytes[s], side, fits[s]);
                ++main_decodes_[0];
            }
            report_limit_error(whole);
            // The canvas and the stores get the page at the size it is shown; a page decoded
            // whole is held so for the magnifier.
            const QImage fitted = page_decoder::fit_image(whole, fits[s]);
            stored[s] = QPixmap::fromImage(fitted);
            if (settled) {
                pool_.insert(side, stored[s]);
                if (!whole.isNull() && fitted.size() != whole.size())
                    screen_.insert(side, ScreenPage{tags[s], QPixmap::fromImage(whole)});
                const bool reduced = !whole.isNull() && whole.devicePixelRatio() != 1.0;
                if (whole_by_worker && reduced && !page_decoder::is_reduced_drawing(bytes[s])) {
                    if (const std::optional<PageNode> node = source_.page_at ? source_.page_at(side) : std::nullopt)
                        worker_->decode_read_page({side, *node, tags[s], max_dimension_, {}, true}, bytes[s]);
                }
            }
        }
        view.left = stored[0];
        view.right = stored[1];
    }
    view.settled = settled;
    if (settled) {
        push_to_cache(plan.key, SpreadEntry{stored[0], stored[1], spread_mode_, page_shift_, right_to_left_, shown.left,
                                            shown.right});
    }
    return view;
}

void PageShow::read_sides(const int (&indexes)[2], const bool (&pooled)[2], QByteArray (&bytes)[2]) const
{
    if (!source_.page_bytes)
        return;
    const auto wanted = [&](int s) { return indexes[s] >= 0 && !pooled[s]; };
    const auto box = [&](int s) { return page_decoder::draw_box(fit_for(indexes[s])); };
    // In a book read side by side the second page is read on its own thread meanwhile (a PDF
    // page drawn by a second worker). Not when either page is made on this thread only: making
    // it can change the page list under the other read.
    const bool main_only = (wanted(0) && source_.main_thread_only && source_.main_thread_only(indexes[0]))
                           || (wanted(1) && source_.main_thread_only && source_.main_thread_only(indexes[1]));
    std::future<QByteArray> second;
    if (wanted(0) && wanted(1) && reads_side_by_side() && !main_only)
        second = std::async(std::launch::async, source_.page_bytes, indexes[1], box(1));
    if (wanted(0))
        bytes[0] = source_.page_bytes(indexes[0], box(0));
    if (second.valid())
        bytes[1] = second.get();
    else if (wanted(1))
        bytes[1] = source_.page_bytes(indexes[1], box(1));
}

void PageShow::refresh_cache_limit()
{
    cache_limit_ = 15;
    cache_.set_limit(cache_limit_);
}

void PageShow::push_to_cache(int key, const SpreadEntry &entry)
{
    cache_.set_limit(cache_limit_);
    cache_.push(key, entry);
}

void PageShow::reset()
{
    // Results still on their way belong to the opening before.
    opening_->fetch_add(1);
    failed_.clear();
    cache_.clear();
    worker_->clear_queue();
    pool_.clear();
    screen_.clear();
    want_full_.clear();
    shown_ = {};
}

void PageShow::drop_from(int index)
{
    cache_.drop_from_index(index);
    pool_.drop_from_index(index);
    failed_.removeIf([index](const auto &it) { return it.key() >= index; });
    screen_.removeIf([index](const auto &it) { return it.key() >= index; });
}

void PageShow::drop_pages(const QList<int> &indexes)
{
    cache_.drop_holding(indexes);
    for (const int index : indexes) {
        pool_.remove(index);
        screen_.remove(index);
    }
}

bool PageShow::made_for(const QSize &pixels, const QSizeF &layout, const page_decoder::PageFit &fit)
{
    const QSize wanted = page_decoder::fit_size(layout.toSize(), fit);
    return std::abs(wanted.width() - pixels.width()) <= 1 && std::abs(wanted.height() - pixels.height()) <= 1;
}

page_decoder::PageFit PageShow::fit_for(int index) const
{
    if (!spread_mode_ || fit_.box.isEmpty() || index < 0)
        return fit_;
    const VisiblePages pages = layout().visible(index);
    const bool beside_another = pages.left >= 0 && pages.right >= 0;
    return {canvas_geometry::page_box(fit_.box, fit_.mode, beside_another), fit_.mode};
}

bool PageShow::pooled(int index) const
{
    if (!pool_.contains(index))
        return false;
    const QPixmap pixmap = pool_.value(index);
    return pixmap.isNull() || made_for(pixmap.size(), pixmap.deviceIndependentSize(), fit_for(index));
}

bool PageShow::set_canvas_fit(const page_decoder::PageFit &fit)
{
    if (fit == fit_)
        return false;
    fit_ = fit;
    cache_.clear();
    pool_.clear();
    worker_->clear_queue();
    return true;
}

void PageShow::note_shown(const VisiblePages &pages, const QPixmap &left, const QPixmap &right)
{
    shown_ = pages;
    screen_.removeIf([&pages](const auto &it) { return it.key() != pages.left && it.key() != pages.right; });
    want_full_.clear();
    const std::pair<int, const QPixmap *> sides[2] = {{pages.left, &left}, {pages.right, &right}};
    for (const auto &[index, pixmap] : sides) {
        if (index >= 0 && !pixmap->isNull() && pixmap->devicePixelRatio() != 1.0 && screen_page(index).isNull())
            want_full_.append(index);
    }
}

bool PageShow::merge_full_page(int index, const QImage &image, quint64 tag)
{
    if (index < 0 || (index != shown_.left && index != shown_.right) || image.isNull() || page_tag(index) != tag)
        return false;
    screen_.insert(index, ScreenPage{tag, QPixmap::fromImage(image)});
    want_full_.removeAll(index);
    return true;
}

std::pair<QPixmap, QPixmap> PageShow::screen_pixmaps() const
{
    return {screen_page(shown_.left), screen_page(shown_.right)};
}

QList<std::pair<QString, int>> PageShow::decode_counts() const
{
    QList<std::pair<QString, int>> out = {{QStringLiteral("main"), main_decodes_[0]},
                                          {QStringLiteral("main-2"), main_decodes_[1]}};
    const QList<int> jobs = worker_->decoded_per_job();
    for (int j = 0; j < jobs.size(); ++j)
        out.append({QStringLiteral("job%1").arg(j + 1), jobs.at(j)});
    return out;
}

bool PageShow::merge_preloaded(int index, const QImage &image, quint64 tag, int current_index)
{
    if (index < 0 || index >= page_count())
        return false;
    // A page decoded for another book, or for pages an expansion has moved since, is stale.
    if (tag != 0 && page_tag(index) != tag)
        return false;
    if (image.isNull())
        return false;
    const page_decoder::PageFit fit = fit_for(index);
    QImage fitted;
    if (image.devicePixelRatio() == 1.0) {
        fitted = page_decoder::limit_and_fit(image, max_dimension_, fit);
    } else {
        // Reduced on the worker: only for the size its request asked for. Made for another size
        // (the canvas, or the spread mode, changed since) it is dropped and asked for again now:
        // the pass made at the change left the page alone while a job had it, and a view
        // keeping its old page for this one would otherwise wait until the next turn.
        if (!made_for(image.size(), image.deviceIndependentSize(), fit)) {
            request_again(index, current_index);
            return false;
        }
        fitted = image;
    }
    const QPixmap pixmap = QPixmap::fromImage(fitted);
    if (pixmap.isNull())
        return false;
    report_limit_error(image);
    pool_.insert(index, pixmap);
    failed_.remove(index);

    const SpreadLayout lay = layout();
    const int arrived_key = lay.display_key(index);
    const VisiblePages pages = spread_mode_ ? lay.visible(index) : VisiblePages{index, -1};
    bool all_pooled = true;
    bool ready = true;
    for (const int side : {pages.left, pages.right}) {
        if (side < 0 || pooled(side))
            continue;
        all_pooled = false;
        if (!composes_on_main_thread(side))
            ready = false;
    }
    if (all_pooled && !usable_entry(arrived_key)) {
        auto side_pixmap = [this](int side) { return side >= 0 ? pool_.value(side) : QPixmap(); };
        push_to_cache(arrived_key, SpreadEntry{side_pixmap(pages.left), side_pixmap(pages.right), spread_mode_,
                                               page_shift_, right_to_left_, pages.left, pages.right});
    }
    return ready && current_index >= 0 && lay.display_key(current_index) == arrived_key;
}

void PageShow::request_again(int index, int current_index)
{
    if (composes_on_main_thread(index) || pooled(index))
        return;
    const std::optional<PageNode> node = source_.page_at ? source_.page_at(index) : std::nullopt;
    if (!node || worker_->is_pending(index, tag_of(*node)))
        return;
    const VisiblePages view = current_index >= 0 ? layout().visible(current_index) : VisiblePages{};
    const bool in_view = index == view.left || index == view.right;
    worker_->request_page({index, *node, tag_of(*node), max_dimension_, fit_for(index), false}, in_view);
}

bool PageShow::note_failed(int index, quint64 tag, int current_index)
{
    if (index < 0 || index >= page_count() || page_tag(index) != tag)
        return false;
    failed_.insert(index, tag);
    // The view may be keeping the old page for this one: compose without it now.
    const SpreadLayout lay = layout();
    return current_index >= 0 && lay.display_key(current_index) == lay.display_key(index);
}

void PageShow::preload_around(int current_index, bool suppressed)
{
    if (page_count() <= 0 || current_index < 0)
        return;
    const SpreadLayout lay = layout();
    const PreloadPlan plan = plan_preload(lay, current_index, preload_page_count_);
    // The pool is kept to the pass's stretch also while passes are held back (held key, slider
    // drag), when the view decodes every page it passes itself.
    if (!pool_.isEmpty())
        pool_.trim(plan.keep_low, plan.keep_high);
    if (suppressed)
        return;

    set_current_index(current_index);
    worker_->clear_queue();
    worker_->set_purge_reach(plan.reach_behind, plan.reach_ahead);
    for (const int page : plan.targets) {
        if (usable_entry(lay.display_key(page)) || pooled(page) || composes_on_main_thread(page))
            continue;
        const std::optional<PageNode> node = source_.page_at ? source_.page_at(page) : std::nullopt;
        // A page a job is still working on is not asked for again (the one reader of a PDF or a
        // solid archive would read it twice).
        if (!node || worker_->is_pending(page, tag_of(*node)))
            continue;
        worker_->request_page({page, *node, tag_of(*node), max_dimension_, fit_for(page), false});
    }
    // Last: the pages on screen at their whole size, for the magnifier. A book whose pages cost
    // much to read again (drawn, decompressed, or read one at a time) gets them only when asked:
    // a second read of each page on screen would halve its pace.
    if (fetches_whole_after_pass())
        request_whole_pages(false);
}

bool PageShow::reads_side_by_side() const
{
    return source_.max_parallel_reads && source_.max_parallel_reads() > 1;
}

bool PageShow::fetches_whole_after_pass() const
{
    return reads_side_by_side() && (!source_.rereads_cheaply || source_.rereads_cheaply());
}

void PageShow::request_whole_pages()
{
    request_whole_pages(true);
}

void PageShow::request_whole_pages(bool first)
{
    for (const int page : std::as_const(want_full_)) {
        if (!screen_page(page).isNull())
            continue;
        const std::optional<PageNode> node = source_.page_at ? source_.page_at(page) : std::nullopt;
        if (node && !worker_->is_pending(page, tag_of(*node), true))
            worker_->request_page({page, *node, tag_of(*node), max_dimension_, {}, true}, first);
    }
}
