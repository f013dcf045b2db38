#include <gmock/gmock.h>

#include <glib.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "Desktop/Linux/KeyCodes.h"
#include "DesktopSupport.h"
#include "Kestrel/AX.h"

// After our headers: Xlib's macros (Status, None) would clash with their names.
#include <X11/Xlib.h>

using namespace testing_support;
using desktop::AXError;
using desktop::KeyEvent;
using desktop::KeyEventType;
namespace keyflags = desktop::keyflags;

class DraftReadingTests : public LinuxDesktopTest {};

TEST_F(DraftReadingTests, WithoutAFocusEventTheFocusedBoxIsFoundByWalkingTheTree) {
    pid_t chat = launchChat();
    type("walked");
    desktop.atspi().forgetFocus();
    EXPECT_EQ(focusedText(chat), "walked");
}

TEST_F(DraftReadingTests, AWriteIntoTextThatCannotBeEditedIsRefused) {
    pid_t chat = launchChat("com.slack.Slack", {"--focus-label"});
    auto& ax = desktop.accessibility();
    auto label = ax.copyAttribute(ax.applicationElement(chat), "AXFocusedUIElement");
    ASSERT_TRUE(label.has_value());
    const auto& element = std::get<desktop::Element>(*label);
    EXPECT_NE(ax.setAttribute(element, "AXValue", "changed"), AXError::success);
    EXPECT_EQ(std::get<std::string>(*ax.copyAttribute(element, "AXValue")), "Read-only status line");
    // And it is no compose box: the watcher reads nothing from it.
    watcher->refresh();
    EXPECT_EQ(state->text(), "");
}

TEST_F(DraftReadingTests, TheFrameOfTheBoxLiesInsideTheScreen) {
    launchMail();
    type("hello");
    ASSERT_TRUE(draftIs("hello"));
    // GTK 4 answers window-relative extents; the frame must still be where the window is.
    auto frame = kestrel::AX::frame(*state->element());
    ASSERT_TRUE(frame.has_value());
    auto window = desktop.linuxScreens().fromRoot({0, 0});
    EXPECT_GT(frame->size.width, 100);
    EXPECT_GE(frame->origin.x, 0);
    EXPECT_LE(frame->origin.y + frame->size.height, window.y);
    EXPECT_GT(frame->origin.y, 0);
}

TEST_F(DraftReadingTests, AnAppThatStopsAnsweringReadsAsAnEmptyBoxAndNothingHangs) {
    pid_t chat = launchChat();
    type("frozen");
    ASSERT_TRUE(draftIs("frozen"));
    kill(chat, SIGSTOP);
    watcher->refresh();
    kill(chat, SIGCONT);
    EXPECT_EQ(state->text(), "");
    EXPECT_TRUE(draftIs("frozen"));
}

TEST_F(DraftReadingTests, ArmingAnElectronAppTellsThePersonWhatToDoOnce) {
    pid_t chat = launchChat();
    auto& ax = desktop.accessibility();
    for (int i = 0; i < 2; ++i)
        EXPECT_NE(ax.setAttribute(ax.applicationElement(chat), "AXManualAccessibility", true), AXError::success);
    EXPECT_THAT(desktop.lines().lines(), ::testing::ElementsAre(::testing::HasSubstr("start it again")));
}

class WorkspaceTests : public LinuxDesktopTest {};

TEST_F(WorkspaceTests, TheScreenAndAClickOutsideOurWindowsComeInTheLayersCoordinates) {
    launchChat();
    auto screens = desktop.screens().screens();
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0].frame, (desktop::Rect{{0, 0}, {1440, 900}}));
    EXPECT_TRUE(screens[0].frame.contains(screens[0].visibleFrame.origin));
    std::vector<desktop::MouseEvent> clicks;
    auto monitor = desktop.mouseDownMonitor().add([&](const desktop::MouseEvent& e) { clicks.push_back(e); });
    // A left click: a right one opens a menu (the window manager's or the app's) that keeps the
    // keyboard from the tests that follow.
    xdotool({"mousemove", "100", "200", "click", "1"});
    ASSERT_TRUE(waitFor([&] { return !clicks.empty(); }));
    EXPECT_EQ(clicks[0].button, desktop::MouseButton::left);
    EXPECT_EQ(clicks[0].location, (desktop::Point{100, 700}));
    EXPECT_EQ(desktop.screens().mouseLocation(), (desktop::Point{100, 700}));
}

