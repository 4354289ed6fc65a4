#pragma once

#include "Core/Log.h"
#include "Rendering/Renderer.h"

#include <gtest/gtest.h>

/// A renderer on the machine's device, started quietly for each test and shut down after it.
class RendererFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Solvarin::LogCapture log;
        ASSERT_TRUE(renderer.initialize(nullptr)) << log.errors();
    }

    void TearDown() override
    {
        Solvarin::LogCapture log;
        renderer.shutdown();
    }

    Solvarin::Renderer renderer;
};
