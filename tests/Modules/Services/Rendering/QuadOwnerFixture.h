#pragma once

// The owner the instance and particle table tests start from.

#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Rendering/RenderResourceFixture.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"
#include "Scene/Components/Meshes/InstancedMeshRenderer.h"
#include "Scene/Entity.h"

#include <gtest/gtest.h>

#include <cstdint>

/// The owner with a quad mesh and a grey material of its own.
class QuadOwnerFixture : public testing::Test {
protected:
    void SetUp() override
    {
        const auto quad = RenderResourceFixture::quad();
        const SVMeshDescription description = quad.description();
        const SVMaterialProperties properties = RenderResourceFixture::properties();
        mesh = resources.createMesh(owner.handle, &description);
        material = resources.createMaterial(owner.handle, &properties);
        ASSERT_NE(mesh, 0u);
        ASSERT_NE(material, 0u);
    }

    /// The owner's instanced renderer, whoever made it; null when it has none.
    Solvarin::InstancedMeshRenderer* renderer() const
    {
        return owner.owner->getComponent<Solvarin::InstancedMeshRenderer>();
    }

    Solvarin::ModuleHost::ExecutionScope scope;
    SlotFrame::Owner owner;
    const SVRenderResourcesService& resources
        = SlotFrame::service<SVRenderResourcesService>("Solvarin.RenderResources", 1);
    uint64_t mesh = 0;
    uint64_t material = 0;
};
