#pragma once

#include "UI/Assets/AssetFilter.h"

namespace Solvarin {

/// The explorer's collation on Qt: `QCollator` of the user's locale, case-insensitive, for the order;
/// `QString::contains` ignoring case over NFC-composed texts for the search. Any thread: each call makes
/// its own collator.
class QtAssetCollation final : public AssetCollation {
public:
    std::unique_ptr<Search> search(std::string_view needle) const override;
    std::vector<size_t> stableOrder(std::span<const std::string_view> names) const override;
};

} // namespace Solvarin
