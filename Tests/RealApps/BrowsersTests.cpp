// Web mail and chat in the real browsers: our own composer pages served from loopback under the
// web apps' real https addresses (Chromium maps every host to our server; Firefox reads a private
// /etc/hosts), with a throwaway certificate. A rich-text box shows one paragraph per line, each
// an embedded object of the box.
#include <gmock/gmock.h>
#include <httplib.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <thread>

#include "RealAppsSupport.h"

using namespace testing_support;

namespace {

// The pages, on loopback with a throwaway certificate; what they send, one string a message.
class WebApps {
public:
    static constexpr const char* kHosts[] = {"app.slack.com", "mail.google.com", "www.example.org"};

    explicit WebApps(const std::filesystem::path& folder) : authority(folder / "ca.pem") {
        auto certificate = folder / "cert.pem", key = folder / "key.pem", names = folder / "names.cnf";
        std::ofstream(names) << "subjectAltName=DNS:" << kHosts[0] << ",DNS:" << kHosts[1] << ",DNS:" << kHosts[2]
                             << "\n";
        // A throwaway authority, and a leaf it signs for the pages' hosts.
        auto f = [&](const std::filesystem::path& p) { return " '" + p.string() + "'"; };
        std::string command =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj '/CN=Kestrel test authority' -keyout" +
            f(folder / "ca.key") + " -out" + f(authority) +
            " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign &&"
            " openssl req -newkey rsa:2048 -nodes -subj /CN=kestrel-test -keyout" + f(key) + " -out" +
            f(folder / "leaf.csr") + " && openssl x509 -req -days 1 -in" + f(folder / "leaf.csr") + " -CA" +
            f(authority) + " -CAkey" + f(folder / "ca.key") + " -CAcreateserial -extfile" + f(names) + " -out" +
            f(certificate) + " >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) return;
        std::ifstream in(std::filesystem::path(KESTREL_TEST_PAGES) / "app.html");
        page_.assign(std::istreambuf_iterator<char>(in), {});
        server_ = std::make_unique<httplib::SSLServer>(certificate.c_str(), key.c_str());
        server_->Get(".*", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(page_, "text/html; charset=utf-8");
        });
        server_->Post("/sent", [this](const httplib::Request& request, httplib::Response&) {
            std::lock_guard guard(lock_);
            sent_.push_back(request.body);
        });
        // The https port itself where the session lets us (a browser that resolves the hosts
        // through /etc/hosts comes there), else any.
        port_ = server_->bind_to_port("127.0.0.1", 443) ? 443 : server_->bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
    }
    ~WebApps() {
        if (server_) server_->stop();
        if (thread_.joinable()) thread_.join();
    }
    int port() const { return port_; }
    const std::filesystem::path authority;
    std::vector<std::string> sent() {
        std::lock_guard guard(lock_);
        return sent_;
    }

private:
    std::string page_;
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex lock_;
    std::vector<std::string> sent_;
};

std::string fragment(const std::vector<std::string>& lines) {
    std::string out = "#";
    for (const auto& line : lines) {
        for (unsigned char c : line + "\n") {
            if (std::isalnum(c) || c == '_' || c == '.') out += static_cast<char>(c);
            else {
                char escaped[4];
                std::snprintf(escaped, sizeof escaped, "%%%02X", c);
                out += escaped;
            }
        }
    }
    return out;
}

class ChromiumTests : public RealAppTest {
protected:
    void SetUp() override {
        if (!installed("chromium")) GTEST_SKIP() << "chromium is not installed (scripts/bootstrap installs it)";
        RealAppTest::SetUp();
        ASSERT_GT(pages.port(), 0) << "no page server (is openssl installed?)";
        app = kestrel::AppDelegate::launch();
    }

    enum class PageTree { shown, hidden };

