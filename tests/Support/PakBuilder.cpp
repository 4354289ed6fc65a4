/*
 * Turns a list of named entries into the bytes of a pak: a 40-byte header, the data back to back,
 * then the table. The header's count, table offset and table size are filled in last, once the
 * table is laid out. An optional field that holds a value replaces the computed one, which leaves
 * the layout itself unchanged.
 */
#include "Support/PakBuilder.h"

#include <algorithm>

Bytes bytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

void putU16(Bytes& b, size_t at, uint16_t v)
{
    for (int i = 0; i < 2; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void putU32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void putU64(Bytes& b, size_t at, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

PakBuilder& PakBuilder::add(std::string name, const std::string& data)
{
    entries.push_back({std::move(name), bytesOf(data), {}, {}});
    return *this;
}

Bytes PakBuilder::build() const
{
    Bytes file(40, 0);
    const char magic[] = "SOLVRPAK";
    // Copies eight characters, so the literal's terminating zero stays out of the header.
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
        // Each record is 32 bytes plus the unterminated name, so a 5-byte name takes 37; bytes not
        // stored below stay zero.
        file.resize(at + 32 + e.name.size(), 0);
        putU64(file, at + 8, e.dataOffset.value_or(offsets[i]));
        putU64(file, at + 16, e.dataSize.value_or(e.data.size()));
        putU16(file, at + 28, static_cast<uint16_t>(e.name.size()));
        std::copy(e.name.begin(), e.name.end(), file.begin() + at + 32);
    }
    file.resize(file.size() + tablePadding, 0xAB);
    putU64(file, 16, entryCount.value_or(entries.size()));
    putU64(file, 24, tableOffset);
    // Measured after the padding, so the table size includes it.
    putU64(file, 32, file.size() - tableOffset);
    return file;
}
