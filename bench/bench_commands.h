#pragma once

#include <QStringList>

// One function per subcommand of varnock-bench (listed in bench_main.cpp); `args` are the words
// after the subcommand's name, already counted by the dispatcher. Each returns the exit status: 0 for any book that opens, however damaged its pages; non-zero
// when the book cannot be opened at all (the reason on standard error) or the tool itself fails
// (wrong arguments included).
int bench_pages(const QStringList &args);
int bench_read(const QStringList &args);
int bench_open(const QStringList &args);
// Opens a book in a window built offscreen and turns pages at a reader's pace.
int bench_turn(const QStringList &args);
// Writes a CBZ of distinct photographic-like JPEG pages.
int bench_make_book(const QStringList &args);
