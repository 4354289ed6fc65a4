#pragma once

// Builds content pak files by hand, so tests can bend any field.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const std::string& text);

/// Little-endian stores at byte `at` of `b`, which must already be large enough.
void putU16(Bytes& b, size_t at, uint16_t v);
void putU32(Bytes& b, size_t at, uint32_t v);
void putU64(Bytes& b, size_t at, uint64_t v);

// Lays a pak out as header, entry data, then the table, so that tests can
// bend any field afterwards.
struct PakBuilder {
    struct Entry {
        std::string name;
        Bytes data;
        std::optional<uint64_t> dataOffset;
        std::optional<uint64_t> dataSize;
    };
    std::vector<Entry> entries;
    uint32_t version = 1;
    std::optional<uint64_t> entryCount;
    size_t tablePadding = 0;

    PakBuilder& add(std::string name, const std::string& data);
    Bytes build() const;
};
