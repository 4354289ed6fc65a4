/*
 * Checks whether a project can be written into a folder, returning the reason against it as text,
 * or an empty string when there is none. What the folder already holds is judged first, then write
 * access; nothing on disk is changed.
 */
#include "SampleWriters.h"

#include "Core/Files/FileBytes.h"
#include "Core/Json/JsonDocument.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace SampleKit {

using namespace Solvarin;

std::string refusal(
    const fs::path& folder, const std::string& projectName, const std::vector<fs::path>& subfolders)
{
    std::error_code ec;
    const fs::file_status status = fs::status(folder, ec);
    if (fs::exists(status)) {
        if (!fs::is_directory(status))
            return "it is not a folder";
        const fs::path projectFile = folder / "Project.sproj";
        // The link itself is tested, so a dangling Project.sproj counts as present and is reported
        // as unreadable.
        if (fs::exists(fs::symlink_status(projectFile, ec))) {
            std::vector<uint8_t> bytes;
            nlohmann::json document;
            // On any other read status the document stays null and fails the is_object test below.
            if (ReadDiskFileBytes(projectFile.string(), bytes, 1 << 20) == FileReadStatus::Read)
                document = JsonDocument::parseOrDiscarded(bytes);
            if (!document.is_object() || !document.contains("name") || !document["name"].is_string())
                return "its Project.sproj is not a readable project file";
            const std::string name = document["name"];
            if (name != projectName)
                return "it holds the project \"" + name + "\", not " + projectName;
        } else if (!fs::is_empty(folder, ec)) {
            return "it holds files but no project";
        }
    }
    // The folder itself, or the nearest folder above it that exists, and the folders below it that the
    // sample's files go into.
    fs::path existing = fs::absolute(folder, ec);
    // With only /a existing, /a/b/c climbs to /a; the root is its own parent, which ends the loop.
    while (!fs::exists(fs::status(existing, ec)) && existing.parent_path() != existing)
        existing = existing.parent_path();
    std::vector<fs::path> writable {existing};
    for (const fs::path& sub : subfolders)
        if (fs::is_directory(folder / sub, ec))
            writable.push_back(folder / sub);
    for (const fs::path& at : writable) {
        // The climb can stop at a regular file, under which no folder can be created.
        if (!fs::is_directory(fs::status(at, ec)))
            return at.string() + " is not a folder";
        // Creating entries in a directory needs both write and search permission.
        if (access(at.c_str(), W_OK | X_OK) != 0)
            return at.string() + " is not writable (" + std::strerror(errno) + ")";
    }
    return {};
}

} // namespace SampleKit
