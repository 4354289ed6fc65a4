/*
 * Makes and removes a test's own folder, and reads, writes and compares files. `folderSnapshot`
 * turns a tree into sorted text, using `readFile` for the contents, so two states can be compared
 * as strings.
 */
#include "Support/TempFolder.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

TempFolder::TempFolder()
{
    // `mkdtemp` replaces the six X characters in this buffer with a unique suffix, so the string
    // holds the real path afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "solvarin-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()))
        m_path = pattern;
}

TempFolder::~TempFolder()
{
    if (m_path.empty())
        return;
    // A test may have made the folder read-only to make writes fail; it must still be removable.
    std::error_code ec;
    // The error-code overloads report failure without throwing filesystem errors out of the
    // destructor.
    std::filesystem::permissions(m_path, std::filesystem::perms::all, ec);
    std::filesystem::remove_all(m_path, ec);
}

void writeFile(const std::string& path, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A stream that failed to open yields no characters, hence the empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string folderSnapshot(const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    std::vector<std::string> lines;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::path& path = it->path();
        std::string line = path.lexically_relative(folder).string();
        // Looks at a link itself, so a link to a file is listed as "other".
        const fs::file_status status = fs::symlink_status(path, ec);
        if (fs::is_regular_file(status)) {
            // The time reveals a rewrite that left the same bytes.
            const auto time = fs::last_write_time(path, ec).time_since_epoch().count();
            line += " file " + std::to_string(time) + " " + readFile(path.string());
        } else {
            line += fs::is_directory(status) ? " folder" : " other";
        }
        lines.push_back(std::move(line));
    }
    // Directory iteration has no specified order, so equal trees could otherwise give different
    // text.
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}
