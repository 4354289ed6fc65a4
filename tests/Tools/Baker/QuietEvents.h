#pragma once

// Keeps the bake's event lines out of the test output, and hands them back to a test that reads them.

#include "Baker/Events.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

/// Sends bake events to a temporary file while it lives.
struct QuietEvents {
    std::FILE* file = std::tmpfile();
    QuietEvents() { Solvarin::Baker::set_event_stream(file); }
    ~QuietEvents()
    {
        Solvarin::Baker::set_event_stream(nullptr);
        std::fclose(file);
    }
    /// The event lines written so far.
    std::vector<std::string> lines()
    {
        std::fflush(file);
        std::rewind(file);
        std::string text;
        char buffer[4096];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, file))
            text.append(buffer, n);
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
    /// The events written so far, one parsed line each.
    std::vector<nlohmann::json> events()
    {
        std::vector<nlohmann::json> out;
        for (const std::string& line : lines())
            out.push_back(nlohmann::json::parse(line));
        return out;
    }
};
