#pragma once

#include "Views/MetalView.h"
#include "Widgets/World/ViewportPanel.h"

namespace Solvarin::Testing {

/// A view bridge that never starts an engine, so viewport panels run without one.
struct IdleViewBridge : MetalViewBridge {
    bool initialize() override { return false; }
    void setLayer(RenderViewKind, std::shared_ptr<RenderSurfaceLayer>) override {}
    void clearLayer(RenderViewKind, const RenderSurfaceLayer*) override {}
    void resize(RenderViewKind, float, float) override {}
    void setGamePresentationFrameRate(float) override {}
    bool tick(float) override { return true; }
    void handleGamepadState(const GamepadState&) override {}
    void handleKeyDown(uint16_t) override {}
    void handleKeyUp(uint16_t) override {}
    void handleTextInput(const std::string&) override {}
};

/// While it lives, viewport panels are made over an idle bridge: a window under test starts no engine
/// (one left running would outlive the test program's teardown).
struct IdleViewServices {
    IdleViewBridge bridge;
    IdleViewServices()
    {
        ViewportPanel::setServicesFactory([this](RenderViewKind) {
            MetalView::Services services;
            services.bridge = [this]() -> MetalViewBridge& { return bridge; };
            return services;
        });
    }
    ~IdleViewServices() { ViewportPanel::setServicesFactory({}); }
    IdleViewServices(const IdleViewServices&) = delete;
    IdleViewServices& operator=(const IdleViewServices&) = delete;
};

} // namespace Solvarin::Testing
