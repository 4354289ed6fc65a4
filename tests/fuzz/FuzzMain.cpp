// Entry points of the fuzz program. Built with libFuzzer it fuzzes the harness
// named by SOLVARIN_FUZZ_TARGET; built as a plain program it replays files
// through the same LLVMFuzzerTestOneInput:
//   solvarin_fuzz <harness> <file or folder>...   replays every file given
//   solvarin_fuzz --list                          names the harnesses
//   solvarin_fuzz --write-corpus <folder>         writes the seed corpora
#include "FuzzTargets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <system_error>

#include <unistd.h>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace Solvarin::Fuzz {

// The list lives inside the function because Registration objects in other source files call it
// while statics are still being initialised. The first call constructs the vector, whichever file
// happens to come first; a namespace-scope vector could be used before it existed.
std::vector<Target>& targets()
{
    static std::vector<Target> s_targets;
    return s_targets;
}

// Linear search that compares the characters, not the pointers. If two harnesses register the same
// name, the one registered first wins.
const Target* findTarget(std::string_view name)
{
    for (const Target& target : targets())
        if (name == target.name)
            return &target;
    return nullptr;
}

void violation(const char* harness, const std::string& what)
{
    std::fprintf(stderr, "[Fuzz] %s: %s\n", harness, what.c_str());
    std::fflush(stderr);
    // abort() runs no static destructors, so the scratch folder of a failing process stays on disk
    // with the input that was last written there.
    std::abort();
}

namespace {

struct ScratchFolder {
    fs::path path;
    ScratchFolder()
    {
        std::error_code ec;
        // The process id keeps parallel runs apart: process 4242 works in solvarin-fuzz-4242.
        path = fs::temp_directory_path(ec) / ("solvarin-fuzz-" + std::to_string(::getpid()));
        // Process ids get reused and an aborted run leaves its folder behind, so anything already
        // at this path is cleared first.
        fs::remove_all(path, ec);
        fs::create_directories(path, ec);
    }
    ~ScratchFolder()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// The harness that inputs go to. LLVMFuzzerInitialize or main sets it before the first input;
// while it is null, inputs are ignored.
const Target* s_current = nullptr;

} // namespace

const fs::path& scratch()
{
    static ScratchFolder s_folder;
    return s_folder.path;
}

// Asking twice for the same name discards what the first caller put there. Filesystem errors are
// swallowed and the path is returned regardless, so a caller notices a failure only when it uses
// the folder.
fs::path freshFolder(const std::string& name)
{
    const fs::path folder = scratch() / name;
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder, ec);
    return folder;
}

bool writeBytes(const fs::path& path, const uint8_t* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return bool(out);
}

bool writeBytes(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    return writeBytes(path, bytes.data(), bytes.size());
}

