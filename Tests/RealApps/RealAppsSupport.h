// The fixture of the real-app tests: the real Evolution, Thunderbird, Chromium and Firefox
// started in throwaway profiles on the headless desktop (each in a process group of its own,
// ended by its id), their windows counted through the X server, their fields found through
// AT-SPI, and the web apps' pages served from loopback under their real addresses.
#pragma once

#include <atspi/atspi.h>
#include <signal.h>
#include <unistd.h>

#include <iostream>
#include <map>

#include "Desktop/ApplicationSupport.h"
#include "Kestrel/AX.h"

namespace testing_support {

// A key on the second line: held in any app on any channel.
inline constexpr const char* kFirstLine = "Hi Ann, the deploy notes are below";
inline constexpr const char* kKeyLine = "token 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";
inline constexpr const char* kCardLine = "please charge card 4111 1111 1111 1111 today";

class RealAppTest : public ApplicationDesktopTest {
protected:
    ~RealAppTest() override {
        // What Kestrel logged tells most about a failure with a real app.
        if (HasFailure()) {
            for (const auto& line : desktop.lines().lines()) std::cerr << "log: " << line << "\n";
        }
        app.reset();
        for (pid_t group : groups_) kill(-group, SIGTERM);
        for (pid_t group : groups_) {
            if (!waitFor([&] { return waitpid(group, nullptr, WNOHANG) == group; }, 10)) {
                kill(-group, SIGKILL);
                waitpid(group, nullptr, 0);
            }
        }
    }

    // Whether `program` is on the PATH.
    static bool installed(const std::string& program) {
        const char* path = std::getenv("PATH");
        std::stringstream folders(path ? path : "");
        for (std::string folder; std::getline(folders, folder, ':');) {
            if (access((std::filesystem::path(folder) / program).c_str(), X_OK) == 0) return true;
        }
        return false;
    }

    // Starts a real app in a process group of its own, with `environment` added to ours.
    pid_t start(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment = {}) {
        pid_t pid = fork();
        if (pid == 0) {
            setpgid(0, 0);
            for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
            std::vector<char*> argv;
            for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        if (pid > 0) {
            setpgid(pid, pid);
            groups_.push_back(pid);
        }
        return pid;
    }

    // The top-level windows the window manager lists whose process is in `group`.
    int windowsOf(pid_t group) {
        auto& x = desktop.x();
        auto clients = x.property(x.root(), x.atom("_NET_CLIENT_LIST"));
        int count = 0;
        if (!clients) return 0;
        for (long window : clients->items) {
            auto pid = desktop.linuxWorkspace().pidOf(static_cast<desktop::x11::XWindow>(window));
            if (pid && getpgid(*pid) == group) ++count;
        }
        return count;
    }

    // Waits until the app in front is `name`'s row with a compose box read.
    bool composing(const std::string& name, double seconds = 60) {
        return waitFor(
            [&] {
                app->watcher()->refresh();
                auto row = app->state()->app();
                return row && row->name == name && app->state()->element().has_value();
            },
            seconds);
    }

    // What the watcher sees of the app in front, for a failure's message.
    std::string seen() {
        std::string out;
        auto front = desktop.workspace().frontmostApplication();
        if (!front) return "no app in front";
        out += "front " + front->bundleID.value_or("?") + " pid " + std::to_string(front->pid) + " [";
        for (const auto& id : front->identifiers) out += id + " ";
        out += "]";
        auto& ax = desktop.accessibility();
        auto focused = kestrel::AX::element(ax.applicationElement(front->pid), kestrel::AX::kFocusedUIElement);
        out += focused ? " focused role " + kestrel::AX::attribute(*focused, kestrel::AX::kRole).value_or("?") +
                             " text '" + kestrel::AX::attribute(*focused, kestrel::AX::kValue).value_or("?") + "'"
                       : " nothing focused";
        if (auto row = app->state()->app()) out += " row " + row->name;
        return out;
    }

    // Waits until the draft read holds `piece`.
    bool draftHolds(const std::string& piece, double seconds = 20) {
        return waitFor(
            [&] {
                app->watcher()->refresh();
                return app->state()->text().find(piece) != std::string::npos;
            },
            seconds);
    }

    // The one-line field of the app `pid` that holds exactly `text` (a Subject line), found by a
    // bounded walk of its tree; focused when found.
    bool focusFieldHolding(pid_t pid, const std::string& text) {
        auto* desk = atspi_get_desktop(0);
        bool focused = false;
        int apps = atspi_accessible_get_child_count(desk, nullptr);
        for (int i = 0; i < apps && !focused; ++i) {
            AtspiAccessible* application = atspi_accessible_get_child_at_index(desk, i, nullptr);
            if (!application) continue;
            if (static_cast<pid_t>(atspi_accessible_get_process_id(application, nullptr)) == pid)
                focused = focusFieldIn(application, text);
            g_object_unref(application);
        }
        g_object_unref(desk);
        return focused;
    }

    // With the panel open on a held send: "Go back" sends nothing, the chord held again and "Send
    // anyway" sends exactly once. `sends` counts what the app sent so far.
    void goBackThenSendAnywayOnce(const std::string& chord, const std::function<size_t()>& sends) {
        click("Go back");
        ASSERT_TRUE(waitFor([&] { return !panelVisible(); }));
        runFor(1);
        EXPECT_EQ(sends(), 0u) << "Go back sent";

        press(chord);
        ASSERT_TRUE(waitFor([&] { return panelVisible(); })) << "the second press was not held";
        click("Send anyway");
        ASSERT_TRUE(waitFor([&] { return sends() == 1; }, 20)) << "Send anyway did not reach the app";
        runFor(1);
        EXPECT_EQ(sends(), 1u) << "sent more than once";
    }

    std::vector<pid_t> groups_;

private:
    bool focusFieldIn(AtspiAccessible* root, const std::string& text) {
        std::vector<AtspiAccessible*> stack = {static_cast<AtspiAccessible*>(g_object_ref(root))};
        bool focused = false;
        for (int visited = 0; !stack.empty(); ++visited) {
            AtspiAccessible* node = stack.back();
            stack.pop_back();
            if (!focused && visited < 6000) {
                AtspiStateSet* states = atspi_accessible_get_state_set(node);
                bool field = states && atspi_state_set_contains(states, ATSPI_STATE_SINGLE_LINE) &&
                             atspi_state_set_contains(states, ATSPI_STATE_EDITABLE);
                if (states) g_object_unref(states);
                AtspiText* content = field ? atspi_accessible_get_text_iface(node) : nullptr;
                if (content) {
                    gchar* value = atspi_text_get_text(content, 0, -1, nullptr);
                    if (value && text == value) {
                        // Focused as a click would, at any screen scale: the apps count their
                        // extents in different units there.
                        AtspiComponent* component = atspi_accessible_get_component_iface(node);
                        focused = component && atspi_component_grab_focus(component, nullptr);
                        if (component) g_object_unref(component);
                    }
                    g_free(value);
                    g_object_unref(content);
                }
                // The last child first: a composer is its app's newest window, after a main
                // window whose tree may be larger than the walk.
                int count = atspi_accessible_get_child_count(node, nullptr);
                for (int c = 0; c < std::min(count, 500); ++c) {
                    if (auto* child = atspi_accessible_get_child_at_index(node, c, nullptr)) stack.push_back(child);
                }
            }
            g_object_unref(node);
        }
        return focused;
    }
};

}  // namespace testing_support
