#pragma once

#include <atomic>
#include <memory>
#include <string>

namespace Solvarin {

/// One opened game-module library. Always held through shared references; the last one closes it.
class ModuleLibrary {
public:
    /// Takes ownership of a handle returned by the dynamic loader.
    ModuleLibrary(void* handle, std::string moduleId, std::string path);
    ~ModuleLibrary();
    ModuleLibrary(const ModuleLibrary&) = delete;
    ModuleLibrary& operator=(const ModuleLibrary&) = delete;

    /// Opens `path` with immediate binding and local symbols. When an earlier build of the same path is
    /// still loaded and the file on disk differs from it (device, inode, size or mtime), a private copy
    /// in a fresh 0700 folder is opened instead, so the new code runs. Throws `std::runtime_error` with
    /// the dynamic loader's text ("dlopen failed" when it gives none).
    static std::shared_ptr<ModuleLibrary> open(const std::string& path, const std::string& moduleId);

    /// The entry point of that name, or null.
    void* symbol(const char* name) const;
    void* handle() const { return m_handle; }
    const std::string& moduleId() const { return m_moduleId; }
    const std::string& path() const { return m_path; }
    /// The file actually opened: `path`, or the private copy of a rebuilt library.
    const std::string& openedPath() const { return m_openedPath.empty() ? m_path : m_openedPath; }
    /// Keeps the handle open for the rest of the process (a library whose code crashed).
    void leakOnRelease() { m_leak = true; }
    /// Its code raised a fatal signal, during load or in a callback: nothing calls into it again.
    bool crashed() const { return m_leak || crashSignal() != 0; }
    /// Module code of this library raised `signal`: it is never called again and never closed. The first
    /// signal is kept. Any thread.
    void markCrashed(int signal);
    /// The signal its code raised, 0 while it has not crashed. Any thread.
    int crashSignal() const { return m_crashSignal.load(std::memory_order_acquire); }

private:
    void* m_handle;
    std::string m_moduleId;
    std::string m_path;
    std::string m_openedPath;
    bool m_leak = false;
    std::atomic<int> m_crashSignal {0};
};

} // namespace Solvarin
