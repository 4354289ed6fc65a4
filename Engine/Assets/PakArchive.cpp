#include "Assets/PakArchive.h"

#include "Core/Files/FileBytes.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace Solvarin {
namespace {

constexpr char kPakMagic[8] = {'S', 'O', 'L', 'V', 'R', 'P', 'A', 'K'};
constexpr uint32_t kPakVersion = 1;
constexpr uint64_t kHeaderSize = 40;
constexpr uint64_t kEntryFixedSize = 32;
constexpr const char* kPakFileName = "Content.spak";
constexpr const char* kGameDataFolder = "GameData";
constexpr const char* kProbeName = "__spak_probe__";

struct PathLookup {
    std::string pakPath;
    std::string gameDataDir;
    std::string entryName;
};

struct MappedPak {
    int fd = -1;
    uint64_t size = 0;
    const uint8_t* base = nullptr;
    std::unordered_map<std::string, std::pair<uint64_t, uint64_t>> entries;

    MappedPak() = default;
    MappedPak(const MappedPak&) = delete;
    MappedPak& operator=(const MappedPak&) = delete;
    ~MappedPak()
    {
        if (base && size)
            ::munmap(const_cast<uint8_t*>(base), size);
        if (fd != -1)
            ::close(fd);
    }
};

// Process-wide: built before main, torn down at exit.
std::mutex s_CacheMutex;
std::unordered_map<std::string, std::shared_ptr<MappedPak>> s_Cache;

uint16_t readU16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t readU32(const uint8_t* p)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

uint64_t readU64(const uint8_t* p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

bool isFileSystemRoot(const fs::path& dir)
{
    return dir.has_root_directory() && !dir.has_relative_path();
}

bool ResolveLookup(const fs::path& path, PathLookup& out)
{
    const fs::path normal = path.lexically_normal();
    fs::path dir = normal.parent_path();
    while (true) {
        if (dir.empty() || isFileSystemRoot(dir))
            return false;
        if (dir.filename() == kGameDataFolder)
            break;
        dir = dir.parent_path();
    }

    std::error_code ec;
    const fs::path relative = fs::relative(normal, dir, ec);
    // "." would be the GameData folder itself, which is not an entry.
    if (ec || relative.empty() || relative == ".")
        return false;

    out.gameDataDir = dir.string();
    out.pakPath = (dir / kPakFileName).string();
    out.entryName = relative.generic_string();
    return true;
}

// Reads and checks the whole table; false leaves the caller to release what
// was opened.
bool loadPak(const std::string& pakPath, MappedPak& pak)
{
    pak.fd = ::open(pakPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (pak.fd == -1)
        return false;
    struct stat st { };
    if (::fstat(pak.fd, &st) != 0 || st.st_size < static_cast<off_t>(kHeaderSize))
        return false;
    const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
    void* mapping = ::mmap(nullptr, fileSize, PROT_READ, MAP_PRIVATE, pak.fd, 0);
    if (mapping == MAP_FAILED)
        return false;
    pak.base = static_cast<const uint8_t*>(mapping);
    pak.size = fileSize;

    const uint8_t* header = pak.base;
    if (std::memcmp(header, kPakMagic, sizeof(kPakMagic)) != 0 || readU32(header + 8) != kPakVersion)
        return false;
    const uint64_t entryCount = readU64(header + 16);
    const uint64_t tableOffset = readU64(header + 24);
    const uint64_t tableSize = readU64(header + 32);
    if (tableOffset > fileSize || tableSize > fileSize - tableOffset)
        return false;

    // Every entry takes at least its fixed part, so a corrupt count cannot ask
    // for more buckets than the table could describe.
    pak.entries.max_load_factor(1.0f);
    pak.entries.reserve(static_cast<size_t>(std::min(entryCount, tableSize / kEntryFixedSize)));

    const uint8_t* table = pak.base + tableOffset;
    uint64_t pos = 0;
    for (uint64_t i = 0; i < entryCount; ++i) {
        if (tableSize - pos < kEntryFixedSize)
            return false;
        const uint8_t* entry = table + pos;
        const uint64_t dataOffset = readU64(entry + 8);
        const uint64_t dataSize = readU64(entry + 16);
        const uint64_t nameLength = readU16(entry + 28);
        if (tableSize - pos - kEntryFixedSize < nameLength)
            return false;
        if (dataOffset > fileSize || dataSize > fileSize - dataOffset)
            return false;
        std::string name(reinterpret_cast<const char*>(entry + kEntryFixedSize), nameLength);
        std::replace(name.begin(), name.end(), '\\', '/');
        pak.entries.try_emplace(std::move(name), dataOffset, dataSize);
        pos += kEntryFixedSize + nameLength;
    }
    return true;
}

// Caller holds s_CacheMutex.
std::shared_ptr<MappedPak> GetArchive(const std::string& pakPath)
{
    const std::string key = fs::path(pakPath).lexically_normal().string();
    if (auto it = s_Cache.find(key); it != s_Cache.end())
        return it->second;

    std::error_code ec;
    const fs::file_status status = fs::status(pakPath, ec);
    if (ec || !fs::exists(status)) {
        s_Cache.emplace(key, nullptr);
        return nullptr;
    }

    auto pak = std::make_shared<MappedPak>();
    if (!loadPak(pakPath, *pak))
        pak.reset();
    s_Cache.emplace(key, pak);
    return pak;
}

// The one rule for entry names that reading and listing share: a name is
// served only when a path on disk can resolve to exactly it. Resolution
// normalises the path and stops at the innermost GameData folder, so an empty
// name, an absolute one, empty, "." or ".." elements, a NUL byte, or a folder
// named GameData inside the name can never be asked for; listing such a name
// would offer a path that reads nothing, or lead outside the GameData folder.
bool servableEntryName(std::string_view name)
{
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos)
        return false;
    size_t start = 0;
    for (;;) {
        const size_t slash = name.find('/', start);
        const std::string_view element
            = name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (element.empty() || element == "." || element == "..")
            return false;
        if (slash == std::string_view::npos)
            return true;
        if (element == kGameDataFolder)
            return false;
        start = slash + 1;
    }
}

// The entry `name` of `pak`, or null; caller holds s_CacheMutex.
const std::pair<uint64_t, uint64_t>* findEntry(const MappedPak& pak, const std::string& name)
{
    if (!servableEntryName(name))
        return nullptr;
    const auto it = pak.entries.find(name);
    return it == pak.entries.end() ? nullptr : &it->second;
}

} // namespace

bool PakArchive::readFile(const fs::path& path, std::vector<uint8_t>& out)
{
    try {
        PathLookup lookup;
        if (!ResolveLookup(path, lookup))
            return false;
        std::lock_guard lock(s_CacheMutex);
        const std::shared_ptr<MappedPak> pak = GetArchive(lookup.pakPath);
        if (!pak)
            return false;
        const auto* range = findEntry(*pak, lookup.entryName);
        if (!range)
            return false;
        const uint8_t* data = pak->base + range->first;
        out.assign(data, data + range->second);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool PakArchive::contains(const fs::path& path)
{
    try {
        PathLookup lookup;
        if (!ResolveLookup(path, lookup))
            return false;
        std::lock_guard lock(s_CacheMutex);
        const std::shared_ptr<MappedPak> pak = GetArchive(lookup.pakPath);
        return pak && findEntry(*pak, lookup.entryName) != nullptr;
    } catch (const std::exception&) {
        return false;
    }
}

std::vector<std::string> PakArchive::listFiles(const fs::path& directory, const std::string& suffix)
{
    try {
        PathLookup lookup;
        if (!ResolveLookup(directory / kProbeName, lookup))
            return {};
        std::string prefix = fs::path(lookup.entryName).parent_path().generic_string();
        if (!prefix.empty() && prefix.back() != '/')
            prefix += '/';

        std::lock_guard lock(s_CacheMutex);
        const std::shared_ptr<MappedPak> pak = GetArchive(lookup.pakPath);
        if (!pak)
            return {};
        std::vector<std::string> names;
        for (const auto& [name, range] : pak->entries) {
            if (!prefix.empty() && !name.starts_with(prefix))
                continue;
            if (!suffix.empty() && !name.ends_with(suffix))
                continue;
            if (!servableEntryName(name))
                continue;
            names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        const fs::path gameDataDir(lookup.gameDataDir);
        for (std::string& name : names)
            name = (gameDataDir / name).string();
        return names;
    } catch (const std::exception&) {
        return {};
    }
}

void PakArchive::reset()
{
    std::lock_guard lock(s_CacheMutex);
    s_Cache.clear();
}

namespace {

bool readFromPak(const std::string& path, std::vector<uint8_t>& bytes)
{
    return PakArchive::readFile(path, bytes);
}

// Whole-file reads of paths that are not on disk fall back to the content pak
// from the moment the runtime is loaded.
[[maybe_unused]] const bool s_PakFallbackInstalled = (SetFileBytesFallback(&readFromPak), true);

} // namespace

} // namespace Solvarin
