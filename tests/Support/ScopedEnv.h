#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

/// Sets a `SOLVARIN_*` switch in the switches in force (the environment keeps what the process started
/// with), or any other name as an environment variable (the save folder's XDG_DATA_HOME and HOME). Null
/// unsets it.
void SetSwitch(const char* name, const char* value);

/// Sets or unsets a switch or an environment variable for one scope.
class ScopedEnv {
public:
    /// Sets `name` to `value`, or unsets it when `value` is null.
    ScopedEnv(const char* name, const char* value);
    /// Puts back what the variable held before.
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

/// Unsets several switches or environment variables for one scope; whatever they hold when it ends (a test
/// may set them meanwhile) is replaced by what they held before.
class ScopedUnsetEnv {
public:
    explicit ScopedUnsetEnv(std::initializer_list<const char*> names);
    ~ScopedUnsetEnv();
    ScopedUnsetEnv(const ScopedUnsetEnv&) = delete;
    ScopedUnsetEnv& operator=(const ScopedUnsetEnv&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};
