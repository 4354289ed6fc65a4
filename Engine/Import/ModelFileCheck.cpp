#include "Import/ModelFileCheck.h"

#include "Core/AsciiCase.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace Solvarin {

namespace fs = std::filesystem;

namespace {

/// Memory a model may take while it is read and post-processed; files whose
/// counts would need more are refused before Assimp allocates for them.
constexpr uint64_t kMaxModelImportBytes = uint64_t(4) << 30;
/// Rough cost of one vertex and one face through Assimp's arrays, its
/// post-processing copies and the engine's mesh.
constexpr uint64_t kImportBytesPerVertex = 256;
constexpr uint64_t kImportBytesPerFace = 64;
/// Headers are read this far; real ones take a few hundred bytes.
constexpr size_t kHeadBytes = 64 * 1024;
/// Sums saturate here, far above any file.
constexpr uint64_t kSaturated = UINT64_MAX / 4;

uint64_t saturatingProduct(uint64_t a, uint64_t b)
{
    return (b != 0 && a > kSaturated / b) ? kSaturated : a * b;
}

uint64_t saturatingSum(uint64_t a, uint64_t b)
{
    return std::min(a + std::min(b, kSaturated), kSaturated);
}

/// First bytes of `path`, where text headers keep their counts.
std::string FileHead(const std::string& path)
{
    // A prefix of a model that may be large: never the whole file.
    std::ifstream in(path, std::ios::binary);
    std::string head(kHeadBytes, '\0');
    if (in)
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(in ? head.size() : static_cast<size_t>(in.gcount()));
    return head;
}

/// Reads a decimal count at `at`, saturating far above any count we accept.
bool ReadCount(const std::string& text, size_t& at, uint64_t& count)
{
    if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at])))
        return false;
    count = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at)
        count = count > UINT64_MAX / 100 ? UINT64_MAX / 10 : count * 10 + uint64_t(text[at] - '0');
    return true;
}

std::string HeaderCountsProblem(uint64_t vertices, uint64_t faces)
{
    // Assimp keeps these counts in 32 bits: a larger one wraps around.
    if (vertices > UINT32_MAX || faces > UINT32_MAX)
        return "header declares " + std::to_string(vertices) + " vertices and " + std::to_string(faces)
            + " faces";
    return ModelImportCountsProblem(vertices, faces);
}

// An ASCII record may end the file without its line break.
bool NeedsMoreThanTheBody(const ModelFileCheck& check)
{
    return check.declaredBytes > saturatingSum(check.bodyBytes, 1);
}

std::string BodyShortfall(const ModelFileCheck& check, const std::string& what)
{
    return "header declares " + what + " needing at least " + std::to_string(check.declaredBytes)
        + " bytes; the file holds " + std::to_string(check.bodyBytes) + " after its header";
}

/// OFF: "OFF" (or a variant ending in it), then vertex, face and edge counts. An ASCII vertex needs 6 bytes,
/// a face 2; binary records are larger.
void CheckOff(const std::string& head, uint64_t fileSize, ModelFileCheck& check)
{
    size_t at = 0;
    auto skipBlank = [&] {
        while (at < head.size()) {
            if (head[at] == '#') {
                while (at < head.size() && head[at] != '\n')
                    ++at;
            } else if (std::isspace(static_cast<unsigned char>(head[at]))) {
                ++at;
            } else {
                break;
            }
        }
    };
    skipBlank();
    const size_t keyword = at;
    while (at < head.size() && std::isalnum(static_cast<unsigned char>(head[at])))
        ++at;
    const std::string first = head.substr(keyword, at - keyword);
    if (first.size() < 3 || first.compare(first.size() - 3, 3, "OFF") != 0)
        return;
    uint64_t counts[2] = {0, 0};
    for (uint64_t& count : counts) {
        skipBlank();
        if (!ReadCount(head, at, count))
            return;
    }
    if (std::string problem = HeaderCountsProblem(counts[0], counts[1]); !problem.empty()) {
        check.problem = std::move(problem);
        return;
    }
    while (at < head.size() && head[at] != '\n')
        ++at;
    check.bodyBytes = fileSize - std::min<uint64_t>(fileSize, at + 1);
    check.declaredBytes = saturatingSum(saturatingProduct(counts[0], 6), saturatingProduct(counts[1], 2));
    if (NeedsMoreThanTheBody(check))
        check.problem = BodyShortfall(
            check, std::to_string(counts[0]) + " vertices and " + std::to_string(counts[1]) + " faces");
}

