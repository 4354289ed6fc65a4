#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Solvarin {

/// The inventory screen's pages.
enum class InventoryPage : int32_t { Items = 0, Documents = 1, Map = 2 };

/// What the items page is doing: browsing, the action row open, carrying an item to another slot, or asking
/// to confirm a discard.
enum class InventoryItemMode : int32_t { Browse = 0, ActionMenu = 1, Moving = 2, ConfirmDiscard = 3 };

/// The actions the item row offers, in display order.
enum class ItemAction : int32_t { Attach = 0, Use = 1, Examine = 2, Move = 3, Discard = 4 };

/// A paper body as reader markup: ordinary lines escaped with "<br />" after each; lines wrapped whole in
/// "[b]" and "[/b]" go, without the markers, to the emphasis markup instead.
struct FormattedDocumentBody {
    std::string body;
    std::string emphasis;
};
FormattedDocumentBody FormatDocumentBody(std::string_view text);

/// A terminal body as markup: blocks of consecutive non-empty lines, each an alert (wrapped in "[alert]" and
/// "[/alert]", headed by `alertTitle`), a heading (one upper-case line of 1 to 42 bytes) or a paragraph.
std::string FormatSectionedBody(std::string_view text, std::string_view alertTitle);

} // namespace Solvarin
