/*
 * Turns packed bytes or in-memory sources into a library of named GLSL functions, and hands out
 * single functions with optional constants. loadFromFile reads the disk and passes the bytes to
 * loadFromMemory, while fromSources fills the same entry list directly. Both routes insist on
 * identifier names without duplicates, which lets newFunction stop at the first match. Constants
 * become text through FunctionConstantValues::defines, are stored in the Function, and are merged
 * into the source only when specialisedSource is called. Failures come back as null, with a
 * message if the caller passed a string for it.
 */
#include "Rendering/GPU/Library.h"

#include "Core/Files/FileBytes.h"

#include <cstdio>
#include <regex>
#include <sstream>
#include <vector>

namespace Solvarin::GPU {

namespace {

// Compared with the whole first line, so even a trailing space or carriage return makes the header
// invalid.
constexpr const char* Magic = "SOLVARIN-SHADER-LIBRARY 1";
// 64 shifted left by 20 is 67,108,864 bytes (64 MiB), the limit given to the file reader.
constexpr size_t MaxLibraryBytes = 64u << 20;

bool isIdentifier(const std::string& s)
{
    // The cast matters because std::isalpha and std::isalnum are undefined for negative values,
    // which a plain char above 127 can have.
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_'))
        return false;
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
            return false;
    return true;
}

/// What went wrong reading the library file; empty when its bytes (possibly none) can go to the parser.
std::string readProblem(FileReadStatus status, const std::string& path)
{
    switch (status) {
    case FileReadStatus::Read:
    case FileReadStatus::Empty: // the parser names what is missing
        return {};
    case FileReadStatus::NotOpened:
        return "Cannot open shader library '" + path + "'";
    case FileReadStatus::NotRegular:
    case FileReadStatus::TooLarge:
        return "Shader library '" + path + "' is too large or unreadable";
    case FileReadStatus::Failed:
        // Leaves the switch for the general message below, which also serves a status that no case
        // lists.
        break;
    }
    return "Cannot read shader library '" + path + "'";
}

} // namespace

// Index 3 set to true gives "#define SV_FC_3 1". Both maps are sorted, so the same constants set
// in a different order give identical text and thus the same Function::cacheKey.
std::string FunctionConstantValues::defines() const
{
    // Appended piece by piece: pipeline builds make these for every variant.
    std::string out;
    // An indexed line takes 14 characters of prefix, the digits and 3 more, so 20 covers indices
    // up to 999. Named constants are not counted; the string grows for them.
    out.reserve(m_byIndex.size() * 20);
    char number[16];
    for (const auto& [index, value] : m_byIndex) {
        out.append("#define SV_FC_");
        out.append(number, static_cast<size_t>(std::snprintf(number, sizeof(number), "%u", index)));
        out.append(value ? " 1\n" : " 0\n");
    }
    for (const auto& [name, value] : m_byName) {
        // A name that could not be a macro is left out silently, since its line would break the
        // shader source.
        if (isIdentifier(name)) {
            out.append("#define ").append(name).append(value ? " 1\n" : " 0\n");
        }
    }
    return out;
}

std::string Function::specialisedSource() const
{
    if (m_defines.empty())
        return m_source;
    // Defines must follow the #version line.
    const size_t version = m_source.find("#version");
    if (version == std::string::npos)
        return m_defines + m_source;
    const size_t lineEnd = m_source.find('\n', version);
    // The source ends on its version line, so a newline is added to keep the first define off it.
    if (lineEnd == std::string::npos)
        return m_source + "\n" + m_defines;
    return m_source.substr(0, lineEnd + 1) + m_defines + "#line 2\n" + m_source.substr(lineEnd + 1);
}

std::map<std::string, uint32_t> Function::samplerPairs() const
{
    static const std::regex pragma(
        R"(#pragma\s+sv_sampler\s*\(\s*([A-Za-z_][A-Za-z0-9_]*)\s*,\s*([0-9]+)\s*\))");
    std::map<std::string, uint32_t> pairs;
    for (auto it = std::sregex_iterator(m_source.begin(), m_source.end(), pragma);
         it != std::sregex_iterator(); ++it)
        pairs[(*it)[1].str()] = static_cast<uint32_t>(std::stoul((*it)[2].str()));
    return pairs;
}

Ref<Library> Library::loadFromFile(const std::string& path, std::string* error)
{
    // The library sits beside the runtime's programs, never in a content pak: disk only.
    std::vector<uint8_t> fileBytes;
    const FileReadStatus status = ReadDiskFileBytes(path, fileBytes, MaxLibraryBytes);
    // An empty file counts as no problem here and is then rejected by the parser for its missing
    // header.
    if (const std::string problem = readProblem(status, path); !problem.empty()) {
        if (error)
            *error = problem;
        return nullptr;
    }
    const std::string bytes(fileBytes.begin(), fileBytes.end());
    std::string parseError;
    auto library = loadFromMemory(bytes, &parseError);
    if (!library) {
        if (error)
            *error = "Shader library '" + path + "': " + parseError;
        return nullptr;
    }
    library->m_path = path;
    return library;
}

Ref<Library> Library::loadFromMemory(const std::string& bytes, std::string* error)
{
    auto fail = [&](const std::string& why) -> Ref<Library> {
        if (error)
            *error = why;
        return nullptr;
    };
    size_t pos = 0;
    // Takes the next line without its newline and moves pos past it. A last line lacking a newline
    // counts as missing, so "end" must be terminated as well.
    auto readLine = [&](std::string& line) {
        const size_t end = bytes.find('\n', pos);
        if (end == std::string::npos)
            return false;
        line = bytes.substr(pos, end - pos);
        pos = end + 1;
        return true;
    };
    std::string line;
    if (!readLine(line) || line != Magic)
        return fail("not a shader library (bad header)");
    auto library = std::make_shared<Library>();
    for (;;) {
        if (!readLine(line))
            return fail("truncated (no end line)");
        if (line == "end")
            break;
        std::istringstream fields(line);
        std::string keyword, name, stage;
        unsigned long long length = 0;
        // Fields are split at whitespace and anything after the count is ignored. A count of -1
        // wraps to a huge number, which the bounds check below rejects.
        if (!(fields >> keyword >> name >> stage >> length) || keyword != "function" || !isIdentifier(name))
            return fail("malformed function line '" + line.substr(0, 80) + "'");
        FunctionType type;
        if (stage == "vertex")
            type = FunctionType::Vertex;
        else if (stage == "fragment")
            type = FunctionType::Fragment;
        else if (stage == "kernel")
            type = FunctionType::Kernel;
        else
            return fail("function '" + name + "' has unknown stage '" + stage + "'");
        // The order of the tests keeps the subtraction from wrapping and the index in range. With
        // 10 bytes left, a length of 11 fails the first test, 10 fails the second for want of a
        // newline, and 9 passes if the tenth byte is one.
        if (length > bytes.size() - pos || bytes.size() - pos - length < 1 || bytes[pos + length] != '\n')
            return fail("function '" + name + "' runs past the end of the file");
        for (const auto& entry : library->m_entries)
            if (entry.name == name)
                return fail("function '" + name + "' appears twice");
        library->m_entries.push_back({name, type, bytes.substr(pos, length)});
        // Skips the source by its count, so lines inside it that read "end" or "function" are
        // never taken for library lines.
        pos += length + 1;
    }
    return library;
}

Ref<Library> Library::fromSources(const std::vector<FunctionSource>& functions, std::string* error)
{
    auto fail = [&](const std::string& why) -> Ref<Library> {
        if (error)
            *error = why;
        return nullptr;
    };
    // Stricter than the parser, which accepts a file holding only the header and the end line.
    if (functions.empty())
        return fail("no functions");
    auto library = std::make_shared<Library>();
    for (const FunctionSource& function : functions) {
        if (!isIdentifier(function.name))
            return fail("function name '" + function.name.substr(0, 80) + "' is not an identifier");
        // An empty source fails this test too.
        if (function.source.find("#version") == std::string::npos)
            return fail("function '" + function.name + "' has no #version line");
        for (const auto& entry : library->m_entries)
            if (entry.name == function.name)
                return fail("function '" + function.name + "' appears twice");
        library->m_entries.push_back({function.name, function.type, function.source});
    }
    return library;
}

std::vector<std::string> Library::functionNames() const
{
    std::vector<std::string> names;
    for (const auto& entry : m_entries)
        names.push_back(entry.name);
    return names;
}

Ref<Function> Library::newFunction(const std::string& name) const
{
    for (const auto& entry : m_entries)
        if (entry.name == name)
            return std::make_shared<Function>(entry.name, entry.type, entry.source, std::string());
    return nullptr;
}

// Each call builds a new Function with its own copy of the source. Empty constants give empty
// defines, so the result then equals that of the overload without constants.
Ref<Function> Library::newFunction(
    const std::string& name, const FunctionConstantValues& constants, std::string* error) const
{
    for (const auto& entry : m_entries)
        if (entry.name == name)
            return std::make_shared<Function>(entry.name, entry.type, entry.source, constants.defines());
    if (error)
        *error = "Function '" + name + "' is not in the shader library";
    return nullptr;
}

} // namespace Solvarin::GPU
