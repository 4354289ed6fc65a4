#pragma once

#include <string>
#include <vector>

namespace Solvarin {

/// Where the external texture encoder was looked for.
struct BasisuLocation {
    std::string path; ///< the chosen executable path (may be empty)
    bool found = false;
};

/// The external texture encoder ("basisu") that cooks 8-bit source images
/// into KTX2 files of the import cache. It is started without a shell, from
/// an argument list, and its output is published atomically. Any thread;
/// blocks the calling thread while the encoder runs; never throws.
class BasisuEncoder {
public:
    BasisuEncoder() = delete;

    /// The encoder executable: `SOLVARIN_BASISU_PATH` when set and non-empty
    /// (it must be absolute), else <folder of the running program>/../Resources/basisu.
    /// The current working folder is never searched. Logs nothing.
    static BasisuLocation locate();

    /// The encoder's arguments (without the program): -ktx2 -ldr_4x4
    /// -ktx2_zstandard_level 6, -srgb or -linear, [-y_flip], -mipmap,
    /// [-mip_renorm -normal_map], -effort 4, -file input, -output_file output,
    /// -no_status_output. A path that begins with '-' is passed as "./path"
    /// so it cannot be taken for an option.
    static std::vector<std::string> arguments(const std::string& inputPath, const std::string& outputPath,
                                              bool srgb, bool normalMap, bool flipY);
};

/// Cooks `inputPath` into the KTX2 file `outputPath` with the external
/// encoder. Creates the output's folders, runs the encoder on a temporary
/// output beside it and renames that into place when the encoder exited with
/// status 0 and wrote it. Two cooks of one output path in this process never
/// overlap: the second waits for the first. Failures log one line ("BasisU
/// CLI not found", "BasisU encode failed (status)", ...) and return false; an
/// existing output file is then left untouched.
bool EncodeKtx2WithBasisuCLI(const std::string& inputPath, const std::string& outputPath, bool srgb,
                             bool normalMap, bool flipY);

} // namespace Solvarin
