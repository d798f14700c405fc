#pragma once

#include <QList>
#include <QString>

#include <algorithm>
#include <compare>
#include <string>
#include <utility>
#include <vector>

// Sort key for names in natural order: runs of decimal digits (of any script, full-width ones
// included) count by their value at any length, the text between them lower-cased and compared
// by code point. A key alternates text, number, text, ..., always beginning and ending with a
// text run, which may be empty.
class NaturalSortKey {
public:
    NaturalSortKey() = default;
    explicit NaturalSortKey(const QString &s);

    std::strong_ordering operator<=>(const NaturalSortKey &other) const;
    bool operator==(const NaturalSortKey &other) const { return (*this <=> other) == 0; }

    // Runs in key order: text runs at even positions, number runs (their value as decimal
    // ASCII digits without leading zeros, "0" for zero) at odd positions.
    int run_count() const { return int(texts_.size() + numbers_.size()); }
    QString text_run(int i) const;
    QString number_run(int i) const;

private:
    std::vector<std::u32string> texts_;
    std::vector<std::string> numbers_;
};

NaturalSortKey natural_sort_key(const QString &s);
NaturalSortKey natural_sort_key(long long n);

// Stable sort of `items` by the natural key of name_of(item); each key is made once.
template <class T, class NameOf> void natural_stable_sort(QList<T> &items, NameOf name_of, bool descending = false)
{
    std::vector<std::pair<NaturalSortKey, qsizetype>> keyed;
    keyed.reserve(size_t(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i)
        keyed.emplace_back(natural_sort_key(name_of(items[i])), i);
    std::stable_sort(keyed.begin(), keyed.end(), [descending](const auto &a, const auto &b) {
        return descending ? b.first < a.first : a.first < b.first;
    });
    QList<T> sorted;
    sorted.reserve(items.size());
    for (const auto &entry : keyed)
        sorted.append(std::move(items[entry.second]));
    items = std::move(sorted);
}

inline void natural_stable_sort(QStringList &names)
{
    natural_stable_sort(names, [](const QString &s) -> const QString & { return s; });
}
