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
    return page_decoder::decode_page_whole(bytes, is_avif(index), max_dimension_);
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
        bool wanted[2] = {false, false};
        quint64 tags[2] = {0, 0};
        PageRequest sides[2];
        for (int s = 0; s < 2; ++s) {
            stored[s] = QPixmap();
            const int side = indexes[s];
            if (side < 0)
                continue;
            tags[s] = page_tag(side);
            worker_->remove_queued_task(side);
            if (pooled(side)) {
                stored[s] = pool_.value(side);
                continue;
            }
            // A page that gave no picture in this opening stays blank; it is not read again.
            const auto failed = failed_.constFind(side);
            wanted[s] = failed == failed_.cend() || *failed != tags[s];
            sides[s] = {side, fit_for(side)};
        }
        MadePage made[2];
        make_sides(sides, wanted, made);
        // Pages of unequal sizes side by side: once both sizes are known, each is made again for
        // the part of the canvas the spread gives it, from the bytes already read.
        note_made_sizes(sides, wanted, tags, made);
        remake_for_their_sizes(sides, wanted, made);
        settled = layout().visible(plan.index) == shown;
        for (int s = 0; s < 2 && settled; ++s)
            settled = indexes[s] < 0 || (indexes[s] < page_count() && page_tag(indexes[s]) == tags[s]);
        if (!settled && attempt < 2)
            continue;
        for (int s = 0; s < 2; ++s) {
            const int side = indexes[s];
            if (!wanted[s])
                continue;
            ++main_decodes_[s];
            report_limit_error(made[s].image);
            stored[s] = QPixmap::fromImage(made[s].image);
            if (!settled)
                continue;
            if (stored[s].isNull()) {
                failed_.insert(side, tags[s]);
                continue;
            }
            pool_.insert(side, stored[s]);
            // Books that are costly to read again: the bytes read here are decoded whole for the
            // magnifier by a job that only decodes, so that the page is not read twice.
            const bool reduced = stored[s].devicePixelRatio() != 1.0;
            if (reduced && hands_read_pages_to_decoders() && !page_decoder::is_reduced_drawing(made[s].bytes)) {
                if (const std::optional<PageNode> node = source_.page_at ? source_.page_at(side) : std::nullopt)
                    worker_->decode_read_page({side, *node, tags[s], max_dimension_, {}, true}, made[s].bytes);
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

void PageShow::make_sides(const PageRequest (&sides)[2], const bool (&wanted)[2], MadePage (&made)[2]) const
{
    if (!source_.page_bytes)
        return;
    const auto box = [&](int s) { return page_decoder::draw_box(sides[s].fit); };
    const auto decode = [this](const QByteArray &bytes, const PageRequest &side) {
        return bytes.isEmpty() ? QImage()
                               : page_decoder::decode_page_fitted(bytes, is_avif(side.index), max_dimension_, side.fit);
    };
    // Pages are decoded and reduced off this thread, both pages of a spread at once. A page made
    // on this thread only (a text page drawn, an inner archive opened) is read here, and then
    // the other is read here too: making it can change the page list under the other read. In a
    // book read side by side the two are read at once as well (a PDF page drawn by a second
    // worker); otherwise this thread reads them in turn, as its readers keep their place.
    const auto main_only = [&](int s) {
        return wanted[s] && source_.main_thread_only && source_.main_thread_only(sides[s].index);
    };
    const bool apart = reads_side_by_side() && !main_only(0) && !main_only(1);
    std::future<MadePage> jobs[2];
    for (int s = 0; s < 2; ++s) {
        if (!wanted[s])
            continue;
        if (apart) {
            jobs[s] = std::async(std::launch::async, [this, &sides, &box, &decode, s] {
                MadePage page;
                page.bytes = source_.page_bytes(sides[s].index, box(s));
                page.image = decode(page.bytes, sides[s]);
                return page;
            });
            continue;
        }
        made[s].bytes = source_.page_bytes(sides[s].index, box(s));
    }
    for (int s = 0; s < 2; ++s) {
        if (wanted[s] && !apart && !made[s].bytes.isEmpty())
            jobs[s] = std::async(std::launch::async, [&, s] {
                return MadePage{made[s].bytes, decode(made[s].bytes, sides[s])};
            });
    }
    for (int s = 0; s < 2; ++s) {
        if (jobs[s].valid())
            made[s] = jobs[s].get();
    }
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
    sizes_.clear();
    want_full_.clear();
    shown_ = {};
}

void PageShow::drop_from(int index)
{
    cache_.drop_from_index(index);
    pool_.drop_from_index(index);
    failed_.removeIf([index](const auto &it) { return it.key() >= index; });
    screen_.removeIf([index](const auto &it) { return it.key() >= index; });
    sizes_.removeIf([index](const auto &it) { return it.key() >= index; });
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
    if (pages.left < 0 || pages.right < 0)
        return fit_;
    // Pages of unequal sizes side by side take unequal parts of the canvas, at the one scale the
    // canvas shows the spread at; until both sizes are known, and for pages of one size, each
    // takes half of it.
    const QSize left = known_size(pages.left), right = known_size(pages.right);
    if (!left.isEmpty() && !right.isEmpty() && left != right) {
        // Fitted by its width, the height follows from the page's own proportions, as the canvas
        // lays it out.
        return {canvas_geometry::spread_page_box(fit_.box, fit_.mode, left, right, index == pages.right),
                canvas_geometry::FitMode::width};
    }
    return {canvas_geometry::page_box(fit_.box, fit_.mode, true), fit_.mode};
}

int PageShow::partner_of(int index) const
{
    if (!spread_mode_ || index < 0)
        return -1;
    const VisiblePages pages = layout().visible(index);
    if (pages.left < 0 || pages.right < 0)
        return -1;
    return pages.left == index ? pages.right : pages.left;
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
    // This page's size may give its partner in the spread another part of the canvas, and itself.
    const int partner = partner_of(index);
    const page_decoder::PageFit partner_fit_before = fit_for(partner);
    note_size(index, tag, image);
    if (partner >= 0 && fit_for(partner) != partner_fit_before && pool_.contains(partner) && !pooled(partner))
        request_again(partner, current_index);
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
}

bool PageShow::reads_side_by_side() const
{
    return source_.max_parallel_reads && source_.max_parallel_reads() > 1;
}

bool PageShow::hands_read_pages_to_decoders() const
{
    const bool cheap_again = reads_side_by_side() && (!source_.rereads_cheaply || source_.rereads_cheaply());
    return !cheap_again && worker_->has_decoding_jobs();
}

void PageShow::request_whole_pages()
{
    for (const int page : std::as_const(want_full_)) {
        if (!screen_page(page).isNull())
            continue;
        const std::optional<PageNode> node = source_.page_at ? source_.page_at(page) : std::nullopt;
        if (node && !worker_->is_pending(page, tag_of(*node), true))
            worker_->request_page({page, *node, tag_of(*node), max_dimension_, {}, true}, true);
    }
}

void PageShow::note_size(int index, quint64 tag, const QImage &image)
{
    if (index >= 0 && !image.isNull())
        sizes_.insert(index, PageSize{tag, page_decoder::layout_size(image)});
}

QSize PageShow::known_size(int index) const
{
    const auto it = sizes_.constFind(index);
    return it != sizes_.cend() && it->tag == page_tag(index) ? it->layout : QSize();
}

void PageShow::note_made_sizes(const PageRequest (&sides)[2], const bool (&wanted)[2], const quint64 (&tags)[2],
                               const MadePage (&made)[2])
{
    for (int s = 0; s < 2; ++s) {
        if (wanted[s])
            note_size(sides[s].index, tags[s], made[s].image);
    }
}

void PageShow::remake_for_their_sizes(PageRequest (&sides)[2], const bool (&wanted)[2], MadePage (&made)[2]) const
{
    std::future<QImage> again[2];
    for (int s = 0; s < 2; ++s) {
        if (!wanted[s] || made[s].image.isNull() || page_decoder::is_reduced_drawing(made[s].bytes))
            continue;
        const page_decoder::PageFit fit = fit_for(sides[s].index);
        if (fit == sides[s].fit)
            continue;
        sides[s].fit = fit;
        again[s] = std::async(std::launch::async, [this, bytes = made[s].bytes, side = sides[s]] {
            return page_decoder::decode_page_fitted(bytes, is_avif(side.index), max_dimension_, side.fit);
        });
    }
    for (int s = 0; s < 2; ++s) {
        if (again[s].valid())
            made[s].image = again[s].get();
    }
}
