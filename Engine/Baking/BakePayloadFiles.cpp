/*
 * Hashes, writes and reads the files of a bake. Writes go through WriteBinaryAtomically, which
 * makes the parent folders before handing the bytes to AtomicFile. Hashes of memory and of files
 * start from the same basis and end in the same 16-digit text. Failures come back as false or an
 * empty string.
 */
#include "Baking/BakePayloadFiles.h"

#include "Core/Files/AtomicFile.h"
#include "Core/Files/FileBytes.h"
#include "Core/Files/MakeFolders.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <span>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace Solvarin {

namespace fs = std::filesystem;

namespace {

constexpr size_t kReadBlock = 65536;

bool createParentFolders(const fs::path& path)
{
    const fs::path parent = path.parent_path();
    // A bare file name such as "a.bin" has no parent, so there is nothing to create.
    if (parent.empty())
        return true;
    std::error_code ec;
    fs::create_directories(parent, ec);
    // The error code decides, because create_directories also returns false when the folder
    // already exists.
    return !ec;
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) { }
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor twice, perhaps after the number had been reused.
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

std::string CreateBakeFolders(const fs::path& folder)
{
    return MakeFolders(folder);
}

std::string FormatPayloadHash(uint64_t hash)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(16, '0');
    // Fills from the right, lowest four bits first: 0x1F gives fourteen zeros and then "1f".
    for (int i = 15; i >= 0; --i) {
        text[static_cast<size_t>(i)] = kDigits[hash & 0xF];
        hash >>= 4;
    }
    return text;
}

std::string PayloadHash(const void* data, size_t byteCount)
{
    return FormatPayloadHash(PayloadHashUpdate(kPayloadHashBasis, data, byteCount));
}

std::string FilePayloadHash(const fs::path& path)
{
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        return {};
    const auto block = std::make_unique<unsigned char[]>(kReadBlock);
    uint64_t hash = kPayloadHashBasis;
    for (;;) {
        const ssize_t n = ::read(file.get(), block.get(), kReadBlock);
        // A signal interrupted the read before any data arrived, so it is retried with the hash
        // unchanged.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {};
        // End of file. An empty file therefore returns the formatted basis, while an empty string
        // means the open or a read failed.
        if (n == 0)
            return FormatPayloadHash(hash);
        hash = PayloadHashUpdate(hash, block.get(), static_cast<size_t>(n));
    }
}

bool WriteBinaryAtomically(const fs::path& path, const void* data, size_t byteCount)
{
    // Null data is accepted with a zero count, which writes an empty file.
    if (path.empty() || (!data && byteCount != 0) || !createParentFolders(path))
        return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    return AtomicFile::write(path, std::span<const uint8_t>(bytes, byteCount));
}

bool WriteTextAtomically(const fs::path& path, std::string_view text)
{
    return WriteBinaryAtomically(path, text.data(), text.size());
}

std::string ReadTextFile(const fs::path& path)
{
    std::vector<uint8_t> bytes;
    // An empty result can mean an empty file or a failed read; callers cannot tell which.
    if (ReadDiskFileBytes(path.string(), bytes, kMaxTextFileBytes) != FileReadStatus::Read)
        return {};
    return std::string(bytes.begin(), bytes.end());
}

bool IsPublishedExr(const fs::path& path)
{
    std::error_code ec;
    if (!fs::is_regular_file(path, ec) || ec)
        return false;
    const uintmax_t size = fs::file_size(path, ec);
    if (ec || size < 8)
        return false;
    // Only the magic of a file that may run to hundreds of megabytes.
    std::ifstream in(path, std::ios::binary);
    unsigned char magic[4] = {};
    if (!in.read(reinterpret_cast<char*>(magic), 4) || in.gcount() != 4)
        return false;
    // Only these four bytes are compared, so true does not show that the image is complete.
    return magic[0] == 0x76 && magic[1] == 0x2F && magic[2] == 0x31 && magic[3] == 0x01;
}

} // namespace Solvarin
