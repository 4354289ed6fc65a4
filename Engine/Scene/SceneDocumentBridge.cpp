#include "Scene/SceneDocumentBridge.h"

#include <cstdio>

namespace Solvarin::SceneDocumentBridge {
namespace {

bool unavailable(const char* what)
{
    std::fprintf(stderr, "[Scene] %s: the scene document reader and writer are not part of this build\n", what);
    return false;
}

} // namespace

bool saveScene(Scene* /*scene*/, const std::string& /*path*/)
{
    return unavailable("Save");
}

bool loadScene(Scene* /*scene*/, const std::string& /*path*/)
{
    return unavailable("Load");
}

bool copyScene(Scene* /*source*/, Scene* /*target*/, bool /*cooked*/)
{
    return unavailable("Copy");
}

} // namespace Solvarin::SceneDocumentBridge
