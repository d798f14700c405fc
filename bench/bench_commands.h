#pragma once

#include <QStringList>

// One function per subcommand of varnock-bench (listed in bench_main.cpp); `args` are the words
// after the subcommand's name, already counted by the dispatcher. Each returns the exit status: 0 for any book, however damaged; non-zero only when the
// tool itself fails (wrong arguments included).
int bench_pages(const QStringList &args);
int bench_read(const QStringList &args);
int bench_open(const QStringList &args);
