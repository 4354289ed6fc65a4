#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace Solvarin {

/// The other files a model file names, read without the model reader: a glTF's (".gltf", ".glb") buffers and
/// images, an OBJ's material libraries and the texture maps those libraries name. Other formats keep their
/// data inside or name nothing this reads, and list none. Any thread; never throws.
struct ModelReferences {
    /// The names as the file gives them (percent-decoded for glTF), each once, in the order met. A glTF's
    /// data: URIs are left out: their bytes are inline.
    std::vector<std::string> names;

    /// The names `model` gives. A file that cannot be read, or whose names cannot be found (a glTF that is
    /// no JSON), names none: its reader reports the file itself.
    static ModelReferences read(const std::filesystem::path& model);
};

/// Where one referenced name leads from the model's folder.
struct ModelReferenceTarget {
    /// The file relative to the folder, lexically normal; empty when refused.
    std::filesystem::path relative;
    /// False for a name that leads to no file (the reader reports it, or does without).
    bool exists = false;
    /// Why the name may not be followed: "an absolute path", "a URI", "outside its folder" (through "..") or
    /// "a link leading outside its folder"; empty when it may.
    std::string refusal;

    /// Checks `name` against `folder` (an absolute, normal path).
    static ModelReferenceTarget resolve(const std::filesystem::path& folder, const std::string& name);
};

} // namespace Solvarin
