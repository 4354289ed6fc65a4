// Cooked mesh files and the scene's ".bak" reach the disk before they are
// renamed into place. This program's own fsync stands in for the C library's
// (the runtime library binds to it) and records which files were flushed.
#include "Support/TempFolder.h"

#include "Rendering/Meshes/Mesh.h"
#include "Serialization/Cooked/CookedMeshFile.h"
#include "Serialization/SceneSerializer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <mutex>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

using namespace Solvarin;

namespace {

// Guards the list below, since fsync may be called from any thread.
std::mutex s_mutex;
std::vector<std::string> s_flushed;

// Returns a copy made under the lock, so callers can search it freely. The list only grows, so an
// earlier flushedCount() is always a valid start.
std::vector<std::string> flushedSince(size_t first)
{
    std::lock_guard lock(s_mutex);
    return {s_flushed.begin() + static_cast<std::ptrdiff_t>(first), s_flushed.end()};
}

size_t flushedCount()
{
    std::lock_guard lock(s_mutex);
    return s_flushed.size();
}

bool anyStartsWith(const std::vector<std::string>& paths, const std::string& prefix)
{
    for (const std::string& p : paths)
        if (p.rfind(prefix, 0) == 0)
            return true;
    return false;
}

} // namespace

// The path is looked up at the moment of the flush. A file flushed after its rename would be
// recorded under its final name and miss the ".saving-" prefix.
extern "C" int fsync(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    // readlink adds no terminator, so the length is passed on.
    if (n > 0) {
        std::lock_guard lock(s_mutex);
        s_flushed.emplace_back(target, static_cast<size_t>(n));
    }
    // The direct system call still flushes the file; calling fsync here would recurse.
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

TEST(PublicationSync, CookedMeshFilesAndSceneBackupsAreFlushedBeforeTheirRename)
{
    TempFolder temp;
    // The links under /proc show resolved paths, so a temp folder reached through a symlink would
    // not match otherwise.
    const std::string folder = std::filesystem::canonical(temp.path()).string();

    auto mesh = std::make_shared<Mesh>();
    std::vector<Vertex> vertices(3);
    vertices[1].position = {1, 0, 0};
    mesh->setVertices(vertices);
    mesh->setIndices({0, 1, 2});
    const std::string meshFile = folder + "/Level.meshes/a.smesh";
    size_t first = flushedCount();
    ASSERT_TRUE(SaveCookedMeshBinary(meshFile, *mesh, true));
    EXPECT_TRUE(anyStartsWith(flushedSince(first), meshFile + ".saving-"));

    const std::string scene = folder + "/Level.sscene";
    ASSERT_TRUE(SceneSerializer::WriteScenePayloadAtomically(scene, "{\"first\":1}"));
    // Counting starts after the first write, because only the second has an existing scene to back
    // up.
    first = flushedCount();
    ASSERT_TRUE(SceneSerializer::WriteScenePayloadAtomically(scene, "{\"second\":2}"));
    EXPECT_EQ(readFile(scene + ".bak"), "{\"first\":1}");
    const auto flushed = flushedSince(first);
    EXPECT_TRUE(anyStartsWith(flushed, scene + ".bak.saving-"));
    EXPECT_TRUE(anyStartsWith(flushed, scene + ".saving-"));
}
