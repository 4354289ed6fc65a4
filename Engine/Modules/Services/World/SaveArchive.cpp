/*
 * Keeps each save slot as one compressed, checksummed file and keeps the previous good save as a
 * backup beside it. Writing validates the document, serialises and compresses it, and publishes it
 * through a temporary file; reading decodes the main file and falls back to the backup. Listing
 * goes through the same reading path for each slot name it finds, so it shows just what can be
 * loaded. The payload has no field tags, so the order of writes in buildPayload and of reads in
 * decode must stay identical. The same validation runs before writing and after decoding, and no
 * state is kept between calls.
 */
#include "Modules/Services/World/SaveArchive.h"

#include "Core/Files/AtomicFile.h"

#include "Modules/Services/World/ProjectSaveState.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace fs = std::filesystem;

namespace Solvarin::SaveArchive {
namespace {

constexpr char kMagic[8] = {'S', 'V', 'S', 'A', 'V', 'E', '1', '\0'};
constexpr uint32_t kFormatVersion = 1;
// Layout: magic at 0, format version at 8, payload length at 12, compressed length at 16, CRC at
// 20, and the zlib stream from 24 on. Numbers are little-endian.
constexpr size_t kHeaderSize = 24;
constexpr uint32_t kStructSize = 1128;
constexpr uint32_t kMetadataVersion = 1;

// The length limits serve both directions: Reader applies them before copying and validate applies
// them to a whole document.
constexpr size_t kMaxIdentity = 160;
constexpr size_t kMaxSlot = 64;
constexpr size_t kMaxLabel = 255;
constexpr size_t kMaxScenePath = 511;
constexpr size_t kMaxSceneName = 255;
constexpr size_t kMaxSceneState = ProjectSaveState::kMaxTextBytes;
constexpr size_t kMaxSections = 64;
constexpr size_t kMaxSectionName = 160;
constexpr size_t kMaxSectionBytes = 1u << 20;
// Tighter than the count and size limits together: 64 sections of 1 MiB would be 64 MiB, but eight
// full ones already reach this total.
constexpr size_t kMaxSectionTotal = 8u << 20;
constexpr uint64_t kMaxFileSize = 32u << 20;
// Scene state (16 MiB) and sections (8 MiB) plus names and metadata stay below this, so a document
// that passes validate also fits when read back. Raising either of those limits means checking
// this one and kMaxFileSize again.
constexpr uint64_t kMaxPayload = 32u << 20;
constexpr uint64_t kMaxScanBytes = 64u << 20;
constexpr size_t kMaxScanSlots = 256;

[[noreturn]] void fail(const char* message)
{
    throw std::runtime_error(message);
}

// Stops at the end of the array when there is no NUL, so an unterminated field is not read past
// its end.
template<size_t N> std::string fieldText(const char (&field)[N])
{
    return std::string(field, ::strnlen(field, N));
}

// Clears the whole field first and copies at most N - 1 characters, so the text is always
// terminated and no old bytes remain behind it.
template<size_t N> void setField(char (&field)[N], const std::string& text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// Lowest byte first whatever the host's byte order: 258 becomes 02 01 00 00.
void u32(std::string& payload, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        payload.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void u64(std::string& payload, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        payload.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Writes a 32-bit length and then the bytes, without a terminator. The narrowing of the size
// relies on validate having bounded the texts and sections.
void string(std::string& payload, std::string_view text)
{
    u32(payload, static_cast<uint32_t>(text.size()));
    payload.append(text);
}

// Each byte is widened to uint32_t before its shift; as a promoted int, a top byte of 0x80 or more
// would be shifted into the sign bit.
uint32_t loadU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint64_t loadU64(const uint8_t* p)
{
    return uint64_t(loadU32(p)) | uint64_t(loadU32(p + 4)) << 32;
}

// Cursor over a decompressed payload; every item is bounds-checked before it
// is taken.
class Reader {
public:
    // Only a reference is kept, so the payload must outlive the reader.
    explicit Reader(const std::vector<uint8_t>& data)
        : m_data(data)
    {
    }

    // The position moves only after a bounds check, so it stays at or below the size and the
    // subtraction cannot wrap.
    size_t remaining() const { return m_data.size() - m_pos; }

    uint32_t u32()
    {
        need(4);
        const uint32_t v = loadU32(m_data.data() + m_pos);
        m_pos += 4;
        return v;
    }

    uint64_t u64()
    {
        need(8);
        const uint64_t v = loadU64(m_data.data() + m_pos);
        m_pos += 8;
        return v;
    }

    std::vector<uint8_t> bytes(size_t maxLength)
    {
        const uint32_t length = u32();
        // The length comes from the file, so it is held against both the field's limit and the
        // bytes left before anything is allocated.
        if (length > maxLength || length > remaining())
            fail("Invalid save payload length");
        std::vector<uint8_t> out(m_data.begin() + m_pos, m_data.begin() + m_pos + length);
        m_pos += length;
        return out;
    }

    std::string text(size_t maxLength)
    {
        const std::vector<uint8_t> raw = bytes(maxLength);
        std::string out(raw.begin(), raw.end());
        // The metadata texts end up in NUL-terminated fields, where an embedded NUL would silently
        // cut them short.
        if (out.find('\0') != std::string::npos)
            fail("NUL in save text");
        return out;
    }

private:
    void need(size_t count) const
    {
        if (remaining() < count)
            fail("Truncated save payload");
    }

    const std::vector<uint8_t>& m_data;
    size_t m_pos = 0;
};

// Judged without following a symbolic link.
bool regularOrAbsent(const fs::path& path)
{
    // An absent path passes, since a first save has neither a target nor a backup yet. Links,
    // directories and devices do not.
    const fs::file_status status = fs::symlink_status(path);
    return status.type() == fs::file_type::not_found || status.type() == fs::file_type::regular;
}

// A missing directory is accepted: writing creates it and scanning returns an empty list.
void checkDirectory(const fs::path& directory)
{
    const fs::file_status status = fs::symlink_status(directory);
    if (status.type() != fs::file_type::not_found && status.type() != fs::file_type::directory)
        fail("Invalid save directory");
}

fs::path file(const fs::path& directory, const std::string& slot)
{
    // The plain identifier form allows neither dots nor separators, so the slot cannot name a path
    // outside the directory.
    if (!identifier(slot, kMaxSlot, false))
        fail("Invalid save slot");
    return directory / (slot + ".svsave");
}

fs::path withSuffix(const fs::path& path, const char* suffix)
{
    fs::path out = path;
    // Appends to the file name itself; operator/ would add a new path component.
    out += suffix;
    return out;
}

// Sole owner of a descriptor, closing it on every way out, including exceptions.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    {
    }
    ~FileDescriptor()
    {
        if (m_fd != -1)
            ::close(m_fd);
    }
    // Not copyable, because two owners would close the same descriptor twice.
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd != -1; }
    /// Closes now; false when close reports an error.
    bool close()
    {
        const int fd = m_fd;
        // Cleared before the close, so the destructor does not close the number again; by then it
        // may belong to another file.
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

// Produces the uncompressed payload. The field order is the file format: decode reads the same
// sequence back without any names to guide it.
std::string buildPayload(const Document& document)
{
    const SVSaveMetadata& m = document.metadata;
    std::string payload;
    string(payload, document.identity);
    string(payload, fieldText(m.slot));
    string(payload, fieldText(m.label));
    string(payload, fieldText(m.scenePath));
    string(payload, fieldText(m.sceneName));
    u64(payload, static_cast<uint64_t>(m.savedAtUnix));
    uint64_t playBits = 0;
    // The double is stored by its bit pattern, so the play time comes back exactly.
    std::memcpy(&playBits, &m.playTimeSeconds, sizeof(playBits));
    u64(payload, playBits);
    string(payload, document.sceneState);
    u32(payload, static_cast<uint32_t>(document.sections.size()));
    for (const auto& [name, section] : document.sections) {
        string(payload, name);
        u32(payload, section.version);
        string(payload,
            std::string_view(reinterpret_cast<const char*>(section.bytes.data()), section.bytes.size()));
    }
    return payload;
}

std::vector<uint8_t> buildFile(const Document& document)
{
    const std::string payload = buildPayload(document);
    const auto* source = reinterpret_cast<const Bytef*>(payload.data());
    // The worst-case size for this input, so compress2 cannot run out of room. It then sets
    // compressedLength to the real size, and the buffer is trimmed to it.
    uLongf compressedLength = compressBound(payload.size());
    std::vector<uint8_t> out(kHeaderSize + compressedLength);
    // The stream goes in behind the space left for the header, which is filled afterwards because
    // it needs the final length. Level 1 is zlib's fastest.
    if (compress2(out.data() + kHeaderSize, &compressedLength, source, payload.size(), 1) != Z_OK)
        fail("Save compression failed");
    out.resize(kHeaderSize + compressedLength);

    // Taken over the uncompressed payload, so a reader can compare it only after inflating.
    const uint32_t crc = static_cast<uint32_t>(crc32(0, source, static_cast<uInt>(payload.size())));
    std::memcpy(out.data(), kMagic, sizeof(kMagic));
    std::string header;
    u32(header, kFormatVersion);
    u32(header, static_cast<uint32_t>(payload.size()));
    u32(header, static_cast<uint32_t>(compressedLength));
    u32(header, crc);
    // Four 32-bit values, 16 bytes, behind the 8-byte magic complete the 24-byte header.
    std::memcpy(out.data() + 8, header.data(), header.size());
    return out;
}

std::vector<uint8_t> readWhole(const fs::path& path)
{
    if (!regularOrAbsent(path))
        fail("Save target must be a regular file");
    // O_NOFOLLOW applies the link test to the open itself, as the path could have changed since
    // the check above.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid())
        fail("Save file not found");
    struct stat st { };
    // The lower bound makes the fixed header offsets readable, and the upper bound limits the
    // allocation below.
    if (::fstat(fd.get(), &st) != 0 || st.st_size < static_cast<off_t>(kHeaderSize)
        || static_cast<uint64_t>(st.st_size) > kMaxFileSize)
        fail("Invalid save file size");

    std::vector<uint8_t> data(static_cast<size_t>(st.st_size));
    size_t done = 0;
    // A read may return fewer bytes than asked or be interrupted, so it repeats until the buffer
    // is full. A result of 0 means the file became shorter after fstat.
    while (done < data.size()) {
        const ssize_t n = ::read(fd.get(), data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail("Invalid save signature");
        done += static_cast<size_t>(n);
    }
    if (std::memcmp(data.data(), kMagic, sizeof(kMagic)) != 0)
        fail("Invalid save signature");
    return data;
}

// Takes a file apart in the order header, stream, checksum, fields, rules, owner, and throws at
// the first mismatch. A document is returned only when all of them hold.
Document decode(const fs::path& path, const std::string& identity, const std::string& slot)
{
    const std::vector<uint8_t> file = readWhole(path);
    if (loadU32(file.data() + 8) != kFormatVersion)
        fail("Unsupported save format");
    const uint32_t payloadLength = loadU32(file.data() + 12);
    const uint32_t compressedLength = loadU32(file.data() + 16);
    const uint32_t crc = loadU32(file.data() + 20);
    // The stream must fill the rest of the file exactly: a 1024-byte file has to state 1000. The
    // subtraction cannot wrap because readWhole refuses files shorter than the header.
    if (payloadLength < 1 || payloadLength > kMaxPayload || compressedLength != file.size() - kHeaderSize)
        fail("Invalid save header");

    std::vector<uint8_t> payload;
    size_t consumedLength = 0;
    // Comparing the consumed length catches extra bytes after the end of a stream that is valid in
    // itself.
    if (!inflateExactly(std::span(file).subspan(kHeaderSize), payloadLength, payload, consumedLength)
        || consumedLength != compressedLength)
        fail("Save decompression failed");
    if (static_cast<uint32_t>(crc32(0, payload.data(), payloadLength)) != crc)
        fail("Save checksum mismatch");

    Document document;
    SVSaveMetadata& m = document.metadata;
    Reader reader(payload);
    document.identity = reader.text(kMaxIdentity);
    setField(m.slot, reader.text(kMaxSlot));
    setField(m.label, reader.text(kMaxLabel));
    setField(m.scenePath, reader.text(kMaxScenePath));
    setField(m.sceneName, reader.text(kMaxSceneName));
    m.savedAtUnix = static_cast<int64_t>(reader.u64());
    const uint64_t playBits = reader.u64();
    std::memcpy(&m.playTimeSeconds, &playBits, sizeof(playBits));
    document.sceneState = reader.text(kMaxSceneState);
    const uint32_t sectionCount = reader.u32();
    if (sectionCount > kMaxSections)
        fail("Too many save sections");
    for (uint32_t i = 0; i < sectionCount; ++i) {
        std::string name = reader.text(kMaxSectionName);
        Section section;
        section.version = reader.u32();
        section.bytes = reader.bytes(kMaxSectionBytes);
        if (!document.sections.emplace(std::move(name), std::move(section)).second)
            fail("Duplicate save section");
    }
    if (reader.remaining() != 0)
        fail("Trailing save payload");

    // These four are not stored in the file and are filled in here. The backup mark starts at 0;
    // read sets it when it had to fall back.
    m.structSize = kStructSize;
    m.version = kMetadataVersion;
    m.sectionCount = static_cast<uint32_t>(document.sections.size());
    m.fromBackup = 0;
    validate(document);

    // The file name alone is not believed: a file renamed from slot "a" to slot "b" still holds
    // "a" inside and is refused.
    if (document.identity != identity || fieldText(m.slot) != slot)
        fail("Foreign save identity or slot");
    return document;
}

void removeQuietly(const fs::path& path)
{
    std::error_code ec;
    fs::remove(path, ec);
}

} // namespace

// Inflates into a buffer that grows in steps up to the expected length, and succeeds only when the
// stream ends exactly there. The out parameters are also set on failure, so callers must go by the
// result.
bool inflateExactly(
    std::span<const uint8_t> source, size_t expectedLength, std::vector<uint8_t>& out, size_t& consumed)
{
    // Deflate cannot expand data by more than 1032:1 (plus the stream's header
    // and check value).
    constexpr uint64_t kMaxRatio = 1032;
    out.clear();
    consumed = 0;
    // Refuses impossible claims before allocating: 100 source bytes allow at most 100 * 1032 + 64
    // = 103264. The UINT32_MAX tests keep both sizes within zlib's 32-bit counters.
    if (expectedLength == 0 || source.size() > UINT32_MAX
        || expectedLength > uint64_t(source.size()) * kMaxRatio + 64 || expectedLength > UINT32_MAX)
        return false;
    z_stream stream {};
    if (inflateInit(&stream) != Z_OK)
        return false;
    // zlib declares its input pointer non-const but does not write through it.
    stream.next_in = const_cast<Bytef*>(source.data());
    stream.avail_in = static_cast<uInt>(source.size());
    // Starts at four times the source, at least 64 KiB, so a false length does not cost its full
    // memory at once. With a 100 KiB source and 1 MiB expected, the steps are 400 KiB, 800 KiB and
    // 1 MiB.
    size_t capacity = std::min(expectedLength, std::max<size_t>(source.size() * 4, 64u << 10));
    int status = Z_OK;
    for (;;) {
        out.resize(capacity);
        // Set again on each pass, because the resize may have moved the buffer. total_out marks
        // where the output goes on.
        stream.next_out = out.data() + stream.total_out;
        stream.avail_out = static_cast<uInt>(capacity - stream.total_out);
        status = inflate(&stream, Z_NO_FLUSH);
        // Z_BUF_ERROR only says that no progress was possible with the given space, so it is left
        // to the tests below and not treated as damage.
        if (status == Z_STREAM_END || (status != Z_OK && status != Z_BUF_ERROR))
            break;
        // Room left over means the input ran out; a full buffer at the
        // expected length means the stream would yield more.
        if (stream.avail_out != 0 || capacity == expectedLength) {
            status = Z_DATA_ERROR;
            break;
        }
        capacity = std::min(expectedLength, capacity * 2);
    }
    const size_t produced = stream.total_out;
    consumed = stream.total_in;
    inflateEnd(&stream);
    out.resize(produced);
    // A stream that ends properly but early fails as well, since the length would not match.
    return status == Z_STREAM_END && produced == expectedLength;
}

// The plain form takes lower-case letters, digits, '_' and '-'. The dotted form adds capitals and
// '.', and needs at least one dot. So "quick-1" passes only as plain and "my.Game" only as dotted.
bool identifier(const std::string& text, size_t maxLength, bool dotted)
{
    if (text.empty() || text.size() > maxLength)
        return false;
    bool hasDot = false;
    for (const char c : text) {
        const bool lower = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '_' || c == '-';
        if (lower)
            continue;
        if (dotted && ((c >= 'A' && c <= 'Z') || c == '.')) {
            hasDot = hasDot || c == '.';
            continue;
        }
        return false;
    }
    return !dotted || hasDot;
}

bool scenePath(const std::string& text)
{
    // An empty path is valid and stands for a save without a scene; validate then requires the
    // scene state to be empty too.
    if (text.empty())
        return true;
    if (text.size() > kMaxScenePath || text.find('\0') != std::string::npos
        || text.find('\\') != std::string::npos)
        return false;
    const fs::path path(text);
    if (path.has_root_directory())
        return false;
    const fs::path extension = path.extension();
    if (extension != ".sscene" && extension != ".scscene")
        return false;
    // Compares whole path parts, so "maps/../a.sscene" is refused while "a..b.sscene" passes.
    for (const fs::path& part : path) {
        if (part == "." || part == "..")
            return false;
    }
    return true;
}

void validate(const Document& document)
{
    const SVSaveMetadata& m = document.metadata;
    if (!identifier(document.identity, kMaxIdentity, true))
        fail("Invalid save identity");
    // A result equal to the array size means no NUL was found. setField always leaves one, but a
    // caller may have filled the metadata directly.
    if (::strnlen(m.slot, sizeof(m.slot)) >= sizeof(m.slot)
        || ::strnlen(m.label, sizeof(m.label)) >= sizeof(m.label)
        || ::strnlen(m.sceneName, sizeof(m.sceneName)) >= sizeof(m.sceneName)
        || ::strnlen(m.scenePath, sizeof(m.scenePath)) >= sizeof(m.scenePath))
        fail("Unterminated save metadata");
    if (!identifier(fieldText(m.slot), kMaxSlot, false))
        fail("Invalid save metadata");
    const std::string path = fieldText(m.scenePath);
    if (!scenePath(path))
        fail("Invalid save metadata");
    // The finite test is needed besides the sign test, because NaN < 0.0 is false and would pass.
    if (!std::isfinite(m.playTimeSeconds) || m.playTimeSeconds < 0.0 || m.savedAtUnix < 0)
        fail("Invalid save clock");
    // A NUL would be written but refused on reading, so the save could never
    // be loaded again.
    if (document.sceneState.size() > kMaxSceneState || document.sections.size() > kMaxSections
        || (!document.sceneState.empty() && path.empty())
        || document.sceneState.find('\0') != std::string::npos)
        fail("Invalid save scene state");
    // The section count was limited just above, so this sum stays small enough not to overflow.
    size_t total = 0;
    for (const auto& [name, section] : document.sections) {
        if (!identifier(name, kMaxSectionName, true) || section.version == 0
            || section.bytes.size() > kMaxSectionBytes)
            fail("Invalid save section");
        total += section.bytes.size();
    }
    if (total > kMaxSectionTotal)
        fail("Save sections exceed byte limit");
}

void write(const fs::path& directory, const Document& document)
{
    // Runs before the disk is touched, so an invalid document leaves the old save and its backup
    // as they were.
    validate(document);
    checkDirectory(directory);
    fs::create_directories(directory);

    const std::string slot = fieldText(document.metadata.slot);
    const fs::path target = file(directory, slot);
    const fs::path temporary = withSuffix(target, ".tmp");
    const fs::path backup = withSuffix(target, ".bak");
    const fs::path backupTemporary = withSuffix(target, ".bak.tmp");
    // All four names are checked before the first removal, so an unexpected file type stops the
    // write with nothing deleted.
    for (const fs::path& p : {target, temporary, backup, backupTemporary}) {
        if (!regularOrAbsent(p))
            fail("Save target must be a regular file");
    }

    const std::vector<uint8_t> bytes = buildFile(document);
    // Clears what an interrupted earlier write may have left under the temporary names.
    removeQuietly(temporary);
    removeQuietly(backupTemporary);

    // Only a save that still decodes as this identity and slot may replace
    // the backup: a damaged or foreign file must never push out a good one.
    auto keepBackup = [&] {
        bool oldIsValid = false;
        try {
            // Called only for its exceptions; the document is dropped. A missing target throws
            // too, so a first save skips the backup step.
            decode(target, document.identity, slot);
            oldIsValid = true;
        } catch (const std::exception&) {
        }
        // True lets the write go on. The existing backup stays untouched here and remains the last
        // good save.
        if (!oldIsValid)
            return true;
        AtomicFile::Options backupOptions;
        backupOptions.temporary = backupTemporary;
        AtomicFile::Failure failure;
        const bool published = AtomicFile::publish(
            backup,
            [&](const fs::path& copyPath) {
                // Copied and not renamed, so the current save stays in place under its own name
                // while the backup is made.
                fs::copy_file(target, copyPath);
                FileDescriptor copy(::open(copyPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
                if (!copy.valid())
                    fail("Cannot open backup");
                // The copy's data must be on disk before it takes the backup's name; otherwise a
                // crash could leave a backup name pointing at incomplete contents.
                if (::fsync(copy.get()) != 0)
                    fail("Cannot flush backup");
                copy.close();
                return true;
            },
            backupOptions, &failure);
        if (!published)
            throw fs::filesystem_error("cannot rename", backupTemporary, backup, failure.code);
        return true;
    };

    AtomicFile::Options options;
    options.temporary = temporary;
    // Readable and writable by the owning user only.
    options.mode = 0600;
    // Makes the renames durable; the save itself is already in place.
    options.syncFolder = true;
    options.beforeRename = keepBackup;
    AtomicFile::Failure failure;
    try {
        if (!AtomicFile::write(target, bytes, options, &failure)) {
            // The failed step selects the message; a failed rename also carries the system's error
            // code and both paths.
            switch (failure.step) {
            case AtomicFile::Step::Create:
                fail("Cannot create temporary save");
            case AtomicFile::Step::Rename:
                throw fs::filesystem_error("cannot rename", temporary, target, failure.code);
            default:
                fail("Cannot flush temporary save");
            }
        }
    } catch (...) {
        // A failure may come after the backup copy was begun, so its temporary is cleared before
        // the original exception goes on.
        removeQuietly(backupTemporary);
        throw;
    }
}

Document read(const fs::path& directory, const std::string& identity, const std::string& slot)
{
    checkDirectory(directory);
    const fs::path target = file(directory, slot);
    std::string firstError;
    // Any failure of the main file, be it missing, damaged or foreign, leads to the backup, which
    // has to pass the same checks.
    try {
        return decode(target, identity, slot);
    } catch (const std::exception& e) {
        firstError = e.what();
    }
    try {
        Document document = decode(withSuffix(target, ".bak"), identity, slot);
        // Set after decoding, which resets the mark to 0, so the caller can tell that an older
        // save was loaded.
        document.metadata.fromBackup = 1;
        return document;
    } catch (const std::exception&) {
        // Reports the main file's error, not the backup's. With a bad checksum and no backup, the
        // caller sees "Save checksum mismatch" and not a missing file.
        throw std::runtime_error(firstError);
    }
}

void remove(const fs::path& directory, const std::string& slot)
{
    checkDirectory(directory);
    const fs::path target = file(directory, slot);
    // The backup goes first. If the main file went first and a later removal failed, read would
    // bring the older save back from the backup.
    const fs::path paths[]
        = {withSuffix(target, ".bak"), target, withSuffix(target, ".tmp"), withSuffix(target, ".bak.tmp")};
    for (const fs::path& p : paths) {
        if (!regularOrAbsent(p))
            fail("Save target must be a regular file");
    }
    bool removed = false;
    for (const fs::path& p : paths)
        removed = fs::remove(p) || removed;
    if (!removed)
        fail("Save slot is empty");
}

std::vector<SVSaveMetadata> scan(const fs::path& directory, const std::string& identity)
{
    checkDirectory(directory);
    // Returns early because a directory_iterator on a missing directory would throw.
    if (fs::symlink_status(directory).type() == fs::file_type::not_found)
        return {};

    constexpr std::string_view backupName = ".svsave.bak";
    // Merges a slot's main file and backup into one entry and gives the result in name order.
    std::set<std::string> slots;
    uint64_t totalBytes = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        if (entry.symlink_status().type() != fs::file_type::regular)
            continue;
        std::string name = entry.path().filename().string();
        // "a.svsave.bak" becomes "a.svsave", so a slot with only a backup left is still found. The
        // suffix has 11 characters, so 12 leaves at least one for the slot.
        if (name.size() >= 12 && name.ends_with(backupName))
            name.resize(name.size() - 4);
        const fs::path candidate(name);
        // Also drops the temporaries, whose extension is ".tmp".
        if (candidate.extension() != ".svsave")
            continue;
        const std::string stem = candidate.stem().string();
        if (!identifier(stem, kMaxSlot, false))
            continue;

        // Main files and backups both count. Going over either limit fails the whole scan and does
        // not shorten the list.
        totalBytes += entry.file_size();
        if (totalBytes > kMaxScanBytes)
            fail("Save scan byte limit exceeded");
        slots.insert(stem);
        if (slots.size() > kMaxScanSlots)
            fail("Save slot count limit exceeded");
    }

    std::vector<SVSaveMetadata> result;
    for (const std::string& slot : slots) {
        try {
            // Decodes the full save but keeps only its metadata. A slot with neither a readable
            // main file nor a readable backup for this identity is left out, so one bad file does
            // not hide the others.
            result.push_back(read(directory, identity, slot).metadata);
        } catch (const std::exception&) {
        }
    }
    return result;
}

} // namespace Solvarin::SaveArchive
