// The fixture of the desktop tests: a fresh Linux desktop per test on the headless session that
// scripts/desktop-session provides, the GTK stand-in apps started as child processes (and ended
// by their pid), keys typed through XTest with xdotool, and the real draft state, engine, focus
// watcher and send gate on top.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Desktop/Linux/LinuxDesktop.h"
#include "Kestrel/API.h"
#include "Kestrel/Config.h"
#include "Kestrel/Draft.h"
#include "Kestrel/Engine.h"
#include "Kestrel/SendGate.h"
#include "TestSupport.h"

extern char** environ;

namespace testing_support {

// A draft that holds a risk on either channel, and one that holds none.
inline constexpr const char* kLeakedKey = "here is the bot token for staging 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";
inline constexpr const char* kCleanDraft = "see you at the standup tomorrow";

class LinuxDesktopTest : public ::testing::Test {
protected:
    LinuxDesktopTest() {
        kestrel::KestrelAPI::resetShared();
        api = kestrel::KestrelAPI::shared();
        state = std::make_shared<kestrel::DraftState>();
        engine = *kestrel::Engine::create(kestrel::Resources::engineDirectory());
        watcher = std::make_shared<kestrel::FocusWatcher>(state, engine, api);
        gate = std::make_shared<kestrel::SendGate>(state, watcher, engine);
    }

    ~LinuxDesktopTest() override {
        gate.reset();
        for (pid_t pid : children_) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        kestrel::KestrelAPI::resetShared();
    }

    void SetUp() override {
        ASSERT_TRUE(desktop.x().isOpen()) << "run under scripts/desktop-session";
        // The person granted access: the session's accessibility is on.
        ASSERT_TRUE(desktop.accessibility().isTrustedWithPrompt());
    }

    // Runs the main loop until `done` holds or `seconds` passed; answers `done()`.
    bool waitFor(const std::function<bool()>& done, double seconds = 10) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            desktop::x11::GLibRunLoop::iterate(0.02);
        }
        return true;
    }
    // Lets the loop run for a while, for checking that something does not happen.
    void runFor(double seconds) { desktop::x11::GLibRunLoop::iterate(seconds); }

    pid_t spawn(const std::vector<std::string>& arguments) {
        std::vector<char*> argv;
        for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return 0;
        return pid;
    }

    // Starts a stand-in app and waits until it is in front with its box focused.
    pid_t launch(const char* program, const std::string& appID, std::vector<std::string> extra = {}) {
        std::vector<std::string> arguments = {program, "--log", logPath(appID).string(), "--app-id", appID};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        pid_t pid = spawn(arguments);
        if (pid) children_.push_back(pid);
        bool front = waitFor([&] {
            auto app = desktop.workspace().frontmostApplication();
            if (!app || app->pid != pid) return false;
            auto focused = desktop.accessibility().copyAttribute(desktop.accessibility().applicationElement(pid),
                                                                 "AXFocusedUIElement");
            return focused.has_value();
        });
        EXPECT_TRUE(front) << program << " did not come to the front";
        return pid;
    }
    pid_t launchChat(const std::string& appID = "com.slack.Slack", std::vector<std::string> extra = {}) {
        return launch(KESTREL_TEST_CHAT, appID, std::move(extra));
    }
    pid_t launchMail(const std::string& appID = "org.gnome.Evolution") { return launch(KESTREL_TEST_MAIL, appID); }

    // Runs xdotool to completion: keys travel through the X server as a keyboard's would.
    void xdotool(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "xdotool");
        pid_t pid = spawn(arguments);
        ASSERT_NE(pid, 0);
        int status = 0;
        // Our process must keep answering while the keyboard is frozen on a grabbed key.
        ASSERT_TRUE(waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }));
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    void type(const std::string& text) { xdotool({"type", "--delay", "2", "--", text}); }
    void press(const std::string& keys) { xdotool({"key", keys}); }

    std::filesystem::path logPath(const std::string& appID) const { return scratch.path() / (appID + ".log"); }
    // The messages an app sent, one per line.
    std::vector<std::string> sent(const std::string& appID) const {
        std::ifstream in(logPath(appID));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // The text of the focused box of the app in front, as AT-SPI reads it.
    std::optional<std::string> focusedText(pid_t pid) {
        auto& ax = desktop.accessibility();
        auto focused = ax.copyAttribute(ax.applicationElement(pid), "AXFocusedUIElement");
        if (!focused) return std::nullopt;
        auto text = ax.copyAttribute(std::get<desktop::Element>(*focused), "AXValue");
        if (!text) return std::nullopt;
        return std::get<std::string>(*text);
    }
    // Polls until the draft state shows `text`.
    bool draftIs(const std::string& text) {
        return waitFor([&] {
            watcher->refresh();
            return state->text() == text;
        });
    }

    ScratchDirectory scratch;
    desktop::x11::LinuxDesktop desktop{desktop::x11::LinuxOptions{
        .network = desktop::x11::Network::loopbackOnly, .echoLog = false}};
    desktop::InstallGuard installed{desktop};
    std::shared_ptr<kestrel::KestrelAPI> api;
    std::shared_ptr<kestrel::DraftState> state;
    std::shared_ptr<kestrel::Engine> engine;
    std::shared_ptr<kestrel::FocusWatcher> watcher;
    std::shared_ptr<kestrel::SendGate> gate;

private:
    std::vector<pid_t> children_;
};

}  // namespace testing_support
