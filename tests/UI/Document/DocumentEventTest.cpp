/*
 * Dispatches events through a small tree of nested elements and compares the order in which
 * listeners ran with an expected list. Chain builds the tree, puts a capture and a bubble listener
 * on each of its four named elements and logs each call. A test can set its hook to stop the
 * event, or to change the tree, at one exact point of the path. The last test also covers event
 * parameters and the rules for adding and removing listeners.
 */
#include "UI/Document/Document.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

const char* phaseName(EventPhase phase)
{
    // There is no default, so a compiler that checks switches over enums can point out a phase
    // that was added and not named here.
    switch (phase) {
    case EventPhase::Capture: return "capture";
    case EventPhase::Target: return "target";
    case EventPhase::Bubble: return "bubble";
    case EventPhase::None: break;
    }
    return "none";
}

// A document body > outer > inner > leaf, each with a capture and a bubble
// listener that log "<id> <phase> <capture|bubble>" and may act on the event.
struct Chain {
    std::unique_ptr<Document> document;
    // An entry such as "outer capture capture" gives the element, the phase of the event and then
    // the kind of listener. The last two differ on the target, where both kinds run in the target
    // phase.
    std::vector<std::string> log;
    // Owns the listeners, as the elements are handed plain pointers. They lie in pairs, capture
    // before bubble: body has 0 and 1, outer has 2 and 3, and so on.
    std::vector<std::unique_ptr<CallbackEventListener>> listeners;
    // Called after each logged entry. While it is empty the chain only logs.
    std::function<void(Event&, const std::string& entry)> act;

    Chain()
    {
        auto parsed = Document::parse(
            "<rml><body id=\"body\"><div id=\"outer\"><div id=\"inner\"><p id=\"leaf\"/></div></div></body></rml>");
        EXPECT_TRUE(parsed) << parsed.error();
        document = std::move(*parsed);
        for (const char* id : {"body", "outer", "inner", "leaf"})
            for (const bool capture : {true, false}) {
                Element* element = document->elementById(id);
                const std::string name = std::string(id) + " ";
                // The listener keeps a pointer to this Chain, so a Chain must stay where it was
                // built. The name and the flag are copied, because they end with the loop step.
                listeners.push_back(std::make_unique<CallbackEventListener>([this, name, capture](Event& e) {
                    const std::string entry = name + phaseName(e.phase()) + (capture ? " capture" : " bubble");
                    // Logged before the hook runs, so the entry at which a test stops the event
                    // still shows up in the log.
                    log.push_back(entry);
                    if (act)
                        act(e, entry);
                }));
                element->addEventListener("click", listeners.back().get(), capture);
            }
    }
    Element& leaf() { return *document->elementById("leaf"); }
};

} // namespace

TEST(DocumentEvents, CaptureDownTargetThenBubbleUp)
{
    Chain chain;
    // True means that no listener stopped the event.
    EXPECT_TRUE(chain.leaf().dispatchEvent("click", {{"button", "0"}}));
    EXPECT_EQ(chain.log, (std::vector<std::string> {"body capture capture", "outer capture capture",
        "inner capture capture", "leaf target capture", "leaf target bubble", "inner bubble bubble",
        "outer bubble bubble", "body bubble bubble"}));

    chain.log.clear();
    // With bubbling turned off the path still starts at the body, but it ends once the target's
    // own listeners have run.
    EXPECT_TRUE(chain.document->elementById("inner")->dispatchEvent("click", {}, false));
    EXPECT_EQ(chain.log, (std::vector<std::string> {"body capture capture", "outer capture capture",
        "inner target capture", "inner target bubble"}));

    chain.log.clear();
    // No listener is registered for this type, so nothing is logged, and the result is still true.
    EXPECT_TRUE(chain.leaf().dispatchEvent("mousedown"));
    EXPECT_TRUE(chain.log.empty());
}