/// Bytes of one binary PLY value; 1 for a type Assimp will refuse anyway, so the sum stays a lower bound.
uint64_t PlyTypeBytes(const std::string& type)
{
    static const std::pair<const char*, uint64_t> kSizes[] = {{"char", 1}, {"int8", 1}, {"uchar", 1},
        {"uint8", 1}, {"short", 2}, {"int16", 2}, {"ushort", 2}, {"uint16", 2}, {"int", 4}, {"int32", 4},
        {"uint", 4}, {"uint32", 4}, {"float", 4}, {"float32", 4}, {"double", 8}, {"float64", 8}};
    for (const auto& [name, bytes] : kSizes)
        if (type == name)
            return bytes;
    return 1;
}

std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> words;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at])))
            ++at;
        const size_t start = at;
        while (at < line.size() && !std::isspace(static_cast<unsigned char>(line[at])))
            ++at;
        if (at > start)
            words.push_back(line.substr(start, at - start));
    }
    return words;
}

/// PLY: elements with a count each and their properties. Vertex elements count as vertices and every other
/// element as faces against the memory limit; against the file, each ASCII value needs 2 bytes (a digit and a
/// separator) and each binary record its size (a list its count).
void CheckPly(const std::string& head, uint64_t fileSize, ModelFileCheck& check)
{
    if (head.compare(0, 3, "ply") != 0)
        return;
    struct Element {
        std::string name;
        uint64_t count = 0;
        uint64_t asciiBytes = 0, binaryBytes = 0;
    };
    std::vector<Element> elements;
    bool ascii = true;
    size_t bodyStart = std::string::npos;
    for (size_t line = 0; line < head.size();) {
        size_t end = head.find('\n', line);
        if (end == std::string::npos)
            end = head.size();
        const std::vector<std::string> words = Words(head.substr(line, end - line));
        line = end + 1;
        if (words.empty())
            continue;
        if (words[0] == "end_header") {
            bodyStart = std::min(line, head.size());
            break;
        }
        if (words[0] == "format" && words.size() >= 2) {
            ascii = words[1] == "ascii";
        } else if (words[0] == "element" && words.size() >= 3) {
            size_t at = 0;
            Element element;
            element.name = words[1];
            if (ReadCount(words[2], at, element.count))
                elements.push_back(element);
        } else if (words[0] == "property" && !elements.empty()) {
            Element& element = elements.back();
            element.asciiBytes += 2;
            if (words.size() >= 2)
                element.binaryBytes += PlyTypeBytes(words[1] == "list" && words.size() >= 3 ? words[2] : words[1]);
        }
    }
    uint64_t vertices = 0, faces = 0;
    for (const Element& element : elements) {
        uint64_t& total = element.name == "vertex" ? vertices : faces;
        total = std::min<uint64_t>(total + element.count, UINT64_MAX / 2);
    }
    if (std::string problem = HeaderCountsProblem(vertices, faces); !problem.empty()) {
        check.problem = std::move(problem);
        return;
    }
    // Without its end in the first bytes, the header's own length is not known: the whole file bounds the body.
    check.bodyBytes = fileSize - std::min<uint64_t>(fileSize, bodyStart == std::string::npos ? 0 : bodyStart);
    const Element* largest = nullptr;
    uint64_t largestBytes = 0;
    for (const Element& element : elements) {
        // An element without properties still takes a line, or is never worth a record.
        const uint64_t record = std::max<uint64_t>(ascii ? element.asciiBytes : element.binaryBytes, 1);
        const uint64_t bytes = saturatingProduct(element.count, record);
        check.declaredBytes = saturatingSum(check.declaredBytes, bytes);
        if (!largest || bytes > largestBytes) {
            largest = &element;
            largestBytes = bytes;
        }
    }
    if (largest && NeedsMoreThanTheBody(check))
        check.problem = BodyShortfall(check, std::to_string(largest->count) + " " + largest->name + " elements");
}

} // namespace

std::string ModelImportCountsProblem(uint64_t vertices, uint64_t faces)
{
    const uint64_t limit = kMaxModelImportBytes;
    const bool tooMany = vertices > limit / kImportBytesPerVertex || faces > limit / kImportBytesPerFace
        || vertices * kImportBytesPerVertex + faces * kImportBytesPerFace > limit;
    if (!tooMany)
        return {};
    return std::to_string(vertices) + " vertices and " + std::to_string(faces)
        + " faces need more than the import limit of " + std::to_string(limit >> 20) + " MB";
}

ModelFileCheck ModelFileCheck::run(const std::string& path)
{
    ModelFileCheck check;
    const std::string ext = asciiLowerCase(fs::path(path).extension().string());
    if (ext != ".off" && ext != ".ply")
        return check;
    std::error_code ec;
    const uint64_t fileSize = fs::file_size(path, ec);
    if (ec)
        return check; // Assimp reports the unreadable file
    const std::string head = FileHead(path);
    if (ext == ".off")
        CheckOff(head, fileSize, check);
    else
        CheckPly(head, fileSize, check);
    return check;
}

} // namespace Solvarin
