#include "Support/ScopedEnv.h"

#include <cstdlib>

namespace {

std::optional<std::string> currentValue(const char* name)
{
    if (const char* value = std::getenv(name))
        return std::string(value);
    return std::nullopt;
}

void restore(const char* name, const std::optional<std::string>& value)
{
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

} // namespace

ScopedEnv::ScopedEnv(const char* name, const char* value)
    : m_name(name)
    , m_old(currentValue(name))
{
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

ScopedEnv::~ScopedEnv()
{
    restore(m_name, m_old);
}

ScopedUnsetEnv::ScopedUnsetEnv(std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        m_saved.emplace_back(name, currentValue(name));
        ::unsetenv(name);
    }
}

ScopedUnsetEnv::~ScopedUnsetEnv()
{
    for (const auto& [name, value] : m_saved)
        restore(name.c_str(), value);
}
