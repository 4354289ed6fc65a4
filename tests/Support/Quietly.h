#pragma once

#include <functional>

/// Runs `fn` with its standard output and standard error captured and thrown away (setup and teardown
/// chatter that no test reads). Uses GoogleTest's capture, so it cannot run inside another capture.
void quietly(const std::function<void()>& fn);
