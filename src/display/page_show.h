#pragma once

#include "display/preload_policy.h"
#include "display/preload_worker.h"
#include "display/raw_pixmap_pool.h"
#include "display/spread_cache.h"
#include "display/spread_layout.h"

#include <QHash>
#include <QImage>
#include <QPixmap>

#include <atomic>
#include <memory>
#include <optional>

// What the view should do for one page index, decided from the stores and the modes alone.
struct ViewPlan {
    enum class Show {
        nothing,  // no page to show (empty book, negative index)
        cached,  // the display is in the spread cache: `entry` is shown as it is
        keep_old,  // not ready and keep-page applies: the canvas keeps what it shows
        compose,  // the sides are taken from the pool or decoded now on the main thread
    };
    Show show = Show::nothing;
    int index = -1;  // the current index, clamped into the book
    int key = -1;  // display key of `index`
    VisiblePages pages;
    SpreadEntry entry;  // Show::cached only
    // Per side (left, right): pooled already, or to decode on the main thread when composing.
    bool pooled[2] = {false, false};
    bool decode[2] = {false, false};
    // The preload pass that follows the view.
    PreloadPlan preload;
};

// A display composed on the main thread.
struct ComposedView {
    // What goes on the canvas: the pages as large as they are shown, as the stores keep them. A
    // page decoded whole for them is held whole as well (screen_pixmaps), for the magnifier.
    QPixmap left;
    QPixmap right;
    // The pages did not move while they were read; only then is the display pooled and cached.
    bool settled = true;
};

// The page display without widgets: the spread cache, the pool of decoded pages, the preload
// worker with the pages it failed on, the keep-page rule and the layout inputs (spread mode, page
// shift, reading direction). Reads the open book only through its page source. Main thread,
// except where the worker's own code says otherwise.
//
// Told the canvas's size and fit mode, the pool and the cache keep each page at the size the
// canvas shows it (page_decoder::fit_image with fit_for), which the canvas draws as it is; pages
// are decoded and reduced off the main thread, also those the view composes at once. The pages on
// screen are also held at their whole size (for the magnifier and views larger than the fit),
// never drawn in place of those at the fit: asked for when the canvas is pressed, or in books
// costly to read again decoded from the bytes the view read. A page that gave no picture stays
// blank for the rest of the opening rather than being decoded again.
class PageShow {
public:
    explicit PageShow(PreloadPageSource source);
    ~PageShow();
    PageShow(const PageShow &) = delete;
    PageShow &operator=(const PageShow &) = delete;

    // ----- Layout inputs -----
    bool spread_mode() const { return spread_mode_; }
    void set_spread_mode(bool on) { spread_mode_ = on; }
    bool page_shift() const { return page_shift_; }
    void set_page_shift(bool on) { page_shift_ = on; }
    bool right_to_left() const { return right_to_left_; }
    void set_right_to_left(bool on) { right_to_left_ = on; }
    int page_count() const;
    SpreadLayout layout() const;

    // ----- Settings that apply from the next view or pass -----
    void set_keep_page_until_loaded(bool on) { keep_page_until_loaded_ = on; }
    void set_preload_page_count(int pages) { preload_page_count_ = pages; }
    void set_max_dimension(std::optional<int> limit) { max_dimension_ = limit; }
    std::optional<int> max_dimension() const { return max_dimension_; }
    // Why the size-limit setting gives no limit (page_decoder::max_dimension_error); printed once
    // for every page decoded while it holds.
    void set_max_dimension_error(const QString &error) { max_dimension_error_ = error; }

    // ----- The canvas -----
    // The size the canvas shows pages at; a change drops the reduced stores (they are made again
    // from the pages' bytes). True when it changed.
    bool set_canvas_fit(const page_decoder::PageFit &fit);
    const page_decoder::PageFit &canvas_fit() const { return fit_; }
    // The fit of the page at `index` in the present modes: the canvas's for a page shown alone,
    // the box one page of a spread takes (canvas_geometry::page_box) for a page shown beside
    // another. A page pooled for another fit (the spread mode or page shift changed) is not used.
    page_decoder::PageFit fit_for(int index) const;
    // What the canvas shows now (pages -1 where a side is empty or nothing is shown).
    void note_shown(const VisiblePages &pages, const QPixmap &left, const QPixmap &right);
    // The pages the canvas was last given for the current page (-1 where a side is empty or
    // nothing was given); a page given and still not on the canvas came out blank.
    const VisiblePages &shown_pages() const { return shown_; }
    // A page the worker decoded at its whole size; true when it is on screen, and `screen_pixmaps`
    // then gives the whole pages to keep beside the ones on the canvas.
    bool merge_full_page(int index, const QImage &image, quint64 page_tag);
    // The pages on screen that are shown reduced are asked for whole, before anything else (a
    // press on the canvas, which may be the start of the magnifier).
    void request_whole_pages();
    std::pair<QPixmap, QPixmap> screen_pixmaps() const;
    // Pages decoded so far, by thread: "main", "main-2" (the second page of a spread composed on
    // the main thread), then "job1" ... for the worker's jobs.
    QList<std::pair<QString, int>> decode_counts() const;

    // ----- Showing -----
    // Tells the worker the page the reader is on (its purge window follows it).
    void set_current_index(int index);
    ViewPlan plan_view(int current_index, bool force_immediate) const;
    // Takes each side of the plan's pages from the pool or makes it now (off this thread, both
    // sides at once, while this thread waits); a settled display is pooled and cached. Reading a
    // side can change the page list (a text file expanded).
    ComposedView compose(const ViewPlan &plan);
    // One page's bytes decoded and reduced to the size limit; null when they do not decode.
    QPixmap decode_pixmap(const QByteArray &bytes, int index) const;

