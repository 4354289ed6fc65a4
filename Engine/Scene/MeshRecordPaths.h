#pragma once

// Internal to the mesh records: the project path rules, cook hash, atomic
// publication and start-up log that the scene writer uses too. Kept apart so
// the mesh records can be tested on their own; same rules as the serializer's.

#include <cstddef>
#include <string>

namespace Solvarin::MeshPaths {

/// 64-bit FNV-1a of the key's bytes as 16 lower-case hexadecimal digits.
std::string HashCookKey(const std::string& key);
/// Weakly canonical form; the lexical normal form when that fails; empty for empty.
std::string NormalizePathString(const std::string& path);
/// The open project's root, else the parent of the asset library, else the
/// parent of the asset root; empty when none is set.
std::string GetProjectRootPath();
/// Absolute form of a project-relative path (absolute paths normalised).
std::string ResolveProjectPath(const std::string& path);
/// Path relative to the project root for files inside it, else normalised absolute.
std::string MakeProjectRelativePath(const std::string& path);
/// Model part of a "#embedded:" path made root-relative; other paths unchanged.
std::string NormalizeEmbeddedCookKey(const std::string& path);
/// Temporary file beside the target, flushed and size-checked, ".bak" of a
/// non-empty old target, then rename. False (temporary file removed) on failure.
bool WriteFileAtomically(const std::string& target, const void* data, size_t size);
/// "[RuntimeStartup] " + message on standard output when SOLVARIN_RUNTIME_STARTUP_LOG is set.
void StartupLog(const std::string& message);

} // namespace Solvarin::MeshPaths
