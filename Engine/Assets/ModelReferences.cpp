#include "Assets/ModelReferences.h"

#include "Core/AsciiCase.h"
#include "Core/Files/FileBytes.h"
#include "Core/HexDigit.h"
#include "Core/Json/JsonDocument.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace Solvarin {

namespace fs = std::filesystem;

namespace {

/// A glTF's JSON and an OBJ's material library are small beside the model: larger ones are not searched.
constexpr uint64_t kMaxReferenceTextBytes = 64ull << 20;

void addName(ModelReferences& refs, std::string name)
{
    if (name.empty() || std::find(refs.names.begin(), refs.names.end(), name) != refs.names.end())
        return;
    refs.names.push_back(std::move(name));
}

/// A URI reference's percent escapes decoded; a broken escape is kept as written.
std::string percentDecoded(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const int high = i + 2 < text.size() && text[i] == '%' ? HexDigitValue(text[i + 1]) : -1;
        const int low = high >= 0 ? HexDigitValue(text[i + 2]) : -1;
        if (low >= 0) {
            out.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

void addGltfUris(ModelReferences& refs, const nlohmann::json& document)
{
    if (!document.is_object())
        return;
    for (const char* list : {"buffers", "images"}) {
        const auto entries = document.find(list);
        if (entries == document.end() || !entries->is_array())
            continue;
        for (const nlohmann::json& entry : *entries) {
            const auto uri = entry.is_object() ? entry.find("uri") : entry.end();
            if (!entry.is_object() || uri == entry.end() || !uri->is_string())
                continue;
            const std::string& text = uri->get_ref<const std::string&>();
            if (text.rfind("data:", 0) == 0)
                continue;
            addName(refs, percentDecoded(text));
        }
    }
}

uint32_t littleEndian32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

/// The JSON chunk of a binary glTF: 12 bytes of header, then a chunk of 8 bytes of header typed "JSON".
void readGlb(ModelReferences& refs, const fs::path& model)
{
    // The header and the JSON chunk only: the binary chunk after them may be large.
    std::ifstream in(model, std::ios::binary);
    uint8_t header[20] = {};
    if (!in.read(reinterpret_cast<char*>(header), sizeof header) || std::memcmp(header, "glTF", 4) != 0
        || std::memcmp(header + 16, "JSON", 4) != 0)
        return;
    const uint32_t length = littleEndian32(header + 12);
    if (length == 0 || length > kMaxReferenceTextBytes)
        return;
    std::string text(length, '\0');
    if (!in.read(text.data(), length))
        return;
    addGltfUris(refs, JsonDocument::parseOrDiscarded(text));
}

void readGltf(ModelReferences& refs, const fs::path& model)
{
    std::vector<uint8_t> bytes;
    if (ReadDiskFileBytes(model.string(), bytes, kMaxReferenceTextBytes) != FileReadStatus::Read)
        return;
    addGltfUris(refs, JsonDocument::parseOrDiscarded(bytes));
}

std::string trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

/// The rest of a line after its keyword, trimmed.
std::string rest(const std::string& line, size_t keyword)
{
    return trimmed(line.substr(std::min(keyword, line.size())));
}

/// How many values a texture-map option of a material library takes: at least `least`, more while they are
/// numbers, up to `atMost`. False for no option of the format.
bool optionArity(const std::string& option, size_t& least, size_t& atMost)
{
    least = atMost = 1;
    if (option == "-o" || option == "-s" || option == "-t") {
        atMost = 3;
        return true;
    }
    if (option == "-mm") {
        least = atMost = 2;
        return true;
    }
    for (const char* one :
        {"-bm", "-blendu", "-blendv", "-boost", "-texres", "-clamp", "-cc", "-imfchan", "-type"})
        if (option == one)
            return true;
    return false;
}

bool isNumber(const std::string& token)
{
    char* end = nullptr;
    std::strtod(token.c_str(), &end);
    return end && *end == '\0' && end != token.c_str();
}

/// The file of a texture-map statement, its options skipped: what is left, spaces and all.
std::string mapFile(const std::string& arguments)
{
    std::istringstream words(arguments);
    std::vector<std::string> tokens;
    for (std::string token; words >> token;)
        tokens.push_back(token);
    size_t i = 0;
    size_t least = 0, atMost = 0;
    while (i < tokens.size() && tokens[i].size() > 1 && tokens[i][0] == '-'
        && optionArity(asciiLowerCase(tokens[i]), least, atMost)) {
        ++i;
        // One token always stays for the file.
        for (size_t taken = 0;
             taken < atMost && i + 1 < tokens.size() && (taken < least || isNumber(tokens[i])); ++taken)
            ++i;
    }
    std::string file;
    for (; i < tokens.size(); ++i)
        file += (file.empty() ? "" : " ") + tokens[i];
    return file;
}

void readMtl(ModelReferences& refs, const fs::path& library)
{
    std::vector<uint8_t> bytes;
    if (ReadDiskFileBytes(library.string(), bytes, kMaxReferenceTextBytes) != FileReadStatus::Read)
        return;
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    static const char* const kMaps[] = {"map_ka", "map_kd", "map_ks", "map_ke", "map_ns", "map_d", "map_bump",
        "bump", "disp", "decal", "refl", "norm", "map_pr", "map_pm", "map_ps", "map_ao", "map_kn"};
    for (std::string line; std::getline(in, line);) {
        const std::string text = trimmed(line);
        const size_t space = text.find_first_of(" \t");
        if (space == std::string::npos)
            continue;
        const std::string keyword = asciiLowerCase(text.substr(0, space));
        if (std::find(std::begin(kMaps), std::end(kMaps), keyword) != std::end(kMaps))
            addName(refs, mapFile(rest(text, space)));
    }
}

void readObj(ModelReferences& refs, const fs::path& model)
{
    // Line by line: a model's vertex lines may run to hundreds of megabytes.
    std::ifstream in(model);
    std::vector<std::string> libraries;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("mtllib", 0) != 0 || line.size() < 7 || (line[6] != ' ' && line[6] != '\t'))
            continue;
        const std::string name = rest(line, 7);
        if (!name.empty())
            libraries.push_back(name);
    }
    for (const std::string& name : libraries) {
        addName(refs, name);
        const ModelReferenceTarget target = ModelReferenceTarget::resolve(model.parent_path(), name);
        // A library that may not be followed is reported by the caller; its maps are not read.
        if (target.refusal.empty() && target.exists)
            readMtl(refs, model.parent_path() / target.relative);
    }
}

bool leadsUp(const fs::path& relative)
{
    return !relative.empty() && *relative.begin() == "..";
}

} // namespace

