/*
 * Reads a document from disk and tries ReadFileBytes only when the path does not open there, then
 * puts the outcome into words for the caller. If that second read fails too, the status stays
 * NotOpened.
 */
#include "Core/DocumentFile.h"

namespace Solvarin {

FileReadStatus ReadDocumentFile(const std::string& path, std::vector<uint8_t>& bytes, uint64_t maxBytes,
    std::string& problem)
{
    FileReadStatus status = ReadDiskFileBytes(path, bytes, maxBytes);
    // The fallback (the content pak) hands over an entry whole, so its size is checked once it is read.
    if (status == FileReadStatus::NotOpened && ReadFileBytes(path, bytes))
        status = bytes.size() > maxBytes ? FileReadStatus::TooLarge
            : bytes.empty()              ? FileReadStatus::Empty
                                         : FileReadStatus::Read;
    // An oversized entry has already been loaded by the fallback at this point, so it is dropped
    // here; callers get bytes only together with Read. Success also empties `problem`, so no
    // earlier message lingers.
    if (status != FileReadStatus::Read)
        bytes.clear();
    switch (status) {
    case FileReadStatus::Read:
        problem.clear();
        break;
    case FileReadStatus::NotOpened:
        problem = path + " cannot be opened";
        break;
    case FileReadStatus::Empty:
        problem = path + " is empty";
        break;
    case FileReadStatus::NotRegular:
        problem = path + " is not a regular file";
        break;
    case FileReadStatus::TooLarge:
        problem = path + " is larger than the limit of " + std::to_string(maxBytes) + " bytes";
        break;
    case FileReadStatus::Failed:
        problem = path + " cannot be read";
        break;
    }
    return status;
}

} // namespace Solvarin
