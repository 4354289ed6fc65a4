/*
 * Turns UTF-8 names into Qt strings to search and to order them. A search object composes its
 * needle once and each text as it is tested, so an accent matches whether it is stored as one code
 * point or two. Ordering returns positions into the given span and moves no name.
 */
#include "Widgets/Assets/QtAssetCollation.h"

#include <QCollator>
#include <QString>

#include <algorithm>
#include <numeric>

namespace Solvarin {

namespace {

QString composed(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).normalized(QString::NormalizationForm_C);
}

class QtSearch final : public AssetCollation::Search {
public:
    explicit QtSearch(std::string_view needle) : m_needle(composed(needle)) {}
    bool foundIn(std::string_view text) const override { return composed(text).contains(m_needle, Qt::CaseInsensitive); }

private:
    QString m_needle;
};

} // namespace

std::unique_ptr<AssetCollation::Search> QtAssetCollation::search(std::string_view needle) const
{
    return std::make_unique<QtSearch>(needle);
}

std::vector<size_t> QtAssetCollation::stableOrder(std::span<const std::string_view> names) const
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Converted up front, because the sort compares a name several times.
    std::vector<QString> texts;
    texts.reserve(names.size());
    for (std::string_view name : names)
        texts.push_back(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    std::vector<size_t> order(names.size());
    std::iota(order.begin(), order.end(), size_t {0});
    // Names that compare equal keep their input order: "b", "A", "a" gives 1, 2, 0.
    std::stable_sort(order.begin(), order.end(),
        [&](size_t a, size_t b) { return collator.compare(texts[a], texts[b]) < 0; });
    return order;
}

} // namespace Solvarin
