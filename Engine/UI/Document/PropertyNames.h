#pragma once

#include <string_view>

namespace Solvarin {

/// The style property names the document engine knows: properties and the
/// shorthands that set several of them. Names are matched exactly
/// (lower case, as style sheets write them). Any thread.
class PropertyNames {
public:
    static bool isProperty(std::string_view name);
    static bool isShorthand(std::string_view name);
    /// A property or a shorthand.
    static bool isKnown(std::string_view name) { return isProperty(name) || isShorthand(name); }
};

} // namespace Solvarin
