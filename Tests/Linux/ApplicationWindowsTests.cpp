// The application's own windows (review panel, pill, sign-in, permission) as GTK windows, with
// drafts from the simulated apps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

#include "Kestrel/App.h"
#include "Kestrel/Panel.h"
#include "Kestrel/Pill.h"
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
};

// WCAG's relative luminance of an sRGB colour and the contrast ratio of two.
double luminance(const guchar* pixel) {
    double sum = 0;
    const double weights[] = {0.2126, 0.7152, 0.0722};
    for (int i = 0; i < 3; ++i) {
        double c = pixel[i] / 255.0;
        sum += weights[i] * (c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    }
    return sum;
}
double contrast(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

// What a picture of the window shows of one label: the contrast of its text against the colour
// most of its area has. The text's colour is the glyph pixel furthest from the background, which stems of a
// glyph reach in full.
double textContrast(GdkPixbuf* shot, GtkWidget* window, GtkWidget* label) {
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(label, window, 0, 0, &x, &y);
    int width = std::min(gtk_widget_get_allocated_width(label), gdk_pixbuf_get_width(shot) - x);
    int height = std::min(gtk_widget_get_allocated_height(label), gdk_pixbuf_get_height(shot) - y);
    int stride = gdk_pixbuf_get_rowstride(shot), channels = gdk_pixbuf_get_n_channels(shot);
    const guchar* pixels = gdk_pixbuf_read_pixels(shot);
    auto at = [&](int px, int py) { return pixels + (y + py) * stride + (x + px) * channels; };
    std::map<uint32_t, int> counts;
    for (int py = 0; py < height; ++py)
        for (int px = 0; px < width; ++px) {
            const guchar* p = at(px, py);
            ++counts[(p[0] << 16) | (p[1] << 8) | p[2]];
        }
    if (counts.empty()) return 0;
    auto background = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; })->first;
    guchar bg[3] = {guchar(background >> 16), guchar(background >> 8), guchar(background)};
    double best = 1;
    for (int py = 0; py < height; ++py)
        for (int px = 0; px < width; ++px) best = std::max(best, contrast(luminance(at(px, py)), luminance(bg)));
    return best;
}

GdkPixbuf* paint(GtkWidget* window) {
    int width = gtk_widget_get_allocated_width(window), height = gtk_widget_get_allocated_height(window);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    gtk_widget_draw(window, cr);
    cairo_destroy(cr);
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(surface, 0, 0, width, height);
    cairo_surface_destroy(surface);
    return pixbuf;
}

bool samePicture(GdkPixbuf* a, GdkPixbuf* b) {
    gsize size = gdk_pixbuf_get_byte_length(a);
    return size == gdk_pixbuf_get_byte_length(b) && gdk_pixbuf_get_width(a) == gdk_pixbuf_get_width(b) &&
           std::memcmp(gdk_pixbuf_read_pixels(a), gdk_pixbuf_read_pixels(b), size) == 0;
}

double fontPixels(GtkWidget* label) {
    GtkStyleContext* style = gtk_widget_get_style_context(label);
    PangoFontDescription* font = nullptr;
    gtk_style_context_get(style, gtk_style_context_get_state(style), "font", &font, nullptr);
    double size = pango_font_description_get_size(font) / double(PANGO_SCALE);
    if (!pango_font_description_get_size_is_absolute(font)) size = size * 96 / 72;
    pango_font_description_free(font);
    return size;
}

}  // namespace

