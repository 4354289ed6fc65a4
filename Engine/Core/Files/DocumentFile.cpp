/*
 * Turns the outcome of a whole-file read into one line of text for a message and passes the status
 * on unchanged.
 */
#include "Core/Files/DocumentFile.h"

namespace Solvarin {

FileReadStatus ReadDocumentFile(const std::string& path, std::vector<uint8_t>& bytes, uint64_t maxBytes,
    std::string& problem)
{
    const FileReadStatus status = ReadFileBytesWithStatus(path, bytes, maxBytes);
    // A read that fails midway, or a fallback answer over the limit, leaves data in the buffer, so
    // it is dropped here.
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