    // ----- The stores -----
    void refresh_cache_limit();
    int cache_limit() const { return cache_limit_; }
    void push_to_cache(int key, const SpreadEntry &entry);
    SpreadCache &cache() { return cache_; }
    const SpreadCache &cache() const { return cache_; }
    RawPixmapPool &pool() { return pool_; }
    const RawPixmapPool &pool() const { return pool_; }
    // The entry under `key` when it fits the present modes.
    const SpreadEntry *usable_entry(int key) const;
    // A new opening (another book, or the same one opened again): both stores and the queue
    // emptied, failures forgotten, and the page tags change, so that a result asked for before
    // is stale even where the same pages come back.
    void reset();
    // The tag of the page now at `index` in this opening (0 when there is none): what results
    // for it must carry.
    quint64 page_tag(int index) const;
    // The page list changed in place at `index`: what sits there and behind it moved.
    void drop_from(int index);
    // These pages are to be made anew (text pages drawn in another look): dropped from both
    // stores and from the pages held whole for the screen.
    void drop_pages(const QList<int> &indexes);
    // Pages the preload thread never delivers: composed on the main thread at once.
    bool composes_on_main_thread(int index) const;

    // ----- Preloading -----
    // One pass at `current_index`. `suppressed` (held key, slider held): the pool is trimmed, but
    // the queue is left as it is and nothing is requested.
    void preload_around(int current_index, bool suppressed);
    // A page the worker decoded; true when the display at `current_index` should be redrawn.
    bool merge_preloaded(int index, const QImage &image, quint64 page_tag, int current_index);
    // A page the worker could not make; true when the display at `current_index` should be redrawn.
    bool note_failed(int index, quint64 page_tag, int current_index);
    const QHash<int, quint64> &failed_pages() const { return failed_; }
    PreloadWorker &worker() { return *worker_; }
    // Ends the preload thread for good and waits for it.
    void stop_preloading();

private:
    bool is_avif(int index) const;
    // A picture of `pixels` laid out at `layout` is the one `fit` keeps (within a pixel).
    static bool made_for(const QSize &pixels, const QSizeF &layout, const page_decoder::PageFit &fit);
    // The pool holds the page at `index`, made for the fit it has now.
    bool pooled(int index) const;
    bool reads_side_by_side() const;
    // Books costly to read again whose view reads pages itself: the bytes it read are decoded whole
    // for the magnifier by a job that only decodes. Elsewhere the pages on screen are read again
    // whole when the canvas is pressed.
    bool hands_read_pages_to_decoders() const;
    // The other page of the spread `index` is shown in beside another; -1 when it is shown alone.
    int partner_of(int index) const;
    // The layout size of the page at `index` (its whole size within the size limit), as far as a
    // picture of it made in this opening tells it; empty while unknown.
    void note_size(int index, quint64 tag, const QImage &image);
    QSize known_size(int index) const;
    // A page the worker made for a size no longer wanted is asked for at the present one (first
    // when the view at `current_index` shows it).
    void request_again(int index, int current_index);
    // One side of a display the view makes, and what came of it.
    struct PageRequest {
        int index = -1;
        page_decoder::PageFit fit;
    };
    struct MadePage {
        QByteArray bytes;
        QImage image;
    };
    // Reads and makes the wanted sides off this thread, both at once (reading here what must be
    // read here).
    void make_sides(const PageRequest (&sides)[2], const bool (&wanted)[2], MadePage (&made)[2]) const;
    void note_made_sizes(const PageRequest (&sides)[2], const bool (&wanted)[2], const quint64 (&tags)[2],
                         const MadePage (&made)[2]);
    // Sides made for a part of the canvas their sizes no longer give them are made again from their
    // bytes.
    void remake_for_their_sizes(PageRequest (&sides)[2], const bool (&wanted)[2], MadePage (&made)[2]) const;
    // page_tag_of(node) made unique to this opening.
    quint64 tag_of(const PageNode &node) const;
    // A decoded page the size limit could not be applied to says so (main thread).
    void report_limit_error(const QImage &decoded) const;
    // One page decoded whole (within the size limit) on this thread; null when it does not decode.
    QImage decode_whole(const QByteArray &bytes, int index) const;
    // The whole-size pixmap of a page on screen, null when it is not held.
    QPixmap screen_page(int index) const;

    PreloadPageSource source_;
    bool spread_mode_ = false;
    bool page_shift_ = false;
    bool right_to_left_ = true;
    bool keep_page_until_loaded_ = true;
    int preload_page_count_ = 10;
    std::optional<int> max_dimension_;
    QString max_dimension_error_;
    // Counts the openings; mixed into every page tag. Read by the preload threads.
    std::shared_ptr<std::atomic<quint64>> opening_ = std::make_shared<std::atomic<quint64>>(1);
    SpreadCache cache_;
    int cache_limit_ = 5;
    RawPixmapPool pool_;
    // Pages the worker reported as giving no image, with the tag of the node it read.
    QHash<int, quint64> failed_;
    page_decoder::PageFit fit_;
    // The pages on the canvas, and those of them held at their whole size (with their tags).
    VisiblePages shown_;
    struct ScreenPage {
        quint64 tag = 0;
        QPixmap pixmap;
    };
    QHash<int, ScreenPage> screen_;
    struct PageSize {
        quint64 tag = 0;
        QSize layout;
    };
    QHash<int, PageSize> sizes_;
    // Shown reduced: the worker is asked for their whole size.
    QList<int> want_full_;
    int main_decodes_[2] = {0, 0};
    // Last: stopped and destroyed before the stores and the source it reads.
    std::unique_ptr<PreloadWorker> worker_;
};
