/*
 * Gives tests a scratch folder that lives as long as its TempFolder object, with helpers that
 * write and read whole files by path.
 */
#pragma once

#include "Core/FileBytes.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// A fresh folder under the temporary directory, removed with its contents.
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "solvarin-test-XXXXXX").string();
        // mkdtemp creates the folder and replaces the X's in place, so the pattern must be a
        // writable string.
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~TempFolder()
    {
        std::error_code ec;
        // Access is restored first in case a test took it away; the error_code forms keep the
        // destructor from throwing.
        std::filesystem::permissions(m_path, std::filesystem::perms::all, ec);
        std::filesystem::remove_all(m_path, ec);
    }
    // A copy would delete the same folder a second time.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::string operator/(const std::string& relative) const { return (m_path / relative).string(); }

private:
    std::filesystem::path m_path;
};

inline void writeFile(const std::string& path, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string readFile(const std::string& path)
{
    std::vector<uint8_t> bytes;
    Solvarin::ReadDiskFileBytes(path, bytes);
    return std::string(bytes.begin(), bytes.end());
}