TEST_F(ApplicationWindowsTests, EveryTextOfOurWindowsIsReadableInLightDarkAndHighContrastThemes) {
    sim.simApps().setTrusted(false);
    auto app = kestrel::AppDelegate::launch();
    app->signIn()->show();
    sim.simApps().setTrusted(true);
    sim.advance(1);
    sim.simApps().bringToFront(*scenario::fakeAppBundleID("slack"));
    sim.simApps().focusField("AXTextArea", kLeakedKey, desktop::makeRect(300, 600, 600, 120));
    sim.advance(0.4);
    sim.simEvents().pressKey(36);
    pump();
    struct Shown {
        const char* name;
        desktop::Window* window;
        const char* button;  // finds its GTK toplevel
    };
    const auto turnOn = desktop::x11::linuxWording().accessibilityButton;
    std::vector<Shown> windows = {{"permission", app->accessibility().window(), turnOn.c_str()},
                                  {"sign-in", app->signIn()->window(), "Continue"},
                                  {"held-send", &app->panel()->panel(), "Send anyway"}};
    for (const auto& w : windows) ASSERT_NE(w.window, nullptr) << w.name;

    struct Theme {
        const char* name;
        gboolean dark;
        const char* label;
    };
    // HighContrast has no dark variant: asking for one must still give readable windows.
    const Theme themes[] = {{"Adwaita", FALSE, "light"}, {"Adwaita", TRUE, "dark"},
                            {"HighContrast", FALSE, "high-contrast"}, {"HighContrast", TRUE, "high-contrast-dark"}};
    GtkSettings* settings = gtk_settings_get_default();
    const char* folder = std::getenv("KESTREL_SCREENSHOTS");
    for (const auto& theme : themes) {
        g_object_set(settings, "gtk-theme-name", theme.name, "gtk-application-prefer-dark-theme", theme.dark, nullptr);
        pump();
        for (const auto& w : windows) {
            w.window->orderFront();
            GtkWidget* shown = nullptr;
            ASSERT_TRUE(pumpUntil([&] { return (shown = scenario::findVisibleControl(w.button)) != nullptr; })) << w.name;
            shown = gtk_widget_get_toplevel(shown);
            std::vector<std::pair<GtkWidget*, std::string>> labels;
            for (GtkWidget* widget : descendants(shown)) {
                if (!GTK_IS_LABEL(widget) || gtk_widget_get_ancestor(widget, GTK_TYPE_BUTTON)) continue;
                if (std::string text = gtk_label_get_text(GTK_LABEL(widget)); !text.empty()) labels.emplace_back(widget, text);
            }
            ASSERT_GT(labels.size(), 1u) << theme.label << " " << w.name;
            // The window as GTK paints it on the screen, in the theme now in force.
            GdkPixbuf* shot = nullptr;
            ASSERT_TRUE(pumpUntil([&] {
                GdkPixbuf* next = paint(shown);
                // Controls fade into a new theme's colours: the picture counts once it holds still.
                bool still = shot && samePicture(shot, next);
                if (shot) g_object_unref(shot);
                shot = next;
                return still && textContrast(shot, shown, labels.front().first) > 1.5;
            })) << theme.label << " " << w.name << " shows no text";
            if (folder && *folder)
                gdk_pixbuf_save(shot, (std::string(folder) + "/" + w.name + "-" + theme.label + ".png").c_str(), "png",
                                nullptr, nullptr);
            for (const auto& [label, text] : labels) {
                double floor = fontPixels(label) < 11.5 ? 3.0 : 4.5;
                EXPECT_GE(textContrast(shot, shown, label), floor) << theme.label << " " << w.name << ": " << text;
            }
            g_object_unref(shot);
        }
    }
    g_object_set(settings, "gtk-theme-name", "Adwaita", "gtk-application-prefer-dark-theme", FALSE, nullptr);
}

// On this desktop the status menu lists its own apps, under their names and keys here.
TEST_F(ApplicationWindowsTests, TheStatusMenuListsThisDesktopsApps) {
    auto app = kestrel::AppDelegate::launch();
    auto& menu = *app->statusItem()->menu();
    menu.prepareToOpen();
    std::vector<std::string> rows;
    for (const auto& row : menu.find({"Gate sends in"})->submenu->items) rows.push_back(row.title);
    EXPECT_EQ(rows, (std::vector<std::string>{"Outlook on the web  (Ctrl+Enter)", "Slack  (Enter)",
                                              "Microsoft Teams  (Enter)", "Discord  (Enter)",
                                              "Thunderbird  (Ctrl+Enter)", "Evolution  (Ctrl+Enter)",
                                              "Gmail  (Ctrl+Enter)"}));
}

TEST_F(ApplicationWindowsTests, ThePermissionWindowAsksForAccessAsAnOrdinaryWindow) {
    sim.simApps().setTrusted(false);
    auto app = kestrel::AppDelegate::launch();
    pump();

    GtkWidget* window = toplevel("Kestrel needs one permission");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(gtk_window_get_decorated(GTK_WINDOW(window)));
    GtkWidget* open = findControl(window, desktop::x11::linuxWording().accessibilityButton);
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
