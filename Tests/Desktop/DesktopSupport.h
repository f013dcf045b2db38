// The fixture of the desktop tests: a fresh Linux desktop per test on the headless session that
// scripts/desktop-session provides, the GTK stand-in apps started as child processes (and ended
// by their pid), keys typed through XTest with xdotool as the real scenario driver does, and the
// real draft state, engine, focus watcher and send gate on top.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Desktop/Linux/LinuxDesktop.h"
#include "Kestrel/API.h"
#include "Kestrel/Config.h"
#include "Kestrel/Draft.h"
#include "Kestrel/Engine.h"
#include "Kestrel/SendGate.h"
#include "Scenario/Linux/RealSession.h"
#include "TestSupport.h"

namespace testing_support {

// A draft that holds a risk on either channel, and one that holds none.
inline constexpr const char* kLeakedKey = "here is the bot token for staging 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";
inline constexpr const char* kCleanDraft = "see you at the standup tomorrow";

// The lines of a file another process wrote.
inline std::vector<std::string> readLines(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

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
        if (savedKeymap_) runToEnd({"xkbcomp", savedKeymap_->string(), std::getenv("DISPLAY")});
        for (pid_t pid : children_) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        kestrel::KestrelAPI::resetShared();
    }

    void SetUp() override {
        ASSERT_TRUE(desktop.x().isOpen()) << "run under scripts/desktop-session";
        // The person granted access: the session's accessibility is on (its bus may take a while
        // to start on a busy machine).
        ASSERT_TRUE(waitFor([&] { return desktop.accessibility().isTrustedWithPrompt(); }, 60));
    }

    // The deadline is for a busy machine: it only costs time when something is wrong.
    static bool waitFor(const std::function<bool()>& done, double seconds = 30) {
        return scenario::waitFor(done, seconds);
    }
    // Lets the loop run for a while, for checking that something does not happen.
    void runFor(double seconds) { desktop::x11::GLibRunLoop::iterate(seconds); }

    // Starts a program; its standard output and error go to `output` when given.
    static pid_t spawn(const std::vector<std::string>& arguments, const std::optional<std::filesystem::path>& output = {}) {
        int fd = output ? open(output->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600) : -1;
        pid_t pid = scenario::spawnProcess(arguments, -1, fd, fd);
        if (fd >= 0) close(fd);
        return pid;
    }
    // A program that runs until the test ends: it is ended with the test.
    pid_t spawnKept(const std::vector<std::string>& arguments, const std::optional<std::filesystem::path>& output = {}) {
        pid_t pid = spawn(arguments, output);
        if (pid) children_.push_back(pid);
        return pid;
    }
    // Waits, with the main loop answering, until the process ends; its exit status, none when it
    // did not end in time or was killed.
    static std::optional<int> exitStatus(pid_t pid, double seconds = 30) { return scenario::exitStatus(pid, seconds); }
    bool runToEnd(const std::vector<std::string>& arguments) {
        pid_t pid = spawn(arguments, scratch.path() / "output.txt");
        return pid && exitStatus(pid) == 0;
    }

    // Starts a stand-in app and waits until it is in front with its box focused.
    pid_t launch(const char* program, const std::string& appID, std::vector<std::string> extra = {}) {
        std::vector<std::string> arguments = {program, "--log", logPath(appID).string(), "--app-id", appID};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        pid_t pid = spawnKept(arguments);
        bool front = waitFor([&] {
            return scenario::isFront(desktop.workspace(), pid) &&
                   scenario::focusedElementOf(desktop.accessibility(), pid);
        });
        EXPECT_TRUE(front) << program << " did not come to the front";
        return pid;
    }
    pid_t launchChat(const std::string& appID = "com.slack.Slack", std::vector<std::string> extra = {}) {
        return launch(KESTREL_TEST_CHAT, appID, std::move(extra));
    }
    pid_t launchMail(const std::string& appID = "org.gnome.Evolution") { return launch(KESTREL_TEST_MAIL, appID); }

    // Runs xdotool to completion: keys travel through the X server as a keyboard's would.
    static void xdotool(std::vector<std::string> arguments) {
        ASSERT_EQ(scenario::xdotool(std::move(arguments), 30), std::nullopt);
    }
    void type(const std::string& text) { xdotool({"type", "--delay", "2", "--", text}); }
    void press(const std::string& keys) { xdotool({"key", keys}); }

    // Loads a keyboard map in which Return sits on the third level of its key, behind AltGr, as on
    // layouts that put a character there; the session's own map comes back after the test.
    void putReturnBehindAltGr() {
        const char* display = std::getenv("DISPLAY");
        auto saved = scratch.path() / "session.xkb";
        ASSERT_TRUE(runToEnd({"xkbcomp", "-xkb", display, saved.string()}));
        savedKeymap_ = saved;
        std::ifstream in(saved);
        std::string keymap((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto start = keymap.find("key <RTRN>");
        ASSERT_NE(start, std::string::npos);
        keymap.replace(start, keymap.find(';', start) - start,
                       R"(key <RTRN> { type= "FOUR_LEVEL", symbols[Group1]= [ x, X, Return, Return ] })");
        auto moved = scratch.path() / "return-behind-altgr.xkb";
        std::ofstream(moved) << keymap;
        ASSERT_TRUE(runToEnd({"xkbcomp", moved.string(), display}));
    }

    std::filesystem::path logPath(const std::string& appID) const { return scratch.path() / (appID + ".log"); }
    // The messages an app sent, one per line.
    std::vector<std::string> sent(const std::string& appID) const { return scenario::sentMessages(logPath(appID)); }
    // The text of the focused box of the app in front, as AT-SPI reads it.
    std::optional<std::string> focusedText(pid_t pid) {
        auto focused = scenario::focusedElementOf(desktop.accessibility(), pid);
        return focused ? scenario::textOf(desktop.accessibility(), *focused) : std::nullopt;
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
    std::optional<std::filesystem::path> savedKeymap_;
};

}  // namespace testing_support
