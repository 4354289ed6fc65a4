#pragma once

#include <functional>
#include <string>

/// The message of the exception `call` throws, or "" when it returns normally.
std::string errorOf(const std::function<void()>& call);