    // Chromium on `address`, in an app window of its own class when `windowClass` is given (as an
    // Electron chat app shows itself), else in a browser window; its pages' accessibility trees
    // hidden on request, as in a browser started before accessibility was on.
    void open(const std::string& address, const std::string& windowClass = "", PageTree tree = PageTree::shown) {
        std::vector<std::string> arguments = {
            "chromium", "--user-data-dir=" + (scratch.path() / "chromium").string(), "--no-first-run",
            "--no-default-browser-check", "--no-sandbox", "--disable-gpu",
            tree == PageTree::shown ? "--force-renderer-accessibility" : "--disable-renderer-accessibility",
            "--ignore-certificate-errors", "--password-store=basic", "--disable-background-networking",
            "--disable-component-update", "--disable-sync",
            "--host-resolver-rules=MAP * 127.0.0.1:" + std::to_string(pages.port())};
        // Chromium takes its scale from its own flag, not from GDK_SCALE as the GTK apps do.
        if (const char* scale = std::getenv("GDK_SCALE")) arguments.push_back("--force-device-scale-factor=" + std::string(scale));
        if (windowClass.empty()) arguments.push_back(address);
        else {
            arguments.push_back("--app=" + address);
            arguments.push_back("--class=" + windowClass);
        }
        std::map<std::string, std::string> environment;
        if (tree == PageTree::shown) environment["ACCESSIBILITY_ENABLED"] = "1";
        browser = start(arguments, environment);
        ASSERT_GT(browser, 0);
    }

    // Slack on the web with a key on the draft's second line, its Return held.
    void holdAKeyInSlack(const std::string& windowClass) {
        ASSERT_NO_FATAL_FAILURE(open("https://app.slack.com/client/T1/C1" + fragment({kFirstLine, kKeyLine}), windowClass));
        ASSERT_TRUE(composing("slack"));
        // Every line, as the app will send it: not only the first.
        ASSERT_TRUE(draftHolds(kKeyLine)) << app->state()->text();
        EXPECT_EQ(app->state()->text(), std::string(kFirstLine) + "\n" + kKeyLine);
        ASSERT_TRUE(waitFor([&] { return app->pill()->window().isVisible() && app->state()->risks().size() == 1; }));
        press("Return");
        ASSERT_TRUE(waitFor([&] { return panelVisible(); })) << "the send was not held";
    }

    WebApps pages{scratch.path()};
    pid_t browser = 0;
};

}  // namespace

TEST_F(ChromiumTests, AKeyOnTheSecondLineOfAChatAppWindowHoldsReturnFixesByTheClipboardAndSendsOnce) {
    ASSERT_NO_FATAL_FAILURE(holdAKeyInSlack("Slack"));
    EXPECT_TRUE(screenshot("chromium-slack-held-send"));
    // The page refuses writes from outside: the fixed draft goes to the clipboard.
    click("Fix");
    ASSERT_TRUE(waitFor([&] { return app->panel()->model().notice().has_value(); }));
    EXPECT_THAT(*app->panel()->model().notice(), ::testing::HasSubstr("select all and paste"));
    auto fixed = desktop.pasteboard().string().value_or("");
    EXPECT_EQ(fixed.find(kFirstLine), 0u) << fixed;
    EXPECT_EQ(fixed.find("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"), std::string::npos) << fixed;
    ASSERT_NO_FATAL_FAILURE(goBackThenSendAnywayOnce("Return", [&] { return pages.sent().size(); }));
    ASSERT_EQ(pages.sent().size(), 1u);
    EXPECT_NE(pages.sent()[0].find(kKeyLine), std::string::npos);
}

TEST_F(ChromiumTests, GmailInABrowserWindowHoldsCtrlReturnFromTheBodyAndTheSubjectLine) {
    open("https://mail.google.com/mail/u/0/" + fragment({kFirstLine, kCardLine}));
    ASSERT_TRUE(composing("gmail"));
    ASSERT_TRUE(draftHolds(kCardLine)) << app->state()->text();
    ASSERT_TRUE(waitFor([&] { return app->state()->risks().size() == 1; }));

    press("ctrl+Return");
    ASSERT_TRUE(waitFor([&] { return panelVisible(); })) << "the send was not held";
    EXPECT_TRUE(screenshot("chromium-gmail-held-send"));
    click("Go back");
    ASSERT_TRUE(waitFor([&] { return !panelVisible(); }));
    // A second tab, behind this one.
    press("ctrl+t");
    press("ctrl+Page_Up");

    ASSERT_TRUE(focusFieldHolding(browser, "Quarterly")) << "no Subject line found";
    runFor(0.5);
    press("ctrl+Return");
    ASSERT_TRUE(waitFor([&] { return panelVisible(); })) << "a send from the Subject line went out";
    // The other tab while the send is held: the panel keeps it, and Send anyway sends nothing there.
    press("ctrl+Page_Down");
    ASSERT_TRUE(waitFor([&] {
        app->watcher()->refresh();
        return !app->state()->app();
    })) << "the other tab did not come to the front: " << seen();
    EXPECT_TRUE(panelVisible());
    click("Send anyway");
    ASSERT_TRUE(waitFor([&] { return app->panel()->model().notice() == kestrel::PanelController::kDraftNotInFront; }));
    runFor(1);
    EXPECT_TRUE(pages.sent().empty());
}

