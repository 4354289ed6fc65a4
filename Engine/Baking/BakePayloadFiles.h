#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace Solvarin {

// The small file functions every offline-bake path shares. The baker trusts a
// payload only when its FNV-1a 64 digest matches the one its job or contract
// names, and a result is reused only when its EXR was published. None of them
// keeps state, prints or throws; failures show in the result only.

/// FNV-1a 64 offset basis and prime.
inline constexpr uint64_t kPayloadHashBasis = 0xcbf29ce484222325ull;
inline constexpr uint64_t kPayloadHashPrime = 0x100000001b3ull;

/// Folds `byteCount` bytes into a running FNV-1a 64 digest.
inline uint64_t PayloadHashUpdate(uint64_t hash, const void* data, size_t byteCount)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < byteCount; ++i) {
        hash ^= bytes[i];
        hash *= kPayloadHashPrime;
    }
    return hash;
}

/// A digest as exactly 16 lower-case hexadecimal digits.
std::string FormatPayloadHash(uint64_t hash);

/// FNV-1a 64 of the bytes as 16 lower-case hexadecimal digits; nothing gives
/// "cbf29ce484222325".
std::string PayloadHash(const void* data, size_t byteCount);

/// The same digest over a file's bytes, read in 64 KiB blocks; empty when the
/// file cannot be opened or a read fails before its end (a folder, say).
std::string FilePayloadHash(const std::filesystem::path& path);

/// Creates `folder` and its missing parents, one at a time: empty when it is a folder at the end, else the
/// first folder that could not be made and the system's reason ("<path>: Permission denied").
std::string CreateBakeFolders(const std::filesystem::path& folder);

/// Creates the missing parent folders, then publishes exactly `byteCount`
/// bytes at `path` through `AtomicFile::write`: the previous file stays whole
/// until the rename replaces it, and a failed write, flush, close or rename
/// removes the temporary file. False on any failure.
bool WriteBinaryAtomically(const std::filesystem::path& path, const void* data, size_t byteCount);

/// Publishes the bytes of `values` through `WriteBinaryAtomically` and sets `hash` to their `PayloadHash`
/// (set even when the write fails).
template<typename T>
bool WritePayloadArray(const std::filesystem::path& path, const std::vector<T>& values, std::string& hash)
{
    const size_t bytes = values.size() * sizeof(T);
    hash = PayloadHash(values.data(), bytes);
    return WriteBinaryAtomically(path, values.data(), bytes);
}

/// The same for the bytes of a text, with no newline added.
bool WriteTextAtomically(const std::filesystem::path& path, std::string_view text);

/// Larger than any bake job's text; `ReadTextFile` refuses a larger file before it allocates.
inline constexpr uint64_t kMaxTextFileBytes = uint64_t(64) << 20;

/// The whole file, or an empty string when it cannot be opened or read, is empty or holds more than
/// `kMaxTextFileBytes`.
std::string ReadTextFile(const std::filesystem::path& path);

/// True for a regular file of at least 8 bytes that starts with the OpenEXR
/// magic 76 2F 31 01; the rest is not examined.
bool IsPublishedExr(const std::filesystem::path& path);

} // namespace Solvarin
