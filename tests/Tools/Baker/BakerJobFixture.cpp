/*
 * Builds valid bake jobs on disk and runs the built programs on them. The constructor fills two
 * JSON documents and a map of binary payloads in memory; setTarget and addOccluder change a
 * document and the map together, so that names, counts and bytes agree. Nothing reaches the disk
 * until write, which computes the hashes from the final bytes. runProgram goes through the shell
 * and returns the exit status with both output streams.
 */
#include "BakerJobFixture.h"

#include "Baker/ContractReader.h"

#include <cstring>
#include <fstream>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

// Creates missing parent folders first, so a payload name may contain subfolders; an existing file
// is replaced.
void writeBytes(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Uses the baker's own hash and format functions, so the text has exactly the form the reader
// compares against.
std::string hashOf(const std::vector<uint8_t>& bytes)
{
    return Solvarin::Baker::format_hash(Solvarin::Baker::fnv1a(bytes.data(), bytes.size()));
}

std::string slurp(const fs::path& path)
{
    // Stream buffer iterators copy the bytes as they are, without skipping whitespace.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

BakerJobFixture::BakerJobFixture()
{
    // No hashes are set here; write adds them once a test has finished its edits.
    contract = {{"magic", "SOLVARIN_CYCLES_SCENE"}, {"version", 3},
        {"coordinateSystem", "right_handed_y_up_world_space"}, {"colorSpace", "linear_rec709"},
        {"lightEnergyModel", "cycles_normalized_flux_v2"}, {"rangeFalloff", "inverse_square_smooth_cutoff_v1"},
        {"bakeEmissiveLighting", false}, {"ambient", {0.5, 0.5, 0.5}},
        {"materials",
            {{{"name", "Grey"}, {"baseColor", {0.8, 0.8, 0.8, 1.0}}, {"metallic", 0.0}, {"roughness", 1.0},
                {"uvTiling", {1.0, 1.0}}, {"uvOffset", {0.0, 0.0}}, {"emission", {0.0, 0.0, 0.0}},
                {"emissionStrength", 0.0}, {"renderMode", 0}, {"alphaCutoff", 0.5}}}},
        {"occluders", nlohmann::json::array()}, {"lights", nlohmann::json::array()}};
    // Has to be assigned before setTarget runs, because setTarget adds the payload names and the
    // counts to this object.
    job = {{"magic", "SOLVARIN_CYCLES_BAKE"}, {"version", 6}, {"jobType", "lightmap"},
        {"sceneContract", "scene_contract.json"}, {"outputExr", "out/atlas.exr"}, {"bakeTarget", "Target"},
        {"device", "METAL"}, {"width", 8}, {"height", 8}, {"samples", 4}, {"maxBounces", 2}, {"padding", 2},
        {"denoise", false}, {"targetAtlasIndex", 0}};
    // A unit quad in the xz plane whose atlas UVs fill the atlas.
    setTarget({0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1}, {0, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1}, {0, 1, 2, 0, 2, 3});
}

void BakerJobFixture::setTarget(const std::vector<float>& atlasUVs, const std::vector<float>& positions,
    const std::vector<uint32_t>& indices)
{
    // Counts follow from the array lengths: the default quad has 6 indices and 12 position floats,
    // so T = 2 and V = 4.
    const size_t T = indices.size() / 3, V = positions.size() / 3;
    std::vector<float> normals;
    for (size_t i = 0; i < V; ++i)
        normals.insert(normals.end(), {0.0f, 1.0f, 0.0f});
    // The job key serves as the file name too: "triangleData" is stored as triangleData.bin.
    // Material ids are one per triangle and surface UVs six floats per triangle.
    const std::pair<const char*, std::vector<uint8_t>> files[] = {{"triangleData", payloadBytes(atlasUVs)},
        {"targetMaterialData", payloadBytes(std::vector<uint32_t>(T, 0))},
        {"targetPositionData", payloadBytes(positions)}, {"targetNormalData", payloadBytes(normals)},
        {"targetSurfaceUVData", payloadBytes(std::vector<float>(6 * T, 0.0f))},
        {"targetIndexData", payloadBytes(indices)}};
    for (const auto& [key, bytes] : files) {
        // Overwrites the entries of an earlier target, so calling this again replaces the mesh
        // completely.
        payloads[std::string(key) + ".bin"] = bytes;
        job[key] = std::string(key) + ".bin";
    }
    job["triangleCount"] = T;
    job["targetVertexCount"] = V;
}

void BakerJobFixture::addOccluder(int32_t group, const std::vector<float>& positions,
    const std::vector<uint32_t>& indices)
{
    // n is read before the new entry is appended, so the first occluder's files start with
    // "occluder0_", the names tests use to edit its payloads.
    const size_t T = indices.size() / 3, V = positions.size() / 3, n = contract["occluders"].size();
    std::vector<float> normals;
    for (size_t i = 0; i < V; ++i)
        normals.insert(normals.end(), {0.0f, 1.0f, 0.0f});
    nlohmann::json occluder = {{"group", group}, {"vertexCount", V}, {"triangleCount", T}};
    const std::pair<const char*, std::vector<uint8_t>> files[] = {{"positions", payloadBytes(positions)},
        {"normals", payloadBytes(normals)}, {"surfaceUVs", payloadBytes(std::vector<float>(6 * T, 0.0f))},
        {"indices", payloadBytes(indices)}, {"materialIds", payloadBytes(std::vector<uint32_t>(T, 0))}};
    for (const auto& [key, bytes] : files) {
        const std::string name = "occluder" + std::to_string(n) + "_" + key + ".bin";
        payloads[name] = bytes;
        occluder[key] = name;
    }
    contract["occluders"].push_back(occluder);
}

// The order matters: occluder hashes go into the contract, the contract is then turned to text,
// and the digest of that text goes into the job, which is written last. Changing the contract
// after its dump would leave the job with a digest that does not match.
void BakerJobFixture::write(bool keepHashes)
{
    for (const auto& [name, bytes] : payloads)
        writeBytes(folder.path() / name, bytes);
    auto hashesFor = [&](nlohmann::json& document, std::initializer_list<const char*> keys) {
        // With keepHashes, a set of hashes already present stays as it is; a document without one
        // still gets it.
        if (keepHashes && document.contains("payloadHashes"))
            return;
        nlohmann::json hashes = nlohmann::json::object();
        // Skips keys that are absent, are not strings or name no known payload, so a test can
        // break a reference without making the fixture fail.
        for (const char* key : keys)
            if (document.contains(key) && document[key].is_string() && payloads.count(document[key].get<std::string>()))
                hashes[key] = hashOf(payloads[document[key].get<std::string>()]);
        document["payloadHashes"] = hashes;
    };
    // operator[] adds a null "occluders" when a test has removed that key; the loop then has
    // nothing to visit.
    for (nlohmann::json& occluder : contract["occluders"])
        hashesFor(occluder, {"positions", "normals", "surfaceUVs", "indices", "materialIds"});
    // Kept in a variable so that the file and the digest come from the same bytes.
    const std::string contractText = contract.dump();
    writeFile(contractPath().string(), contractText);
    hashesFor(job, {"triangleData", "targetMaterialData", "targetPositionData", "targetNormalData",
                       "targetSurfaceUVData", "targetIndexData"});
    if (!keepHashes || !job.contains("sceneContractHash"))
        job["sceneContractHash"] = hashOf(std::vector<uint8_t>(contractText.begin(), contractText.end()));
    writeFile(jobPath().string(), job.dump());
}

BakerRun runProgram(const std::string& program, const std::vector<std::string>& arguments)
{
    TempFolder streams;
    // Single quotes keep spaces intact and pass an empty argument through as one. An argument must
    // not contain a single quote itself, as that would end the quoting.
    std::string command = "'" + std::string(SOLVARIN_BINARY_DIR) + "/" + program + "'";
    for (const std::string& a : arguments)
        command += " '" + a + "'";
    command += " >'" + (streams / "out") + "' 2>'" + (streams / "err") + "'";
    const int raw = std::system(command.c_str());
    BakerRun run;
    // system returns a wait status, not an exit code, so it is unpacked here; -1 means the shell
    // did not exit normally.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    // Read only after system has returned, when both files are complete.
    run.out = slurp(streams.path() / "out");
    run.err = slurp(streams.path() / "err");
    return run;
}

BakerRun runBaker(const std::vector<std::string>& arguments)
{
    return runProgram("Resources/Cycles/SolvarinCyclesBaker", arguments);
}
