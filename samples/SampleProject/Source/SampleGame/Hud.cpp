// "SampleGame.Hud": in its first update opens "UI/Hud.rml" ("Solvarin.UI"), sets "#score" to "Score 3" and
// builds a three-item list under "#items" ("Solvarin.UITree"). Every update it drains the document's events;
// at frame 3, once the other components have acted, it shows the document modally, which stops game time:
// any later update would say so.
#include "Hud.h"

#include "HostedComponent.h"

#include <cstdio>

namespace SampleGame {
namespace {

constexpr uint64_t kShowFrame = 3;

struct Hud : HostedComponent {
    uint64_t document = 0;

    void open()
    {
        const auto* ui = service<SVUIService>("Solvarin.UI");
        const auto* tree = service<SVUITreeService>("Solvarin.UITree");
        document = ui ? ui->openDocument(entity, "UI/Hud.rml") : 0;
        if (document == 0) {
            log("Hud: document refused");
            return;
        }
        const SVUINode items[] = {
            {sizeof(SVUINode), -1, "div", "item-1", "item", "Medkit", nullptr, nullptr, 0},
            {sizeof(SVUINode), -1, "div", "item-2", "item", "Key", nullptr, nullptr, 0},
            {sizeof(SVUINode), -1, "div", "item-3", "item", "Map", nullptr, nullptr, 0},
        };
        if (ui->setElementText(document, "score", "Score 3") != 1)
            log("Hud: score refused");
        else if (!tree || tree->buildTree(entity, document, "items", items, 3) != 1)
            log("Hud: list refused");
        else
            log("Hud: document filled");
    }

    void poll() const
    {
        const auto* ui = service<SVUIService>("Solvarin.UI");
        SVUIEvent event {};
        int32_t answer = 0;
        while ((answer = ui->pollEvent(document, &event)) == 1) {
            char line[200];
            std::snprintf(line, sizeof line, "Hud: event %u action '%s'", event.kind, event.action);
            log(line);
        }
        if (answer < 0)
            log("Hud: events refused");
    }

    void step()
    {
        if (frame == 0)
            open();
        if (document == 0)
            return;
        poll();
        const auto* ui = service<SVUIService>("Solvarin.UI");
        if (frame == kShowFrame) {
            log(ui->showDocument(document, 1) == 1 ? "Hud: shown modally" : "Hud: show refused");
        } else if (frame > kShowFrame) {
            char line[64];
            std::snprintf(line, sizeof line, "Hud: game time runs on at frame %llu",
                static_cast<unsigned long long>(frame));
            log(line);
        }
    }
};

} // namespace

SVComponentDescriptor hudDescriptor()
{
    return hostedDescriptor<Hud>("SampleGame.Hud", "Hud");
}

} // namespace SampleGame