TEST(DocumentEvents, StoppingEndsThePathWhereItIsSaid)
{
    struct Case {
        const char* stopAt;
        bool immediate;
        std::vector<std::string> seen;
    };
    const Case cases[] = {
        {"outer capture capture", false, {"body capture capture", "outer capture capture"}},
        // The target's other listener still runs; nothing past the target does.
        {"leaf target capture", false,
            {"body capture capture", "outer capture capture", "inner capture capture", "leaf target capture",
                "leaf target bubble"}},
        {"leaf target capture", true,
            {"body capture capture", "outer capture capture", "inner capture capture", "leaf target capture"}},
        {"inner bubble bubble", false,
            {"body capture capture", "outer capture capture", "inner capture capture", "leaf target capture",
                "leaf target bubble", "inner bubble bubble"}},
    };
    for (const Case& c : cases) {
        // Two cases stop at the same entry, so the trace names the kind of stop as well.
        SCOPED_TRACE(std::string(c.stopAt) + (c.immediate ? " immediately" : ""));
        Chain chain;
        chain.act = [&](Event& e, const std::string& entry) {
            if (entry != c.stopAt)
                return;
            if (c.immediate)
                e.stopImmediatePropagation();
            else
                e.stopPropagation();
        };
        // A stopped event returns false wherever on the path it was stopped.
        EXPECT_FALSE(chain.leaf().dispatchEvent("click"));
        EXPECT_EQ(chain.log, c.seen);
    }
}

TEST(DocumentEvents, ListenersComeAndGoDuringDispatch)
{
    Chain chain;
    Element* outer = chain.document->elementById("outer");
    Element* inner = chain.document->elementById("inner");
    Element* leaf = &chain.leaf();
    // Index 3 is the second listener of the second element, the bubble one on outer.
    CallbackEventListener* outerBubble = chain.listeners[3].get();
    // The leaf's capture listener removes the outer bubble listener and then the subtree it sits in.
    chain.act = [&](Event& e, const std::string& entry) {
        // This also runs for the last body entry, when the leaf is already gone. The pointer may
        // be compared there but not followed.
        EXPECT_EQ(e.target(), leaf);
        if (entry == "leaf target capture") {
            EXPECT_TRUE(outer->removeEventListener("click", outerBubble, false));
            EXPECT_FALSE(outer->removeEventListener("click", outerBubble, false));
            outer->removeChild(inner); // destroys inner and leaf mid-dispatch
        }
    };
    EXPECT_TRUE(leaf->dispatchEvent("click"));
    // The bubble entries of leaf and inner are missing because their elements were destroyed, and
    // the one of outer because its listener was removed. The body still gets its turn, and removal
    // does not count as stopping.
    EXPECT_EQ(chain.log, (std::vector<std::string> {"body capture capture", "outer capture capture",
        "inner capture capture", "leaf target capture", "body bubble bubble"}));
    EXPECT_EQ(chain.document->elementById("leaf"), nullptr);

    // The same listener added twice runs once; it is told apart by phase.
    int calls = 0;
    CallbackEventListener counter([&](Event& e) {
        ++calls;
        EXPECT_EQ(e.currentElement(), outer);
        EXPECT_EQ(e.parameterInt("button", -1), 2);
        EXPECT_EQ(e.parameterInt("missing", -1), -1);
        EXPECT_FLOAT_EQ(e.parameterFloat("mouse_x", 0.0f), 1.5f);
        // The text "1.5" is not a whole number, so the integer getter returns the fallback and
        // does not cut the value down to 1.
        EXPECT_EQ(e.parameterInt("mouse_x", -1), -1);
    });
    outer->addEventListener("change", &counter);
    outer->addEventListener("change", &counter);
    outer->dispatchEvent("change", {{"button", "2"}, {"mouse_x", "1.5"}});
    EXPECT_EQ(calls, 1);
    // The listener was added without a flag, which means the bubble phase. Removing it from the
    // capture phase therefore finds nothing.
    EXPECT_FALSE(outer->removeEventListener("change", &counter, true));
    EXPECT_TRUE(outer->removeEventListener("change", &counter, false));
}