ModelReferences ModelReferences::read(const fs::path& model)
{
    ModelReferences refs;
    try {
        const std::string extension = asciiLowerCase(model.extension().string());
        if (extension == ".gltf")
            readGltf(refs, model);
        else if (extension == ".glb")
            readGlb(refs, model);
        else if (extension == ".obj")
            readObj(refs, model);
    } catch (const std::exception&) {
        // A name list cut short by an I/O or allocation failure still holds what was found.
    }
    return refs;
}

ModelReferenceTarget ModelReferenceTarget::resolve(const fs::path& folder, const std::string& name)
{
    ModelReferenceTarget target;
    // "C:" alone is a Windows drive written by another tool: the name is looked for as given.
    const size_t colon = name.find(':');
    const bool scheme = colon != std::string::npos && colon > 1
        && std::all_of(name.begin(), name.begin() + colon, [](char c) {
               return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
           });
    if (scheme) {
        target.refusal = "a URI";
        return target;
    }
    const fs::path given(name);
    if (given.is_absolute() || given.has_root_directory()) {
        target.refusal = "an absolute path";
        return target;
    }
    const fs::path relative = given.lexically_normal();
    if (leadsUp(relative) || relative.empty() || relative == ".") {
        target.refusal = "outside its folder";
        return target;
    }
    std::error_code ec;
    const fs::path inside = folder / relative;
    const fs::path real = fs::weakly_canonical(inside, ec);
    const fs::path realFolder = fs::weakly_canonical(folder, ec);
    if (ec || leadsUp(real.lexically_relative(realFolder)) || real.lexically_relative(realFolder).empty()) {
        target.refusal = "a link leading outside its folder";
        return target;
    }
    target.relative = relative;
    target.exists = fs::is_regular_file(fs::status(inside, ec));
    return target;
}

} // namespace Solvarin
