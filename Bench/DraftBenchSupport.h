// A desktop with Slack in front and a 300-word draft that leaks a key, watched as the application
// watches it: the real engine scripts, a draft state and a focus watcher.
#pragma once

#include <memory>
#include <string>

#include "Desktop/Sim/SimDesktop.h"
#include "Kestrel/API.h"
#include "Kestrel/Config.h"
#include "Kestrel/Draft.h"
#include "Kestrel/Engine.h"
#include "Scenario/FakeApps.h"

namespace bench {

// 300 words of chat with a live key in the middle.
inline std::string riskyDraft(const std::string& variant = "") {
    std::string text;
    for (int i = 0; i < 18; ++i) {
        text += "Quick update on the rollout: staging looks healthy, the migration finished overnight "
                "and nobody saw errors. ";
        if (i == 9) text += "Use sk_live_51Nq8ZkLrT4xVbW2mY7pQ9sD3fG6hJ1kA for the smoke test. ";
    }
    return text + variant;
}

struct WatchedSlack {
    desktop::sim::SimDesktop sim;
    desktop::InstallGuard installed{sim};
    std::shared_ptr<kestrel::Engine> engine =
        kestrel::Engine::create(kestrel::Resources::engineDirectory()).value();
    std::shared_ptr<kestrel::DraftState> state = std::make_shared<kestrel::DraftState>();
    std::shared_ptr<kestrel::FocusWatcher> watcher =
        std::make_shared<kestrel::FocusWatcher>(state, engine, kestrel::KestrelAPI::shared());

    WatchedSlack() {
        scenario::installFakeApps(sim.simApps());
        sim.simApps().bringToFront("com.tinyspeck.slackmacgap");
        sim.simApps().focusField("AXTextArea", riskyDraft(), desktop::makeRect(300, 500, 600, 120));
        watcher->refresh();
    }
    ~WatchedSlack() { kestrel::KestrelAPI::resetShared(); }
};

}  // namespace bench
