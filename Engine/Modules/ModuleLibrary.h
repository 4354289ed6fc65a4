#pragma once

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

    /// The entry point of that name, or null.
    void* symbol(const char* name) const;
    void* handle() const { return m_handle; }
    const std::string& moduleId() const { return m_moduleId; }
    const std::string& path() const { return m_path; }
    /// Keeps the handle open for the rest of the process (a library whose code crashed).
    void leakOnRelease() { m_leak = true; }

private:
    void* m_handle;
    std::string m_moduleId;
    std::string m_path;
    bool m_leak = false;
};

} // namespace Solvarin
