#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace Solvarin::Modules::Registry {

/// One pair the registry answers by itself.
struct Pair {
    std::string_view name;
    uint32_t version;
};

/// The built-in pairs in lookup order (sorted by name, then version).
std::vector<Pair> builtInPairs();

} // namespace Solvarin::Modules::Registry
