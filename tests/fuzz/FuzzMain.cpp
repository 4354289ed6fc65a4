// Entry points of the fuzz program. Built with libFuzzer it fuzzes the harness
// named by SOLVARIN_FUZZ_TARGET; built as a plain program it replays files
// through the same LLVMFuzzerTestOneInput:
//   solvarin_fuzz <harness> <file or folder>...   replays every file given
//   solvarin_fuzz --list                          names the harnesses
//   solvarin_fuzz --write-corpus <folder>         writes the seed corpora
#include "FuzzTargets.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <system_error>

#include <unistd.h>

namespace fs = std::filesystem;

namespace Solvarin::Fuzz {

std::vector<Target>& targets()
{
    static std::vector<Target> s_targets;
    return s_targets;
}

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
    std::abort();
}

namespace {

struct ScratchFolder {
    fs::path path;
    ScratchFolder()
    {
        std::error_code ec;
        path = fs::temp_directory_path(ec) / ("solvarin-fuzz-" + std::to_string(::getpid()));
        fs::remove_all(path, ec);
        fs::create_directories(path, ec);
    }
    ~ScratchFolder()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

const Target* s_current = nullptr;

} // namespace

const fs::path& scratch()
{
    static ScratchFolder s_folder;
    return s_folder.path;
}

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

#ifndef SOLVARIN_LIBFUZZER
/// Writes every harness's seed files below `root` (CorpusWriter.cpp).
int writeCorpus(const fs::path& root);
#endif

} // namespace Solvarin::Fuzz

using namespace Solvarin::Fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!s_current || size > kMaxInput)
        return 0;
    return s_current->run(data, size);
}

#ifdef SOLVARIN_LIBFUZZER

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* name = std::getenv("SOLVARIN_FUZZ_TARGET");
    s_current = name ? findTarget(name) : nullptr;
    if (!s_current) {
        std::fprintf(stderr, "[Fuzz] set SOLVARIN_FUZZ_TARGET to one of:");
        for (const Target& target : targets())
            std::fprintf(stderr, " %s", target.name);
        std::fprintf(stderr, "\n");
        std::exit(2);
    }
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
    s_current = findTarget(first);
    if (!s_current || argc < 3)
        return usage();
    size_t replayed = 0;
    for (int i = 2; i < argc; ++i) {
        if (!fs::exists(argv[i])) {
            std::cerr << "[Fuzz] no such input: " << argv[i] << "\n";
            return 2;
        }
        for (const fs::path& file : inputsOf(argv[i])) {
            const std::vector<uint8_t> bytes = readBytes(file);
            std::cout << "[Fuzz] " << first << ": " << file.filename().string() << std::endl;
            LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
            ++replayed;
        }
    }
    std::cout << "[Fuzz] " << first << ": replayed " << replayed << " inputs" << std::endl;
    return 0;
}

#endif