bool writeText(const fs::path& path, const std::string& text)
{
    return writeBytes(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::vector<uint8_t> readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

namespace {

std::string describe(const std::string& pointer, const nlohmann::json& a, const nlohmann::json& b)
{
    auto shortDump = [](const nlohmann::json& value) {
        // The replace handler matters: by default dump() throws on invalid UTF-8, which fuzzed
        // strings may well contain, and the exception would hide the difference being reported.
        std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        return text.size() > 120 ? text.substr(0, 120) + "..." : text;
    };
    return (pointer.empty() ? std::string("/") : pointer) + ": " + shortDump(a) + " then " + shortDump(b);
}

// Walks both values together, depth first, and returns at the first mismatch; an empty string
// means equal. The pointer grows on the way down, so a mismatch in the second element of "items"
// is reported at /items/1.
std::string difference(const std::string& pointer, const nlohmann::json& a, const nlohmann::json& b, double tolerance)
{
    // Numbers are compared before the type check because the library stores 1 and 1.0 as different
    // types, and a writer may turn one into the other.
    if (a.is_number() && b.is_number()) {
        const double x = a.get<double>(), y = b.get<double>();
        // The floor of 1.0 makes the tolerance absolute for small values. With 1e-5, 200 and
        // 200.001 match (about 0.002 allowed), while 0 and 0.00002 differ (0.00001 allowed).
        const double scale = std::max({std::abs(x), std::abs(y), 1.0});
        return (x == y || std::abs(x - y) <= tolerance * scale) ? std::string() : describe(pointer, a, b);
    }
    if (a.type() != b.type())
        return describe(pointer, a, b);
    if (a.is_object()) {
        // With equal sizes, finding each key of `a` in `b` proves the key sets are the same, so no
        // second pass over `b` is needed.
        if (a.size() != b.size())
            return describe(pointer, a, b);
        for (auto it = a.begin(); it != a.end(); ++it) {
            const auto other = b.find(it.key());
            // A key that `b` lacks is reported with null as its second value.
            if (other == b.end())
                return describe(pointer + "/" + it.key(), it.value(), nullptr);
            if (std::string d = difference(pointer + "/" + it.key(), it.value(), *other, tolerance); !d.empty())
                return d;
        }
        return {};
    }
    if (a.is_array()) {
        if (a.size() != b.size())
            return describe(pointer, a, b);
        for (size_t i = 0; i < a.size(); ++i)
            if (std::string d = difference(pointer + "/" + std::to_string(i), a[i], b[i], tolerance); !d.empty())
                return d;
        return {};
    }
    return a == b ? std::string() : describe(pointer, a, b);
}

} // namespace

std::string jsonDifference(const nlohmann::json& a, const nlohmann::json& b, double tolerance)
{
    return difference("", a, b, tolerance);
}

void requireSameJson(const char* harness, const std::string& what, const std::string& first, const std::string& second)
{
    // Identical texts pass here without being parsed, so this function does not prove that they
    // are valid JSON.
    if (first == second)
        return;
    // The final false turns parse exceptions off; bad text yields a discarded value, which the
    // next check reports as a violation with the harness name.
    const nlohmann::json a = nlohmann::json::parse(first, nullptr, false);
    const nlohmann::json b = nlohmann::json::parse(second, nullptr, false);
    require(!a.is_discarded() && !b.is_discarded(), harness, what + " (text that does not parse)");
    const std::string d = jsonDifference(a, b, kFloatDrift);
    require(d.empty(), harness, what + " at " + d);
}

void requireSameMsgpack(
    const char* harness, const std::string& what, const std::vector<uint8_t>& first, const std::vector<uint8_t>& second)
{
    if (first == second)
        return;
    // The true asks for strict parsing, so bytes left over after the first value also make the
    // result discarded; the false turns exceptions off.
    const nlohmann::json a = nlohmann::json::from_msgpack(first, true, false);
    const nlohmann::json b = nlohmann::json::from_msgpack(second, true, false);
    require(!a.is_discarded() && !b.is_discarded(), harness, what + " (bytes that do not parse)");
    const std::string d = jsonDifference(a, b, kFloatDrift);
    require(d.empty(), harness, what + " at " + d);
}

#ifndef SOLVARIN_LIBFUZZER
/// Writes every harness's seed files below `root` (CorpusWriter.cpp).
int writeCorpus(const fs::path& root);
#endif

} // namespace Solvarin::Fuzz

using namespace Solvarin::Fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Exactly kMaxInput bytes (1048576) still run; one more is skipped and counts as a pass.
    if (!s_current || size > kMaxInput)
        return 0;
    return s_current->run(data, size);
}

#ifdef SOLVARIN_LIBFUZZER

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* name = std::getenv("SOLVARIN_FUZZ_TARGET");
    // The null test comes first because building a string_view from a null pointer is undefined.
    s_current = name ? findTarget(name) : nullptr;
    if (!s_current) {
        std::fprintf(stderr, "[Fuzz] set SOLVARIN_FUZZ_TARGET to one of:");
        for (const Target& target : targets())
            std::fprintf(stderr, " %s", target.name);
        std::fprintf(stderr, "\n");
        std::exit(2);
    }
    // Creates the folder now, before the first input, rather than inside the first harness call
    // that needs it.
    scratch();
    return 0;
}

#else

namespace {

int usage()
{
    std::cerr << "usage: solvarin_fuzz <harness> <file or folder>... | --list | --write-corpus <folder>\n";
    return 2;
}

// Files of a folder and its sub-folders, sorted, so replays run in a fixed order.
std::vector<fs::path> inputsOf(const fs::path& path)
{
    std::vector<fs::path> files;
    std::error_code ec;
    if (fs::is_regular_file(path, ec))
        files.push_back(path);
    else if (fs::is_directory(path, ec))
        for (const auto& entry : fs::recursive_directory_iterator(path, ec))
            if (entry.is_regular_file() && entry.path().filename() != ".gitkeep")
                files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    const std::string first = argv[1];
    if (first == "--list") {
        for (const Target& target : targets())
            std::cout << target.name << "\n";
        return 0;
    }
    if (first == "--write-corpus")
        return argc == 3 ? writeCorpus(argv[2]) : usage();
    // A harness name without any path also ends in the usage text, so a run that would replay
    // nothing is not taken for a success.
    s_current = findTarget(first);
    if (!s_current || argc < 3)
        return usage();
    size_t replayed = 0;
    for (int i = 2; i < argc; ++i) {
        // Paths are checked one at a time, so inputs from earlier arguments have already been
        // replayed when a missing one stops the run with 2.
        if (!fs::exists(argv[i])) {
            std::cerr << "[Fuzz] no such input: " << argv[i] << "\n";
            return 2;
        }
        for (const fs::path& file : inputsOf(argv[i])) {
            const std::vector<uint8_t> bytes = readBytes(file);
            // Printed and flushed before the run, so when the harness aborts, the last name on the
            // output is the input that caused it.
            std::cout << "[Fuzz] " << first << ": " << file.filename().string() << std::endl;
            // The result is not needed: a broken rule aborts the process, so returning at all
            // means that the input passed or was skipped for its size.
            LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
            ++replayed;
        }
    }
    std::cout << "[Fuzz] " << first << ": replayed " << replayed << " inputs" << std::endl;
    return 0;
}

#endif
