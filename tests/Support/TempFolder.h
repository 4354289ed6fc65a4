#pragma once

#include <filesystem>
#include <string>

/// A fresh folder under the temporary directory, removed with its contents when the object goes. The path is
/// empty when the folder could not be made.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    /// The path of `relative` inside the folder.
    std::string operator/(const std::string& relative) const { return (m_path / relative).string(); }

private:
    std::filesystem::path m_path;
};

/// Writes `text` to `path`, making its folders first.
void writeFile(const std::string& path, const std::string& text);

/// The whole file, or "" when it cannot be read.
std::string readFile(const std::string& path);

/// Every entry beneath `folder` (links not followed) with its kind, size, bytes
/// and modification time, one line each in name order: equal snapshots show
/// that nothing in the folder was written, replaced or added.
std::string folderSnapshot(const std::filesystem::path& folder);
