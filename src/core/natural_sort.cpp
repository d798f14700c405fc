/*
 * Builds and compares natural sort keys, splitting a name into alternating text and number runs.
 * The constructor keeps the two kinds in separate vectors, and comparison interleaves them again
 * by position. Different names can have equal keys: "A01" and "a1" do.
 */
#include "core/natural_sort.h"

#include <QChar>

namespace {

bool is_decimal_digit(char32_t c)
{
    return QChar::category(c) == QChar::Number_DecimalDigit;
}

std::u32string lower_run(const QString &piece)
{
    // Whole code points, not UTF-16 units, so that characters beyond the first plane compare by
    // their real value.
    const QList<uint> ucs4 = piece.toLower().toUcs4();
    return std::u32string(ucs4.begin(), ucs4.end());
}

// The run's value as plain ASCII digits, without leading zeros.
std::string number_value(const std::u32string &digits)
{
    std::string value;
    value.reserve(digits.size());
    for (char32_t c : digits) {
        const int d = QChar::digitValue(c);
        // Zeros are dropped only until the first other digit: "0070" becomes "70". A run of zeros
        // alone ends up empty and is returned as "0".
        if (value.empty() && d == 0)
            continue;
        value.push_back(char('0' + d));
    }
    return value.empty() ? std::string("0") : value;
}

std::strong_ordering compare_numbers(const std::string &a, const std::string &b)
{
    // With no leading zeros the longer number is the greater, so "10" follows "9", which plain
    // text order would reverse. No conversion to an integer means no overflow.
    if (a.size() != b.size())
        return a.size() <=> b.size();
    const int c = a.compare(b);
    return c < 0 ? std::strong_ordering::less : (c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
}

}  // namespace

NaturalSortKey::NaturalSortKey(const QString &s)
{
    const QList<uint> ucs4 = s.toUcs4();
    std::u32string text;
    std::u32string digits;
    auto flush_text = [&] {
        texts_.push_back(lower_run(QString::fromUcs4(text.data(), qsizetype(text.size()))));
        text.clear();
    };
    for (uint u : ucs4) {
        const char32_t c = char32_t(u);
        if (is_decimal_digit(c)) {
            // The text run is flushed even when empty, which keeps the alternation: "12" becomes
            // "", 12, "".
            if (digits.empty())
                flush_text();
            digits.push_back(c);
        } else {
            if (!digits.empty()) {
                numbers_.push_back(number_value(digits));
                digits.clear();
            }
            text.push_back(c);
        }
    }
    if (!digits.empty())
        numbers_.push_back(number_value(digits));
    flush_text();
}

std::strong_ordering NaturalSortKey::operator<=>(const NaturalSortKey &other) const
{
    const int n = std::min(run_count(), other.run_count());
    for (int i = 0; i < n; ++i) {
        // Position i maps to index i / 2 of its own vector: position 3 is numbers_[1].
        const size_t k = size_t(i / 2);
        const std::strong_ordering c =
            (i % 2 == 0) ? texts_[k] <=> other.texts_[k] : compare_numbers(numbers_[k], other.numbers_[k]);
        if (c != 0)
            return c;
    }
    // When one key is a prefix of the other the shorter comes first; a default-made key has no
    // runs and precedes every key made from a name.
    return run_count() <=> other.run_count();
}

QString NaturalSortKey::text_run(int i) const
{
    // The index counts text runs alone: for "a1b", text_run(1) is "b". An index out of range
    // throws.
    const std::u32string &t = texts_.at(size_t(i));
    return QString::fromUcs4(t.data(), qsizetype(t.size()));
}

QString NaturalSortKey::number_run(int i) const
{
    return QString::fromStdString(numbers_.at(size_t(i)));
}

NaturalSortKey natural_sort_key(const QString &s)
{
    return NaturalSortKey(s);
}

NaturalSortKey natural_sort_key(long long n)
{
    return NaturalSortKey(QString::number(n));
}
