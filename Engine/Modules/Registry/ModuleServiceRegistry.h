#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace Solvarin::ModuleServiceRegistry {

/// One pair the registry answers by itself.
struct Pair {
    std::string_view name;
    uint32_t version;
};

/// The built-in pairs in lookup order (sorted by name, then version).
std::vector<Pair> builtInPairs();

// Host core tables, defined beside their slots.
const void* hostTable();
const void* worldTable();
const void* physicsTable();
const void* timeTable();
const void* assetsTable();
const void* projectServicesTable();
const void* gameplayNoiseTable();

} // namespace Solvarin::ModuleServiceRegistry
