/*
 * Turns a source string into bytes, from disk or else the content pak, and refuses a source that
 * does not resolve inside one of `m_roots`. `resolve` decides which path may be read, and
 * `readBytes` goes through it before touching a file, so `readText` and `open` keep to the same
 * rule. `open` stores the whole file in `m_files` under a handle; the other handle calls work on
 * that copy, not on the disk.
 */
#include "UI/Document/DocumentFileInterface.h"

#include "Core/Files/ConfinedPath.h"
#include "Core/Files/FileBytes.h"
#include "UI/Document/UrlDecode.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace Solvarin {

namespace fs = std::filesystem;

namespace {

// `path` inside `root`, resolved there; empty when it lies elsewhere.
std::string insideRoot(const std::string& root, const fs::path& path)
{
    // Path operations can throw, for instance when text cannot be converted; that counts as lying
    // outside the root.
    try {
        if (!path.has_root_directory())
            return ResolveInsideFolder(root, path.string());
        // Compares normalised spellings: with root `/data/ui`, `/data/ui/css/../a.txt` becomes
        // `a.txt`, while `/data/x.txt` becomes `../x.txt` and is turned down. An empty result
        // means that no relative path exists, as between two drives.
        const fs::path relative = path.lexically_normal().lexically_relative(fs::path(root).lexically_normal());
        if (relative.empty() || *relative.begin() == "..")
            return {};
        return ResolveInsideFolder(root, relative.string());
    } catch (...) {
        return {};
    }
}

} // namespace

Result<std::string> DocumentFileInterface::resolve(std::string_view source) const
{
    // Decoding comes first, so the checks below see the characters that will form the path:
    // `%2e%2e` is tested as `..`.
    std::string decoded = UrlDecode(source);
    if (decoded.rfind(FileScheme, 0) == 0)
        decoded.erase(0, FileScheme.size());
    if (decoded.empty())
        return Result<std::string>::failure("empty file path");
    if (decoded.find('\0') != std::string::npos)
        return Result<std::string>::failure("file path holds a NUL byte");
    const fs::path path(decoded);
    if (!path.has_root_directory()) {
        std::string inside = m_roots.empty() ? std::string() : insideRoot(m_roots.front(), path);
        if (inside.empty())
            return Result<std::string>::failure("file path leaves the allowed folders: " + decoded);
        return inside;
    }
    for (const std::string& root : m_roots)
        if (std::string inside = insideRoot(root, path); !inside.empty())
            return inside;
    return Result<std::string>::failure("file path outside the allowed folders: " + decoded);
}

Result<std::vector<uint8_t>> DocumentFileInterface::readBytes(std::string_view source) const
{
    using Out = Result<std::vector<uint8_t>>;
    const auto path = resolve(source);
    if (!path)
        return Out::failure(path.error());
    std::vector<uint8_t> bytes;
    switch (ReadDiskFileBytes(*path, bytes, MaxFileBytes)) {
    case FileReadStatus::Read:
        return bytes;
    // An empty file is a success with no bytes, so `open` gives it a real handle of length 0.
    case FileReadStatus::Empty:
        return std::vector<uint8_t>();
    case FileReadStatus::TooLarge:
        return Out::failure(*path + ": file over " + std::to_string(MaxFileBytes) + " bytes");
    case FileReadStatus::NotRegular:
        return Out::failure(*path + ": not a regular file");
    case FileReadStatus::Failed:
        return Out::failure(*path + ": file could not be read");
    // Only this status goes on to the pak; a disk file that is too large, not regular or
    // unreadable ends with its own message.
    case FileReadStatus::NotOpened:
        break;
    }
    // Not on disk: the content pak may hold it, within the same limit.
    if (ReadFileBytes(*path, bytes, MaxFileBytes))
        return bytes;
    return Out::failure(*path + ": no such file");
}

Result<std::string> DocumentFileInterface::readText(std::string_view source) const
{
    auto bytes = readBytes(source);
    if (!bytes)
        return Result<std::string>::failure(bytes.error());
    return std::string(bytes->begin(), bytes->end());
}

DocumentFileInterface::Handle DocumentFileInterface::open(std::string_view source)
{
    auto bytes = readBytes(source);
    if (!bytes)
        return 0;
    const Handle handle = m_nextHandle++;
    m_files[handle].bytes = std::move(*bytes);
    return handle;
}

void DocumentFileInterface::close(Handle file)
{
    m_files.erase(file);
}

size_t DocumentFileInterface::read(void* buffer, size_t size, Handle file)
{
    const auto found = m_files.find(file);
    if (!buffer || found == m_files.end())
        return 0;
    File& f = found->second;
    // `read` and `seek` keep the position at or below the length, so the subtraction cannot wrap.
    // With 10 bytes and position 8, asking for 5 copies 2, and the next call copies 0.
    const size_t count = std::min(size, f.bytes.size() - f.position);
    if (count > 0)
        std::memcpy(buffer, f.bytes.data() + f.position, count);
    f.position += count;
    return count;
}

bool DocumentFileInterface::seek(Handle file, int64_t offset, int origin)
{
    const auto found = m_files.find(file);
    if (found == m_files.end() || origin < 0 || origin > 2)
        return false;
    File& f = found->second;
    const int64_t base = origin == 0 ? 0 : origin == 1 ? int64_t(f.position) : int64_t(f.bytes.size());
    // Both stay within 16 MiB, so the sum cannot overflow for any sane offset; guard it anyway.
    if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0 || base + offset > int64_t(f.bytes.size()))
        return false;
    // With 100 bytes, origin 2 and offset -10 lead to 90; offset 0 leads to 100, which is allowed
    // and makes the next `read` return 0.
    f.position = size_t(base + offset);
    return true;
}

size_t DocumentFileInterface::tell(Handle file) const
{
    const auto found = m_files.find(file);
    return found == m_files.end() ? 0 : found->second.position;
}

size_t DocumentFileInterface::length(Handle file) const
{
    const auto found = m_files.find(file);
    return found == m_files.end() ? 0 : found->second.bytes.size();
}

} // namespace Solvarin
