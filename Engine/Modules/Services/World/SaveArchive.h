#pragma once

// Its boundary records live in the module boundary header.
#include "Modules/SDK/SolvarinModule.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <vector>


namespace Solvarin::SaveArchive {

/// One module-owned byte block of a save.
struct Section {
    uint32_t version = 0; ///< never 0
    std::vector<uint8_t> bytes; ///< at most 1 MiB
};

/// A checkpoint save in memory.
struct Document {
    SVSaveMetadata metadata {};
    std::string identity; ///< dotted identifier, at most 160 bytes
    std::string sceneState; ///< checkpoint scene-state text, at most 16 MiB
    std::map<std::string, Section> sections; ///< by name, at most 64, 8 MiB together
};

/// Returns normally when the document may be written; throws std::runtime_error
/// naming the first rule it breaks. Scene thread.
void validate(const Document& document);

/// Writes `<directory>/<slot>.svsave` crash-safely, keeping the previous valid
/// save of the same identity and slot as ".bak". Throws std::runtime_error, or
/// std::filesystem::filesystem_error for file-system failures. Storage worker.
void write(const std::filesystem::path& directory, const Document& document);

/// Reads the slot's save, falling back to its ".bak" (then `fromBackup` is 1).
/// Throws with the message of the first failure when neither decodes.
Document read(
    const std::filesystem::path& directory, const std::string& identity, const std::string& slot);

/// Deletes the slot's save, backup and stale temporary files. Throws "Save slot
/// is empty" when none existed.
void remove(const std::filesystem::path& directory, const std::string& slot);

/// Metadata of every readable save of `identity` in `directory`, by slot name.
/// Throws for a bad directory or the scan limits, never for an unreadable save.
std::vector<SVSaveMetadata> scan(const std::filesystem::path& directory, const std::string& identity);

/// True when `text` has 1 to `maxLength` bytes of 0-9, a-z, "_", "-"; the
/// dotted form also allows A-Z and "." and needs at least one ".".
bool identifier(const std::string& text, size_t maxLength, bool dotted);

/// True for an empty text or a relative ".sscene"/".scscene" path of at most
/// 511 bytes without NUL, backslash, "." or ".." components.
bool scenePath(const std::string& text);

/// Inflates the zlib stream at the start of `source` into `out`, which must
/// come to exactly `expectedLength` bytes. A length that deflate could not
/// reach from `source` (more than 1032 times its size) is refused before
/// anything is allocated, and `out` grows only with what the stream yields,
/// so a length a header merely claims costs nothing. `consumed` receives the
/// bytes of `source` the stream took. False for a damaged stream, one that
/// ends early or one that would yield more. Shared by the save readers.
bool inflateExactly(
    std::span<const uint8_t> source, size_t expectedLength, std::vector<uint8_t>& out, size_t& consumed);

} // namespace Solvarin::SaveArchive
