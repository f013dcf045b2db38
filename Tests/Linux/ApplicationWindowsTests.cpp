// The application's own windows (review panel, pill, sign-in, permission) as GTK windows, with
// drafts from the simulated apps.
#include <gtest/gtest.h>

#include "Kestrel/App.h"
#include "Kestrel/AX.h"
#include "Kestrel/Draft.h"
#include "Kestrel/Panel.h"
#include "Linux/LinuxSupport.h"
#include "Scenario/FakeApps.h"

using namespace testing_support;

namespace {

constexpr const char* kLeakedKey = "prod key sk_live_51Nq8ZkLrT4xVbW2mY7pQ9sD3fG6hJ1kA";

class ApplicationWindowsTests : public GtkDesktopTest {
protected:
    ApplicationWindowsTests() {
        scenario::installFakeApps(sim.simApps());
        sim.simBundle().setResourceDirectory(KESTREL_SOURCE_RESOURCES);
    }

    void focusSlack(const std::string& text, desktop::Rect box) {
        sim.simApps().bringToFront(*scenario::fakeAppBundleID("slack"));
        sim.simApps().focusField("AXTextArea", text, box);
        sim.advance(0.4);
    }

    // The visible toplevel of ours that holds a button with this title.
    static GtkWidget* windowWithButton(const std::string& title) {
        GList* all = gtk_window_list_toplevels();
        GtkWidget* found = nullptr;
        for (GList* it = all; it && !found; it = it->next) {
            GtkWidget* window = GTK_WIDGET(it->data);
            if (gtk_widget_get_visible(window) && findButton(window, title)) found = window;
        }
        g_list_free(all);
        return found;
    }
};

}  // namespace

TEST_F(ApplicationWindowsTests, AHeldSendShowsThePanelBesideTheBoxWithEveryFindingReadable) {
    auto app = kestrel::AppDelegate::launch();
    focusSlack(kLeakedKey, desktop::makeRect(300, 600, 600, 120));
    auto box = kestrel::AX::frame(*app->state()->element());
    ASSERT_TRUE(box);
    sim.simEvents().pressKey(36);
    pump();

    GtkWidget* panel = windowWithButton("Send anyway");
    ASSERT_NE(panel, nullptr);
    for (const char* title : {"Fix", "Ignore", "Turn off rule", "Go back", "Close"})
        EXPECT_NE(findButton(panel, title), nullptr) << title;
    desktop::Rect frame = app->panel()->panel().frame();
    GdkRectangle shown;
    pumpUntil([&] {
        shown = frameExtents(panel);
        return shown.width == 380 && shown.height == static_cast<int>(frame.height());
    });
    EXPECT_EQ(shown.width, 380);
    EXPECT_EQ(shown.height, static_cast<int>(frame.height()));
    EXPECT_FALSE(frame.intersects(*box)) << "the panel covers the compose box";
    int minimum = 0, natural = 0;
    gtk_widget_get_preferred_height_for_width(panel, shown.width, &minimum, &natural);
    EXPECT_LE(natural, shown.height) << "the panel clips its content";

    gtk_button_clicked(GTK_BUTTON(findButton(panel, "Fix")));
    pump();
    EXPECT_EQ(sim.simApps().focusedText().value_or("").find("sk_live_"), std::string::npos);
}

TEST_F(ApplicationWindowsTests, ThePermissionWindowAsksForAccessAsAnOrdinaryWindow) {
    sim.simApps().setTrusted(false);
    auto app = kestrel::AppDelegate::launch();
    pump();

    GtkWidget* window = toplevel("Kestrel needs one permission");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(gtk_window_get_decorated(GTK_WINDOW(window)));
    GtkWidget* open = findButton(window, desktop::x11::linuxWording().accessibilityButton);
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(gtk_window_get_default_widget(GTK_WINDOW(window)), open);
    // This desktop's words: its setting, its apps, how it is turned off again.
    std::string texts;
    for (const auto& text : labelTexts(window)) texts += text + "\n";
    for (const char* said : {"desktop-wide", "stays on after Kestrel quits", "toolkit-accessibility false",
                             "Thunderbird", "Outlook on the web", "this computer"})
        EXPECT_NE(texts.find(said), std::string::npos) << said;
    for (const char* unsaid : {"macOS", "Mac", "System Settings", "Messages"})
        EXPECT_EQ(texts.find(unsaid), std::string::npos) << unsaid;

    // The button switches the setting; there is no settings page to open.
    size_t prompts = sim.simApps().trustPrompts();
    gtk_button_clicked(GTK_BUTTON(open));
    EXPECT_EQ(sim.simApps().trustPrompts(), prompts + 1);
    EXPECT_TRUE(sim.simApps().opened().empty());
}
