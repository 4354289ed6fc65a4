// "SampleGame.MeshMaker": in its first update builds a 1 m quad in its entity's XY plane facing +Z
// ("Solvarin.RenderResources" createMesh), a material bound to the module's "SampleGame.Stripes" shader
// ("Solvarin.MaterialShaders"), and a mesh renderer of both on its own entity.
#include "MeshMaker.h"

#include "HostedComponent.h"
#include "Surface.h"

#include <cstdio>

namespace SampleGame {
namespace {

// Assembles its renderer once, in the order the handles demand: the mesh and the material come
// first, because the shader binding needs the material and the renderer needs both. A handle of 0
// means the resource was refused and ends the attempt. Each outcome is logged, with both handles
// on success.
struct MeshMaker : HostedComponent {
    bool started = false;

    uint64_t quad(const SVRenderResourcesService& resources) const
    {
        SVMeshVertex vertices[4] {};
        // Counterclockwise as seen from +Z, which agrees with the normal set below. The index list
        // relies on this order.
        const float corners[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
        for (int i = 0; i < 4; ++i) {
            SVMeshVertex& v = vertices[i];
            v.position[0] = corners[i][0];
            v.position[1] = corners[i][1];
            v.normal[2] = 1.0f;
            v.tangent[0] = 1.0f;
            v.bitangent[1] = 1.0f;
            v.uv0[0] = v.uv1[0] = corners[i][0] + 0.5f;
            // V runs downwards while Y runs upwards: the corner (-0.5, -0.5) gets UV (0, 1) and
            // (0.5, 0.5) gets (1, 0).
            v.uv0[1] = v.uv1[1] = 0.5f - corners[i][1];
            for (float& c : v.color)
                c = 1.0f;
        }
        // Two triangles that share the diagonal from corner 0 to corner 2, both keeping the
        // counterclockwise order.
        const uint32_t indices[6] = {0, 1, 2, 0, 2, 3};
        SVMeshDescription description {};
        description.size = sizeof description;
        description.flags = SV_MESH_DOUBLE_SIDED;
        description.vertices = vertices;
        description.vertexCount = 4;
        description.indices = indices;
        description.indexCount = 6;
        return resources.createMesh(entity, &description);
    }

    void start()
    {
        // Set before anything can fail, so a refusal is logged once and not retried on every
        // update.
        started = true;
        const auto* resources = service<SVRenderResourcesService>("Solvarin.RenderResources");
        const auto* shaders = service<SVMaterialShadersService>("Solvarin.MaterialShaders");
        if (!resources || !shaders) {
            log("MeshMaker: no render resources");
            return;
        }
        const uint64_t mesh = quad(*resources);
        const SVMaterialProperties surface = plainSurface(1.0f, 1.0f, 1.0f);
        const uint64_t material = resources->createMaterial(entity, &surface);
        if (mesh == 0 || material == 0) {
            log("MeshMaker: mesh or material refused");
            return;
        }
        // A refused shader does not end the setup: the renderer is still added, with the material
        // as created from the plain white surface.
        if (shaders->setMaterialShader(entity, material, "SampleGame.Stripes") != 1)
            log("MeshMaker: shader SampleGame.Stripes refused");
        if (resources->addMeshRenderer(entity, mesh, material) != 1) {
            log("MeshMaker: renderer refused");
            return;
        }
        char line[96];
        std::snprintf(line, sizeof line, "MeshMaker: mesh %llu material %llu",
            static_cast<unsigned long long>(mesh), static_cast<unsigned long long>(material));
        log(line);
    }

    void step()
    {
        if (!started)
            start();
    }
};

} // namespace

SVComponentDescriptor meshMakerDescriptor()
{
    return hostedDescriptor<MeshMaker>("SampleGame.MeshMaker", "MeshMaker");
}

} // namespace SampleGame
