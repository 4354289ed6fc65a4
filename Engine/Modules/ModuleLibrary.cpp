/*
 * Owns a dynamic-loader handle: dlsym serves symbol lookups, and the destructor calls dlclose
 * unless the handle is null or marked to leak.
 */
#include "Modules/ModuleLibrary.h"

#include <dlfcn.h>

namespace Solvarin {

ModuleLibrary::ModuleLibrary(void* handle, std::string moduleId, std::string path)
    : m_handle(handle), m_moduleId(std::move(moduleId)), m_path(std::move(path))
{
}

ModuleLibrary::~ModuleLibrary()
{
    if (m_handle && !m_leak)
        dlclose(m_handle);
}

void* ModuleLibrary::symbol(const char* name) const { return m_handle ? dlsym(m_handle, name) : nullptr; }

} // namespace Solvarin
