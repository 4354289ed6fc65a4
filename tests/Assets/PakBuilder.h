/*
 * Collects entries in memory and turns them into the bytes of a pak. Callers either set a field of
 * the builder before building, which overrides the value normally computed, or patch the finished
 * bytes with the put functions, which write integers with the low byte first.
 */
#pragma once

// Builds content pak files by hand, so tests can bend any field.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline Bytes bytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// Overwrites bytes that must already exist, as the vector does not grow. The value 0x0102 is
// stored as 02 01.
inline void putU16(Bytes& b, size_t at, uint16_t v)
{
    for (int i = 0; i < 2; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void putU32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void putU64(Bytes& b, size_t at, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Lays a pak out as header, entry data, then the table, so that tests can
// bend any field afterwards.
struct PakBuilder {
    struct Entry {
        std::string name;
        Bytes data;
        // When set, this goes into the table in place of the real offset, while the data itself
        // stays where it was; the size below works alike.
        std::optional<uint64_t> dataOffset;
        std::optional<uint64_t> dataSize;
    };
    std::vector<Entry> entries;
    uint32_t version = 1;
    std::optional<uint64_t> entryCount;
    size_t tablePadding = 0;

    // Returns the builder so that calls can be chained. Names are stored unchecked and duplicates
    // are kept, in the order added.
    PakBuilder& add(std::string name, const std::string& data)
    {
        entries.push_back({std::move(name), bytesOf(data), {}, {}});
        return *this;
    }

    Bytes build() const
    {
        // Header fields: magic at 0, version at 8, entry count at 16, table offset at 24 and table
        // size at 32.
        Bytes file(40, 0);
        const char magic[] = "SOLVRPAK";
        std::copy(magic, magic + 8, file.begin());
        putU32(file, 8, version);
        std::vector<uint64_t> offsets;
        for (const Entry& e : entries) {
            offsets.push_back(file.size());
            file.insert(file.end(), e.data.begin(), e.data.end());
        }
        const uint64_t tableOffset = file.size();
        for (size_t i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            const size_t at = file.size();
            // Grows the file first, because the put functions write in place. Fixed fields not set
            // below stay zero.
            file.resize(at + 32 + e.name.size(), 0);
            putU64(file, at + 8, e.dataOffset.value_or(offsets[i]));
            putU64(file, at + 16, e.dataSize.value_or(e.data.size()));
            putU16(file, at + 28, static_cast<uint16_t>(e.name.size()));
            std::copy(e.name.begin(), e.name.end(), file.begin() + at + 32);
        }
        file.resize(file.size() + tablePadding, 0xAB);
        putU64(file, 16, entryCount.value_or(entries.size()));
        putU64(file, 24, tableOffset);
        // Measured after the padding, so the padding counts as part of the table.
        putU64(file, 32, file.size() - tableOffset);
        return file;
    }
};
