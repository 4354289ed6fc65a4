#pragma once

#include "Core/Result.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace Solvarin {

/// The scheme a document or image source may start with; it is dropped before the path is read.
inline constexpr std::string_view FileScheme = "file://";

/// Every file a document reads (the document, its style sheets, templates and
/// images) goes through here, confined to the folders its owner allows: a
/// module's project, the runtime UI's own folder. A source is URL-decoded and
/// loses a leading "file://"; a relative source is taken inside the first
/// root, an absolute one must lie inside some root; ".." may not lead out of
/// the root, nor may a link. Files are read whole, from disk or else from the
/// content pak, and refused over `MaxFileBytes`. One thread (the one loading
/// documents) uses an object.
class DocumentFileInterface {
public:
    /// The largest file read: 16 MiB.
    static constexpr uint64_t MaxFileBytes = uint64_t(16) << 20;
    /// An open file; 0 is the failure handle.
    using Handle = uint64_t;

    DocumentFileInterface() = default;
    explicit DocumentFileInterface(std::vector<std::string> roots)
        : m_roots(std::move(roots))
    {
    }

    /// Replaces the allowed folders (absolute paths); none allows nothing.
    void setRoots(std::vector<std::string> roots) { m_roots = std::move(roots); }
    void addRoot(std::string root) { m_roots.push_back(std::move(root)); }
    const std::vector<std::string>& roots() const { return m_roots; }

    /// The file path a source names, or a message saying why it is refused.
    Result<std::string> resolve(std::string_view source) const;
    /// The whole file a source names, or why not (refused, missing, over the limit).
    Result<std::vector<uint8_t>> readBytes(std::string_view source) const;
    /// `readBytes` as text.
    Result<std::string> readText(std::string_view source) const;

    /// Opens a source for reading; 0 when refused or unreadable.
    Handle open(std::string_view source);
    /// Forgets the file; 0 and unknown handles are ignored.
    void close(Handle file);
    /// Copies up to `size` bytes from the position on and advances it; 0 for
    /// a null buffer or an unknown handle.
    size_t read(void* buffer, size_t size, Handle file);
    /// Origin 0 start, 1 position, 2 end; false (position kept) for another
    /// origin or a position outside 0 to the length.
    bool seek(Handle file, int64_t offset, int origin);
    size_t tell(Handle file) const;
    size_t length(Handle file) const;
    /// Files open now.
    size_t openCount() const { return m_files.size(); }

private:
    struct File {
        std::vector<uint8_t> bytes;
        size_t position = 0;
    };

    std::vector<std::string> m_roots;
    std::map<Handle, File> m_files;
    // Handles count up and are not addresses, so a stale or forged one finds nothing.
    Handle m_nextHandle = 1;
};

} // namespace Solvarin
