/*
 * Fills a decal's four texture slots through one shared helper, so that a slot's texture and its
 * path change together.
 */
#include "Scene/Components/Effects/Decal.h"

#include "Rendering/Textures/Texture2D.h"

namespace Solvarin {

namespace {

// Null empties the path as well. To keep the path of a texture that failed to load, leave these
// setters out and write the path field itself.
void assign(std::shared_ptr<Texture2D>& slot, std::string& path, const std::shared_ptr<Texture2D>& texture)
{
    slot = texture;
    path = texture ? texture->path : std::string();
}

} // namespace

Decal::Decal() = default;
Decal::~Decal() = default;

void Decal::setAlbedoTexture(const std::shared_ptr<Texture2D>& texture)
{
    assign(albedoTexture, albedoPath, texture);
}

void Decal::setNormalTexture(const std::shared_ptr<Texture2D>& texture)
{
    assign(normalTexture, normalPath, texture);
}

void Decal::setORMTexture(const std::shared_ptr<Texture2D>& texture)
{
    assign(ormTexture, ormPath, texture);
}

void Decal::setMaskTexture(const std::shared_ptr<Texture2D>& texture)
{
    assign(maskTexture, maskPath, texture);
}

} // namespace Solvarin
