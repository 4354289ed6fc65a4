#pragma once

// The fuzz harnesses: one per reader of outside files. Each takes one input,
// runs the reader on it and, where the reader has a writer, checks that what
// loads saves and what saves loads again. A broken rule aborts, so libFuzzer
// (or the replay) reports the input.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace Solvarin::Fuzz {

/// Runs one input; returns 0 (libFuzzer's convention).
using Harness = int (*)(const uint8_t* data, size_t size);

struct Target {
    const char* name;
    Harness run;
};

/// Every harness, in registration order.
std::vector<Target>& targets();
/// The harness of that name, or null.
const Target* findTarget(std::string_view name);

/// Adds a harness at static initialisation.
struct Registration {
    Registration(const char* name, Harness run) { targets().push_back({name, run}); }
};

/// Prints "[Fuzz] <harness>: <what>" to standard error and aborts.
[[noreturn]] void violation(const char* harness, const std::string& what);
/// Aborts through `violation` when `condition` is false.
inline void require(bool condition, const char* harness, const std::string& what)
{
    if (!condition)
        violation(harness, what);
}

/// A folder of this process under the temporary folder, created on first use
/// and removed at exit. Harnesses that read files put their input there.
const std::filesystem::path& scratch();
/// An empty sub-folder of `scratch()` (removed and made again).
std::filesystem::path freshFolder(const std::string& name);
/// Writes the bytes to `path` (truncating); false when it could not.
bool writeBytes(const std::filesystem::path& path, const uint8_t* data, size_t size);
bool writeBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
bool writeText(const std::filesystem::path& path, const std::string& text);
/// The whole file, or empty.
std::vector<uint8_t> readBytes(const std::filesystem::path& path);

/// Empty when `a` and `b` hold the same values, numbers equal within
/// `tolerance` (relative, and absolute near zero); otherwise the JSON pointer
/// of the first difference with both values, for the violation message.
std::string jsonDifference(const nlohmann::json& a, const nlohmann::json& b, double tolerance);

/// Loading renormalises rotations, so a saved float may move in its last bits
/// from one round to the next; anything more is lost or changed data.
inline constexpr double kFloatDrift = 1e-5;

/// Aborts through `violation` ("<what> at <difference>") unless the two JSON
/// texts are equal or differ only by float drift.
void requireSameJson(const char* harness, const std::string& what, const std::string& first, const std::string& second);
/// The same for MessagePack bytes.
void requireSameMsgpack(
    const char* harness, const std::string& what, const std::vector<uint8_t>& first, const std::vector<uint8_t>& second);

/// Inputs larger than this are skipped: the readers' own size limits are far
/// above what a fuzzer can reach, and big inputs only slow it down.
inline constexpr size_t kMaxInput = 1 << 20;

} // namespace Solvarin::Fuzz

#define SOLVARIN_FUZZ_CAT2(a, b) a##b
#define SOLVARIN_FUZZ_CAT(a, b) SOLVARIN_FUZZ_CAT2(a, b)
/// Registers `function` as the harness `name`. Named by __COUNTER__, not __LINE__: a unity build joins the
/// harness files into one unit, where two registrations can share a line number.
#define SOLVARIN_FUZZ_TARGET(name, function) \
    static const ::Solvarin::Fuzz::Registration SOLVARIN_FUZZ_CAT(s_fuzzTarget, __COUNTER__) {name, function}