TEST_F(WorkspaceTests, AnAddressNothingOpensIsReportedInTheLog) {
    desktop.workspace().open("x-kestrel-nothing:here");
    EXPECT_THAT(desktop.lines().lines(),
                ::testing::ElementsAre(::testing::HasSubstr("nothing on this system opens x-kestrel-nothing:here")));
}

class SendKeyTests : public LinuxDesktopTest {
protected:
    void SetUp() override {
        LinuxDesktopTest::SetUp();
        ASSERT_TRUE(gate->start());
    }
};

struct LevelShiftCase {
    const char* name;
    const char* appID;
    const char* keys;
    bool returnBehindAltGr;
};

class LevelShiftTests : public SendKeyTests, public ::testing::WithParamInterface<LevelShiftCase> {};

// The apps send on these as on their plain chord, so each is held, and the replay reproduces the
// press: on a layout whose Return needs AltGr, the key without it would type a letter instead.
TEST_P(LevelShiftTests, ASendChordWithALevelShiftIsHeldAndReplayedAsTyped) {
    const auto& param = GetParam();
    if (std::string(param.appID) == "org.gnome.Evolution") launchMail(param.appID);
    else launchChat(param.appID);
    type(kLeakedKey);
    ASSERT_TRUE(draftIs(kLeakedKey));
    if (param.returnBehindAltGr) putReturnBehindAltGr();
    press(param.keys);
    ASSERT_TRUE(waitFor([&] { return gate->pending().has_value(); }));
    runFor(0.5);
    EXPECT_TRUE(sent(param.appID).empty());
    gate->release();
    ASSERT_TRUE(waitFor([&] { return !sent(param.appID).empty(); }));
    runFor(0.5);
    EXPECT_EQ(sent(param.appID), std::vector<std::string>{kLeakedKey});
}

