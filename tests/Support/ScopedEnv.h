#pragma once

#include "Core/EnvironmentSwitches.h"

#include <cstdlib>
#include <optional>
#include <string>

// Sets a switch for the engine: in the switches in force and, for code that
// still reads the process environment itself (the serialization wing, the
// save folder's XDG_DATA_HOME and HOME), in the environment too, which thus
// always mirrors the switches. Null unsets it.
inline void SetSwitch(const char* name, const char* value)
{
    Solvarin::EnvironmentSwitches::setValue(
        name, value ? std::optional<std::string>(value) : std::optional<std::string>());
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

// Sets or unsets a switch or an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value)
        : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        SetSwitch(name, value);
    }
    ~ScopedEnv() { SetSwitch(m_name, m_old ? m_old->c_str() : nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};