TEST_F(ChromiumTests, AChatAppWhosePagesAreHiddenIsToldOnce) {
    open("https://app.slack.com/client/T1/C1" + fragment({kFirstLine, kKeyLine}), "Slack", PageTree::hidden);
    auto told = [&] {
        return std::ranges::count_if(desktop.lines().lines(), [&](const std::string& line) {
            return line.find("process id " + std::to_string(browser)) != std::string::npos;
        });
    };
    ASSERT_TRUE(waitFor([&] { return told() > 0; }, 60)) << seen();
    runFor(2);
    EXPECT_EQ(told(), 1);
}

TEST_F(ChromiumTests, ACleanChatDraftPassesAtOnce) {
    open("https://app.slack.com/client/T1/C1" + fragment({"see you at noon"}), "Slack");
    ASSERT_TRUE(composing("slack"));
    ASSERT_TRUE(draftHolds("see you at noon"));
    press("Return");
    ASSERT_TRUE(waitFor([&] { return pages.sent().size() == 1; }, 20));
    EXPECT_FALSE(panelVisible());
}

TEST_F(ChromiumTests, AHeldDraftNavigatedAwayIsNotSentAndReturnInASearchBoxOfAnotherPagePasses) {
    ASSERT_NO_FATAL_FAILURE(holdAKeyInSlack(""));
    // The address bar is no web app's box: its Return goes through while the send is held.
    press("ctrl+l");
    type("https://www.example.org/search");
    press("Return");
    // The page's search box has the focus once the page has loaded.
    ASSERT_TRUE(waitFor([&] {
        auto& ax = desktop.accessibility();
        auto focused = kestrel::AX::element(ax.applicationElement(browser), kestrel::AX::kFocusedUIElement);
        auto address = focused ? kestrel::AX::attribute(*focused, kestrel::AX::kURL) : std::nullopt;
        return address && address->find("www.example.org/search") != std::string::npos;
    }, 60));
    // The held draft went with its page: Send anyway sends nothing, and says so.
    click("Send anyway");
    ASSERT_TRUE(waitFor([&] { return app->panel()->model().notice() == kestrel::PanelController::kDraftNotInFront; }));
    press("Escape");
    ASSERT_TRUE(waitFor([&] { return !panelVisible(); }));
    EXPECT_TRUE(pages.sent().empty());
    type(kKeyLine);
    press("Return");
    ASSERT_TRUE(waitFor([&] { return pages.sent().size() == 1; }, 20)) << "a search was held";
    EXPECT_FALSE(panelVisible());
}

namespace {

class FirefoxTests : public RealAppTest {
protected:
    void SetUp() override {
        if (!installed("firefox-esr")) GTEST_SKIP() << "firefox-esr is not installed (scripts/bootstrap installs it)";
        if (!installed("certutil")) GTEST_SKIP() << "certutil is not installed (libnss3-tools)";
        RealAppTest::SetUp();
        if (pages.port() != 443) GTEST_SKIP() << "the session cannot serve the pages on port 443";
        app = kestrel::AppDelegate::launch();
    }

