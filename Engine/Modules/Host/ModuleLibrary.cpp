/*
 * Maps a game module's shared library through the dynamic loader and unmaps it when the last owner
 * lets go, unless its code crashed. `open` stats the file first; if the loader still has that path
 * mapped and the file no longer matches the stamp kept for it, a copy under a new name is mapped
 * instead. The stamps are process-wide state behind one mutex.
 */
#include "Modules/Host/ModuleLibrary.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>

namespace Solvarin {
namespace {

namespace fs = std::filesystem;

struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec mtime {};

    bool operator==(const FileStamp& o) const
    {
        return device == o.device && inode == o.inode && size == o.size && mtime.tv_sec == o.mtime.tv_sec
            && mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

bool stampOf(const std::string& path, FileStamp& out)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return false;
    out = {info.st_dev, info.st_ino, info.st_size, info.st_mtim};
    return true;
}

// What each path looked like when the dynamic loader last mapped it by that name.
std::mutex s_stampsMutex;
std::map<std::string, FileStamp>& loadedStamps()
{
    // Allocated once and not deleted, so the map can still be used while other statics are being
    // destroyed.
    static auto* stamps = new std::map<std::string, FileStamp>();
    return *stamps;
}

// The loader hands back the mapped library for a known name, even when the file was rebuilt since.
bool staleMapping(const std::string& path, const FileStamp& now)
{
    void* existing = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (!existing)
        return false;
    // A successful `RTLD_NOLOAD` probe adds a reference to the library; without this close it
    // would stay mapped for good.
    dlclose(existing);
    std::lock_guard lock(s_stampsMutex);
    const auto it = loadedStamps().find(path);
    // A mapped path without a stamp counts as current, so `open` reuses that mapping.
    return it != loadedStamps().end() && !(it->second == now);
}

// A copy of the library in a fresh owner-only folder; removed once mapped.
std::string privateCopy(const std::string& path)
{
    std::string folder = (fs::temp_directory_path() / "solvarin-module-XXXXXX").string();
    if (!::mkdtemp(folder.data()))
        throw std::runtime_error("Cannot copy rebuilt module library: " + path);
    const fs::path copy = fs::path(folder) / fs::path(path).filename();
    std::error_code ec;
    fs::copy_file(path, copy, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        fs::remove_all(folder, ec);
        throw std::runtime_error("Cannot copy rebuilt module library: " + path);
    }
    return copy.string();
}

} // namespace

ModuleLibrary::ModuleLibrary(void* handle, std::string moduleId, std::string path)
    : m_handle(handle), m_moduleId(std::move(moduleId)), m_path(std::move(path))
{
}

ModuleLibrary::~ModuleLibrary()
{
    if (m_handle && !m_leak && crashSignal() == 0)
        dlclose(m_handle);
}

std::shared_ptr<ModuleLibrary> ModuleLibrary::open(const std::string& path, const std::string& moduleId)
{
    FileStamp stamp;
    const bool stamped = stampOf(path, stamp);
    std::string opened = path;
    if (stamped && staleMapping(path, stamp))
        opened = privateCopy(path);

    dlerror();
    void* handle = dlopen(opened.c_str(), RTLD_NOW | RTLD_LOCAL);
    // The mapping outlives the unlinked file, and the folder goes away even when `dlopen` failed.
    if (opened != path) {
        std::error_code ec;
        fs::remove_all(fs::path(opened).parent_path(), ec);
    }
    if (!handle) {
        const char* text = dlerror();
        throw std::runtime_error(text && *text ? text : "dlopen failed");
    }
    // A private copy leaves the stamp alone: it still describes the build mapped under `path`,
    // which is what the next `open` must compare against.
    if (opened == path && stamped) {
        std::lock_guard lock(s_stampsMutex);
        loadedStamps()[path] = stamp;
    }
    auto library = std::make_shared<ModuleLibrary>(handle, moduleId, path);
    if (opened != path)
        library->m_openedPath = opened;
    return library;
}

void ModuleLibrary::markCrashed(int signal)
{
    int expected = 0;
    // Signal 0 is stored as -1, because 0 means "not crashed". The exchange succeeds only from 0,
    // so a second signal changes nothing.
    m_crashSignal.compare_exchange_strong(expected, signal != 0 ? signal : -1, std::memory_order_acq_rel);
}

void* ModuleLibrary::symbol(const char* name) const { return m_handle ? dlsym(m_handle, name) : nullptr; }

} // namespace Solvarin
