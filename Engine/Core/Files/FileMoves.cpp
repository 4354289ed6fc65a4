/*
 * Moves and copies files without overwriting, leaving the test for an existing target to the
 * system call that creates the name, so there is no gap between check and move. A copy is built
 * under a random hidden name and then goes through the same move. The content comparison stands
 * apart from both.
 */
#include "Core/Files/FileMoves.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <system_error>
#include <unistd.h>

namespace Solvarin::FileMoves {

namespace fs = std::filesystem;

bool moveNoReplace(const fs::path& from, const fs::path& to, std::string& error)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    const int code = errno;
    if (code != EINVAL && code != ENOSYS) {
        error = std::strerror(code);
        return false;
    }
    // A file system without RENAME_NOREPLACE: a hard link fails on an existing target just the same.
    std::error_code ec;
    // Folders cannot be hard-linked, so they are refused with the rename's error. symlink_status
    // does not follow links, so a link to a folder is not taken for one.
    if (fs::is_directory(fs::symlink_status(from, ec))) {
        error = std::strerror(code);
        return false;
    }
    if (::link(from.c_str(), to.c_str()) != 0) {
        error = std::strerror(errno);
        return false;
    }
    // Both names exist between link and unlink. If the old one cannot be removed, the new one is
    // taken back, so that a failed move does not leave two.
    if (::unlink(from.c_str()) != 0) {
        error = std::strerror(errno);
        ::unlink(to.c_str());
        return false;
    }
    return true;
}

bool copyNoReplace(const fs::path& from, const fs::path& to, std::string& error)
{
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(from, ec);
    if (ec || !fs::exists(status)) {
        error = ec ? ec.message() : std::strerror(ENOENT);
        return false;
    }
    std::random_device random;
    // The temporary sits in the target's folder because a rename cannot cross file systems, while
    // the copy before it can.
    const fs::path temporary
        = to.parent_path() / ("." + to.filename().string() + ".copy-" + std::to_string(random()));
    if (fs::is_directory(status))
        fs::copy(from, temporary, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    else
        fs::copy(from, temporary, fs::copy_options::copy_symlinks, ec);
    if (!ec && moveNoReplace(temporary, to, error))
        return true;
    if (ec)
        error = ec.message();
    std::error_code ignored;
    fs::remove_all(temporary, ignored);
    return false;
}

bool sameContents(const fs::path& a, const fs::path& b)
{
    std::error_code ec;
    if (!fs::is_regular_file(a, ec) || !fs::is_regular_file(b, ec) || fs::file_size(a, ec) != fs::file_size(b, ec)
        || ec)
        return false;
    // Compared block by block: the files may be large, and a difference ends the read early.
    std::ifstream first(a, std::ios::binary), second(b, std::ios::binary);
    if (!first || !second)
        return false;
    char bufferA[65536], bufferB[65536];
    // A short block sets eof and ends the loop: 100000 equal bytes take a read of 65536 and one of
    // 34464. Just gcount bytes are compared, as the rest of the buffer is stale.
    while (first && second) {
        first.read(bufferA, sizeof bufferA);
        second.read(bufferB, sizeof bufferB);
        if (first.gcount() != second.gcount()
            || std::memcmp(bufferA, bufferB, static_cast<size_t>(first.gcount())) != 0)
            return false;
    }
    return first.eof() && second.eof();
}

} // namespace Solvarin::FileMoves