    // Firefox on `address` in a throwaway profile that trusts the pages' authority, seeing the
    // pages' hosts on loopback through a /etc/hosts of its own.
    void open(const std::string& address) {
        auto profile = scratch.path() / "firefox";
        std::filesystem::create_directories(profile);
        std::ofstream prefs(profile / "user.js");
        for (const char* pref : {
                 R"("accessibility.force_disabled", -1)", R"("browser.shell.checkDefaultBrowser", false)",
                 R"("datareporting.policy.dataSubmissionEnabled", false)",
                 R"("browser.aboutwelcome.enabled", false)", R"("browser.startup.homepage_override.mstone", "ignore")",
                 R"("toolkit.telemetry.reportingpolicy.firstRun", false)", R"("app.update.auto", false)",
                 R"("network.captive-portal-service.enabled", false)", R"("network.proxy.type", 0)"})
            prefs << "user_pref(" << pref << ");\n";
        prefs.close();
        auto db = "sql:" + profile.string();
        std::string command = "certutil -N -d '" + db + "' --empty-password && certutil -A -d '" + db +
                              "' -n kestrel-test -t C,, -i '" + pages.authority.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << "the authority was not imported";
        auto hosts = scratch.path() / "hosts";
        std::ofstream(hosts) << "127.0.0.1 localhost app.slack.com mail.google.com www.example.org\n";
        browser = start({"unshare", "-m", "sh", "-c", "mount --bind \"$0\" /etc/hosts && exec firefox-esr --no-remote "
                                                      "--profile \"$1\" \"$2\"",
                         hosts.string(), profile.string(), address},
                        {{"GNOME_ACCESSIBILITY", "1"}});
        ASSERT_GT(browser, 0);
    }

    WebApps pages{scratch.path()};
    pid_t browser = 0;
};

}  // namespace

TEST_F(FirefoxTests, AKeyOnTheThirdLineOfSlackOnTheWebHoldsReturnUntilSendAnyway) {
    open("https://app.slack.com/client/T1/C1" + fragment({kFirstLine, "see below", kKeyLine}));
    ASSERT_TRUE(composing("slack", 90));
    ASSERT_TRUE(draftHolds(kKeyLine, 30)) << app->state()->text();
    EXPECT_EQ(app->state()->text(), std::string(kFirstLine) + "\nsee below\n" + kKeyLine);
    ASSERT_TRUE(waitFor([&] { return app->pill()->window().isVisible() && app->state()->risks().size() == 1; }));

    press("Return");
    ASSERT_TRUE(waitFor([&] { return panelVisible(); }))
        << "the send was not held; sent " << pages.sent().size() << "; " << desktop.lines().lines().size()
        << " log lines: " << (desktop.lines().lines().empty() ? "" : desktop.lines().lines().back());
    EXPECT_TRUE(screenshot("firefox-slack-held-send"));
    goBackThenSendAnywayOnce("Return", [&] { return pages.sent().size(); });
}

TEST_F(ChromiumTests, NestedObjectsReadAsTheAppSendsThem) {
    // A mention, an emoji image (by its name, as chat apps write them), a link and bold text
    // inline; a key on a later line.
    open("https://app.slack.com/client/T1/C1" +
             fragment({"Hi <span contenteditable=\"false\">@ann</span> <img alt=\":slightly_smiling_face:\" src=\"data:,\"> "
                       "see <a href=\"#\">the notes</a> in <b>bold</b>",
                       kKeyLine}),
         "Slack");
    ASSERT_TRUE(composing("slack"));
    ASSERT_TRUE(draftHolds(kKeyLine)) << app->state()->text();
    EXPECT_EQ(app->state()->text(), std::string("Hi @ann :slightly_smiling_face: see the notes in bold\n") + kKeyLine);
}

TEST_F(ChromiumTests, AMegabyteDraftIsHeldAsNotFullyCheckedWithoutAHang) {
    open("https://app.slack.com/client/T1/C1" + fragment({"{{11000}}", kKeyLine}), "Slack");
    ASSERT_TRUE(composing("slack", 120));
    // Past what can be read in time, the draft is never judged as if it ended there.
    ASSERT_TRUE(waitFor([&] {
        app->watcher()->refresh();
        auto risks = app->state()->risks();
        return risks.size() == 1 && risks[0].id == kestrel::Engine::kUncheckedId;
    }, 60)) << app->state()->text().size() << " bytes read";
    press("Return");
    ASSERT_TRUE(waitFor([&] { return panelVisible(); })) << "an unchecked draft went out";
    press("Escape");
    ASSERT_TRUE(waitFor([&] { return !panelVisible(); }));
    runFor(1);
    EXPECT_TRUE(pages.sent().empty());
}
