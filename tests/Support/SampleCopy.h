#pragma once

#include <filesystem>
#include <string>
#include <system_error>

/// Copies the bundled sample to `to` (which must not exist) as a fresh clone has it, as `sample_tree.py` does:
/// Library keeps only the game modules the build puts there, and the editor's `.solvarin` state and `*.tmp` files
/// stay behind, so a test never reads the caches and bakes an example run on the checkout left. False when the
/// copy fails.
inline bool copySampleProject(const std::filesystem::path& sample, const std::filesystem::path& to)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(to, ec);
    for (auto it = fs::recursive_directory_iterator(sample, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::path relative = it->path().lexically_relative(sample);
        const std::string first = relative.begin()->string();
        const bool leftover = relative.filename().string().ends_with(".tmp") || first == ".solvarin"
            || (first == "Library" && relative != "Library" && std::next(relative.begin())->string() != "Modules");
        if (leftover) {
            if (it->is_directory())
                it.disable_recursion_pending();
            continue;
        }
        if (it->is_directory())
            fs::create_directories(to / relative, ec);
        else if (it->is_symlink())
            fs::copy_symlink(it->path(), to / relative, ec);
        else
            fs::copy_file(it->path(), to / relative, ec);
    }
    return !ec;
}
