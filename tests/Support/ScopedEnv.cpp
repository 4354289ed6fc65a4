/*
 * Sets and restores named values that live either in the engine's switch table or in the process
 * environment. `SetSwitch` tries the table first and falls back to the environment when the table
 * refuses the name; `currentValue` chooses the same way, so a saved value goes back where it came
 * from.
 */
#include "Support/ScopedEnv.h"

#include "Core/EnvironmentSwitches.h"

#include <cstdlib>

using Solvarin::EnvironmentSwitches;

namespace {

// setValue refuses a name that is no switch; writing back the value in force
// changes nothing for one that is.
bool isSwitch(const char* name)
{
    return EnvironmentSwitches::setValue(name, EnvironmentSwitches::valueOf(name));
}

std::optional<std::string> currentValue(const char* name)
{
    if (isSwitch(name))
        return EnvironmentSwitches::valueOf(name);
    if (const char* value = std::getenv(name))
        return std::string(value);
    // Unset stays distinct from an empty string, so `restore` unsets the name again.
    return std::nullopt;
}

void restore(const char* name, const std::optional<std::string>& value)
{
    SetSwitch(name, value ? value->c_str() : nullptr);
}

} // namespace

void SetSwitch(const char* name, const char* value)
{
    if (EnvironmentSwitches::setValue(
            name, value ? std::optional<std::string>(value) : std::optional<std::string>()))
        return;
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

ScopedEnv::ScopedEnv(const char* name, const char* value)
    : m_name(name)
    , m_old(currentValue(name))
{
    // The old value is already saved here, by the member initialisers. Only the name's pointer is
    // kept, so its text must outlive this object.
    SetSwitch(name, value);
}

ScopedEnv::~ScopedEnv()
{
    restore(m_name, m_old);
}

ScopedUnsetEnv::ScopedUnsetEnv(std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        m_saved.emplace_back(name, currentValue(name));
        SetSwitch(name, nullptr);
    }
}

ScopedUnsetEnv::~ScopedUnsetEnv()
{
    for (const auto& [name, value] : m_saved)
        restore(name.c_str(), value);
}
