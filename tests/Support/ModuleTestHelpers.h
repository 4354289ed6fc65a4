#pragma once

// Small helpers the module tests share: reading records as bytes and handing plain functions to
// provider tables.

#include "Modules/SDK/SolvarinModule.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Solvarin::Testing {

/// Every one of the `size` bytes at `data` is zero.
inline bool allZero(const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    return std::all_of(bytes, bytes + size, [](uint8_t byte) { return byte == 0; });
}

/// The bytes of a record buffer as the record type `T`.
template <class T>
T* recordAs(std::vector<uint8_t>& bytes)
{
    return reinterpret_cast<T*>(bytes.data());
}

/// A function as the untyped entry of a provider table.
template <class F>
SVModuleFn moduleFn(F* f)
{
    return reinterpret_cast<SVModuleFn>(f);
}

} // namespace Solvarin::Testing