INSTANTIATE_TEST_SUITE_P(
    , LevelShiftTests,
    ::testing::Values(LevelShiftCase{"AltGrInChat", "com.slack.Slack", "ISO_Level3_Shift+Return", false},
                      LevelShiftCase{"ModeSwitchInChat", "com.slack.Slack", "Mode_switch+Return", false},
                      LevelShiftCase{"CtrlAltGrInMail", "org.gnome.Evolution", "ctrl+ISO_Level3_Shift+Return", false},
                      LevelShiftCase{"ReturnBehindAltGr", "com.slack.Slack", "ISO_Level3_Shift+Return", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SendKeyTests, ReturnRightAfterASwitchIsDecidedForTheAppSwitchedTo) {
    pid_t notes = launchChat("org.example.Notes");
    pid_t slack = launchChat("com.slack.Slack");
    type(kLeakedKey);
    ASSERT_TRUE(draftIs(kLeakedKey));
    auto& workspace = desktop.linuxWorkspace();
    auto notesWindow = workspace.windowOf(notes), slackWindow = workspace.windowOf(slack);
    ASSERT_TRUE(notesWindow && slackWindow);
    // The app becomes active and takes the focus, and Return follows before our main loop has
    // had a turn to hear of the switch.
    auto switchAndPressReturn = [&](desktop::x11::XWindow window) {
        auto id = std::to_string(window);
        pid_t pid = spawn({"xdotool", "windowactivate", "--sync", id, "windowfocus", "--sync", id, "key", "Return"});
        int status = 0;
        return pid && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    xdotool({"windowactivate", "--sync", std::to_string(*notesWindow), "type", "--delay", "2", "--", "note 0"});
    double longestFreeze = 0;
    for (int round = 0; round < 15; ++round) {
        ASSERT_TRUE(switchAndPressReturn(*slackWindow));
        ASSERT_TRUE(waitFor([&] { return gate->pending().has_value(); })) << "round " << round;
        longestFreeze = std::max(longestFreeze, desktop.linuxEvents().lastFreeze().seconds);
        gate->dropPending();
        ASSERT_TRUE(switchAndPressReturn(*notesWindow));
        ASSERT_TRUE(waitFor([&] { return sent("org.example.Notes").size() == size_t(round) + 1; })) << "round " << round;
        longestFreeze = std::max(longestFreeze, desktop.linuxEvents().lastFreeze().seconds);
        type("note " + std::to_string(round + 1));
    }
    EXPECT_TRUE(sent("com.slack.Slack").empty());
    RecordProperty("longest_freeze_ms", static_cast<int>(longestFreeze * 1000));
}

// The main loop stuck elsewhere (a long check, a slow bus) while the keyboard is frozen on a press
// in a watched compose box: the keyboard is let go at the limit, the press held until decided.
TEST_F(SendKeyTests, APressInAComposeBoxWhileTheMainLoopIsBusyIsHeldUntilDecided) {
    launchChat();
    auto pressWhileBusy = [&] {
        // As after the turn of the main loop whose poll read the draft.
        desktop.linuxEvents().updateGrabs();
        auto before = desktop.linuxEvents().lastFreeze().time;
        pid_t keyboard = spawn({"xdotool", "key", "Return"});
        ASSERT_NE(keyboard, 0);
        // Once xdotool is done, the server has frozen the keyboard on the press.
        waitpid(keyboard, nullptr, 0);
        std::this_thread::sleep_for(std::chrono::duration<double>(desktop::x11::LinuxEvents::kDecisionTimeLimit * 1.5));
        ASSERT_TRUE(waitFor([&] { return desktop.linuxEvents().lastFreeze().time != before; }));
        EXPECT_LE(desktop.linuxEvents().lastFreeze().seconds, desktop::x11::LinuxEvents::kDecisionTimeLimit + 0.25);
    };
    // A clean draft goes out once its late verdict came; a risky one stays held.
    type("see you at noon");
    ASSERT_TRUE(draftIs("see you at noon"));
    pressWhileBusy();
    EXPECT_TRUE(waitFor([&] { return sent("com.slack.Slack") == std::vector<std::string>{"see you at noon"}; }));
    type(kLeakedKey);
    ASSERT_TRUE(draftIs(kLeakedKey));
    pressWhileBusy();
    EXPECT_TRUE(waitFor([&] { return gate->pending().has_value(); }));
    runFor(0.5);
    EXPECT_EQ(sent("com.slack.Slack").size(), 1u);
    EXPECT_THAT(desktop.lines().lines(), ::testing::Contains(::testing::HasSubstr("held until checked")));
    EXPECT_THAT(desktop.lines().lines(), ::testing::Not(::testing::Contains(::testing::HasSubstr("passed unchecked"))));
}

// Muted apps are proven by the scenario scripts; an app outside the table has none.
TEST_F(SendKeyTests, ReturnInAnAppOutsideTheTableGoesStraightThrough) {
    launchChat("org.example.Notes");
    type(kLeakedKey);
    press("Return");
    EXPECT_TRUE(waitFor([&] { return sent("org.example.Notes") == std::vector<std::string>{kLeakedKey}; }));
    EXPECT_FALSE(gate->pending());
}

TEST_F(SendKeyTests, APressNotDecidedInTimePassesAndTheKeyboardMovesOn) {
    launchChat("org.example.Notes");
    type("slow");
    // A tap that takes longer than the limit to decide, in front of the gate.
    auto slow = desktop.events().createTap(desktop::eventMask(KeyEventType::keyDown),
                                           [](KeyEventType type, const KeyEvent& event) -> std::optional<KeyEvent> {
                                               if (type == KeyEventType::keyDown)
                                                   std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                                               return std::nullopt;
                                           });
    slow->setKeyInterest([] { return std::vector<desktop::KeyCombo>{{kestrel::KeyChord::kReturn, 0}}; });
    slow->enable(true);
    press("Return");
    EXPECT_TRUE(waitFor([&] { return sent("org.example.Notes") == std::vector<std::string>{"slow"}; }));
    EXPECT_THAT(desktop.lines().lines(), ::testing::Contains(::testing::HasSubstr("passed unchecked")));
}

TEST_F(SendKeyTests, AnAppThatVanishesBeforeTheDecisionLeavesTheKeyboardFree) {
    pid_t chat = launchChat();
    type(kLeakedKey);
    ASSERT_TRUE(draftIs(kLeakedKey));
    // Ends the app while its Return is being decided, before the gate reads its draft.
    auto killer = desktop.events().createTap(desktop::eventMask(KeyEventType::keyDown),
                                             [chat](KeyEventType, const KeyEvent& event) -> std::optional<KeyEvent> {
                                                 kill(chat, SIGKILL);
                                                 waitpid(chat, nullptr, 0);
                                                 return event;
                                             });
    killer->setKeyInterest([] { return std::vector<desktop::KeyCombo>{}; });
    killer->enable(true);
    press("Return");
    runFor(0.5);
    killer.reset();
    // The keyboard answers: another app gets what is typed.
    launchChat("org.example.Notes");
    type("still typing");
    EXPECT_TRUE(waitFor([&] { return focusedText(desktop.workspace().frontmostApplication()->pid) == "still typing"; }));
}

TEST_F(DraftReadingTests, AOneMegabyteDraftIsReadWholeAndChecked) {
    launchChat();
    type("x");
    ASSERT_TRUE(draftIs("x"));
    std::string big;
    while (big.size() < 1'000'000) big += "Quick update on the rollout: staging looks healthy today.\n";
    big += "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";
    // A write this size may outlast one bus call's limit on a busy machine; it is the same text again.
    ASSERT_TRUE(waitFor([&] {
        return desktop.accessibility().setAttribute(*state->element(), "AXValue", big) == AXError::success;
    }));
    watcher->refresh();
    EXPECT_EQ(state->text().size(), big.size());
    EXPECT_FALSE(state->risks().empty());
}

TEST(LostServerTests, AServerThatGoesAwayLeavesTheApplicationRunning) {
    // A second X server of our own, ended while the desktop uses it.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string fd = std::to_string(fds[1]);
    pid_t server = scenario::spawnProcess({"Xvfb", "-displayfd", fd, "-nolisten", "tcp", "-screen", "0", "800x600x24"});
    ASSERT_NE(server, 0);
    close(fds[1]);
    char number[16] = {};
    ASSERT_GT(read(fds[0], number, sizeof number - 1), 0);
    close(fds[0]);

    desktop::x11::LinuxDesktop desktop{{.display = ":" + std::to_string(std::atoi(number)),
                                        .network = desktop::x11::Network::loopbackOnly, .echoLog = false}};
    desktop::InstallGuard installed{desktop};
    ASSERT_TRUE(desktop.x().isOpen());
    auto state = std::make_shared<kestrel::DraftState>();
    auto engine = *kestrel::Engine::create(kestrel::Resources::engineDirectory());
    auto watcher = std::make_shared<kestrel::FocusWatcher>(state, engine, kestrel::KestrelAPI::shared());
    auto gate = std::make_shared<kestrel::SendGate>(state, watcher, engine);
    ASSERT_TRUE(gate->start());

    kill(server, SIGKILL);
    waitpid(server, nullptr, 0);
    desktop.runLoop().async([] {});
    desktop::x11::GLibRunLoop::iterate(0.3);
    EXPECT_FALSE(desktop.x().isOpen());
    EXPECT_THAT(desktop.lines().lines(), ::testing::Contains(::testing::HasSubstr("X server went away")));
    // Everything still answers, with nothing in front.
    EXPECT_FALSE(desktop.workspace().frontmostApplication());
    EXPECT_TRUE(watcher->refresh().findings.empty());
    desktop.events().post({KeyEventType::keyDown, kestrel::KeyChord::kReturn, 0, 0});
    EXPECT_TRUE(desktop.screens().screens().empty());
    kestrel::KestrelAPI::resetShared();
}

// Keysyms reach the gate through every script's keys; the locks and level shifts here are those
// that never change a chord, so that a grab holds in each of their states.
TEST(KeyCodeTests, ModifierStatesBecomeTheLayersFlags) {
    using namespace desktop::x11;
    ModifierMasks masks;
    EXPECT_EQ(flagsForState(ControlMask | Mod1Mask | Mod4Mask | ShiftMask | LockMask | Mod2Mask | Mod5Mask, masks),
              keyflags::control | keyflags::option | keyflags::command | keyflags::shift | keyflags::capsLock);
    EXPECT_EQ(masks.ignored(), unsigned{LockMask | Mod2Mask | Mod5Mask});
    EXPECT_EQ(stateForFlags(keyflags::option | keyflags::command | keyflags::capsLock, masks), unsigned{Mod1Mask | Mod4Mask});
}

TEST(GLibRunLoopTests, TimersAndWorkFromOtherThreadsRunOnGLibsDefaultContext) {
    desktop::RunLoop loop(desktop::Clock::real);
    desktop::x11::GLibRunLoop driver(loop);
    std::vector<std::string> ran;
    auto timer = loop.schedule(0.05, desktop::Repeat::no, [&] { ran.push_back("timer"); });
    std::thread other([&] { loop.async([&] { ran.push_back("async"); }); });
    other.join();
    // A GLib source of someone else's (a GTK window, say) stops the loop from the same context.
    g_timeout_add(150, [](gpointer data) -> gboolean {
        static_cast<desktop::RunLoop*>(data)->stop();
        return G_SOURCE_REMOVE;
    }, &loop);
    loop.run(5);
    EXPECT_EQ(ran, (std::vector<std::string>{"async", "timer"}));
}
