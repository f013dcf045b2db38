// The engine scripts judged through the real Engine: the case file of drafts with the rules each
// must and must not produce, the spans Fix relies on, the channel policy, adversarial inputs, and
// the peers' own fixtures when the shared benchmark files are beside the checkout.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Desktop/Json.h"
#include "EngineInputs.h"
#include "Kestrel/Engine.h"
#include "TestSupport.h"

namespace {

using kestrel::Engine;
using kestrel::Finding;
using kestrel::LocalResult;

struct DraftCase {
    std::string id;
    std::string channel;
    std::string text;
    std::vector<std::string> expect;
    std::vector<std::string> forbid;
    std::string level;        // the AI-writing verdict, when the case names one
    std::optional<bool> risk;  // whether the draft is held, when the case says
};

std::vector<std::string> strings(const desktop::json::Json& array) {
    std::vector<std::string> out;
    if (array.is_array())
        for (const auto& v : array) out.push_back(v.get<std::string>());
    return out;
}

// One JSON object per line with id, channel, text, expect, forbid, an optional level and risk.
std::vector<DraftCase> loadCases(const std::filesystem::path& file) {
    std::vector<DraftCase> cases;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        auto parsed = desktop::json::parse(line);
        if (!parsed) continue;  // counted below: a broken line shrinks the table
        const auto& j = *parsed;
        std::optional<bool> risk;
        if (j.contains("risk")) risk = j.at("risk").get<bool>();
        cases.push_back({j.at("id").get<std::string>(), j.at("channel").get<std::string>(),
                         j.at("text").get<std::string>(), strings(j.value("expect", desktop::json::Json::array())),
                         strings(j.value("forbid", desktop::json::Json::array())), j.value("level", std::string()),
                         risk});
    }
    return cases;
}

std::vector<DraftCase> loadCases() { return loadCases(std::string(KESTREL_TEST_FIXTURES) + "/engine_cases.jsonl"); }

// The shared benchmark folder lies beside the checkout (or beside the folder of worktrees).
std::optional<std::filesystem::path> peerBenchmarks() {
    auto dir = std::filesystem::absolute(std::filesystem::path(KESTREL_TEST_FIXTURES) / ".." / "..");
    for (; dir.has_relative_path(); dir = dir.parent_path()) {
        auto candidate = dir / "shared" / "benchmarks";
        if (std::filesystem::exists(candidate / "peer-secrets.jsonl")) return candidate;
    }
    return std::nullopt;
}

// The search Fix makes: non-overlapping occurrences from the start; nullopt past the last.
std::optional<size_t> nthOccurrence(const std::string& text, const std::string& original, int64_t n) {
    if (original.empty() || n < 0) return std::nullopt;
    size_t from = 0;
    for (int64_t i = 0;; ++i) {
        size_t at = text.find(original, from);
        if (at == std::string::npos) return std::nullopt;
        if (i == n) return at;
        from = at + original.size();
    }
}

bool hasId(const LocalResult& r, std::string_view id) {
    for (const auto& f : r.findings)
        if (f.id == id) return true;
    return false;
}

bool holds(const LocalResult& r) {
    for (const auto& f : r.findings)
        if (f.level == "risk") return true;
    return false;
}

std::string describe(const LocalResult& r) {
    std::ostringstream out;
    for (const auto& f : r.findings)
        out << "\n  " << f.id << "/" << f.level << " " << f.title << " [" << f.original.value_or("") << "]";
    return out.str();
}

// Every finding must be one Fix can act on safely.
void expectSpansSound(const std::string& text, const LocalResult& result) {
    static const std::set<std::string> kLevels{"risk", "warn", "info"};
    for (const auto& f : result.findings) {
        EXPECT_TRUE(kLevels.count(f.level)) << f.id << " has level " << f.level;
        EXPECT_FALSE(f.title.empty()) << f.id;
        if (f.suggestion) {
            EXPECT_TRUE(f.original.has_value()) << f.id << " suggests without a span";
        }
        if (!f.original) continue;
        auto at = nthOccurrence(text, *f.original, f.occurrence.value_or(0));
        EXPECT_TRUE(at.has_value()) << f.id << ": \"" << *f.original << "\" #" << f.occurrence.value_or(0)
                                    << " is not in the draft";
        if (f.suggestion) {
            EXPECT_NE(*f.suggestion, *f.original) << f.id << " suggests no change";
        }
    }
}

class EngineScriptsTests : public testing_support::SimDesktopTest {
protected:
    std::shared_ptr<Engine> engine = Engine::create(KESTREL_SOURCE_ENGINE).value();
};

class EngineScriptsCaseTests : public EngineScriptsTests,
                               public ::testing::WithParamInterface<DraftCase> {};

TEST_P(EngineScriptsCaseTests, ReportsExpectedRulesOnlyWithSoundSpans) {
    const auto& c = GetParam();
    auto result = engine->check(c.text, c.channel);
    for (const auto& id : c.expect) EXPECT_TRUE(hasId(result, id)) << "missing " << id << describe(result);
    for (const auto& id : c.forbid) EXPECT_FALSE(hasId(result, id)) << "unwanted " << id << describe(result);
    expectSpansSound(c.text, result);
    ASSERT_TRUE(result.slop.has_value()) << "every check carries a slop summary";
    if (!c.level.empty()) {
        EXPECT_EQ(result.slop->level, c.level) << describe(result);
    }
    if (c.risk) {
        EXPECT_EQ(holds(result), *c.risk) << describe(result);
    }
}

INSTANTIATE_TEST_SUITE_P(Drafts, EngineScriptsCaseTests, ::testing::ValuesIn(loadCases()),
                         [](const ::testing::TestParamInfo<DraftCase>& info) { return info.param.id; });

TEST(EngineScriptsCaseFile, HoldsEnoughDraftsAndHardNegatives) {
    auto cases = loadCases();
    size_t negatives = 0, email = 0, chat = 0;
    std::map<std::string, size_t> levels;
    std::set<std::string> ids;
    for (const auto& c : cases) {
        if (c.expect.empty() && !c.forbid.empty()) ++negatives;
        (c.channel == "email" ? email : chat) += 1;
        if (!c.level.empty()) ++levels[c.level];
        EXPECT_TRUE(ids.insert(c.id).second) << "duplicate id " << c.id;
    }
    EXPECT_GE(cases.size(), 220u);
    EXPECT_GE(negatives * 3, cases.size());
    EXPECT_GT(email, 30u);
    EXPECT_GT(chat, 30u);
    EXPECT_GE(levels["traces"], 10u);
    EXPECT_GE(levels["human"], 10u);
}

// Drafts written after the scripts were tuned and scored once, each line with the outcome that
// scoring recorded. The set is never tuned on; it guards against losing what it showed.
TEST_F(EngineScriptsTests, FreshDraftsScoreNoWorseThanRecorded) {
    const auto file = std::filesystem::path(KESTREL_TEST_FIXTURES) / "fresh_drafts.jsonl";
    std::map<std::string, bool> recorded;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        auto j = desktop::json::parse(line);
        ASSERT_TRUE(j.has_value()) << line;
        recorded[j->at("id").get<std::string>()] = j->at("recorded").at("pass").get<bool>();
    }
    auto cases = loadCases(file);
    EXPECT_GE(cases.size(), 30u);
    for (const auto& c : cases) {
        auto result = engine->check(c.text, c.channel);
        bool ok = c.level.empty() || (result.slop && result.slop->level == c.level);
        for (const auto& id : c.expect) ok = ok && hasId(result, id);
        for (const auto& id : c.forbid) ok = ok && !hasId(result, id);
        if (recorded[c.id]) {
            EXPECT_TRUE(ok) << c.id << " passed when it was scored" << describe(result);
        }
    }
}

// Real people's mail, labelled by hand (real_mail.NOTICE.md): the engine reads how people end an
// e-mail, and never holds such a body or calls it AI-written.
TEST_F(EngineScriptsTests, RealMailIsReadAsPeopleWriteIt) {
    std::ifstream in(std::filesystem::path(KESTREL_TEST_FIXTURES) / "real_mail.jsonl");
    size_t bodies = 0, missing = 0, caught = 0, signed_ = 0, alarms = 0;
    std::string line;
    while (std::getline(in, line)) {
        auto j = desktop::json::parse(line);
        ASSERT_TRUE(j.has_value()) << line;
        const auto id = j->at("id").get<std::string>();
        auto result = engine->check(j->at("text").get<std::string>(), "email");
        ++bodies;
        EXPECT_FALSE(holds(result)) << id << describe(result);
        EXPECT_EQ(result.slop->level, "human") << id << describe(result);
        if (!j->at("personal").get<bool>()) continue;
        const bool warned = hasId(result, "signoff");
        if (j->at("signsOff").get<bool>()) {
            ++signed_;
            alarms += warned;
        } else {
            ++missing;
            caught += warned;
        }
    }
    std::cout << "real mail: " << bodies << " bodies; \"No sign-off\" recall " << caught << "/" << missing
              << ", false alarms " << alarms << "/" << signed_ << "\n";
    EXPECT_GE(bodies, 250u);
    EXPECT_GE(double(caught), 0.9 * double(missing));
    EXPECT_LE(double(alarms), 0.05 * double(signed_));
}

// The peers' fixtures, scored as a whole: recall of their positives and the share of their
// negatives that raise a finding.
struct PeerScore {
    size_t found = 0, positives = 0, alarms = 0, negatives = 0;
    double recall() const { return positives ? double(found) / double(positives) : 0; }
    double falseAlarms() const { return negatives ? double(alarms) / double(negatives) : 1; }
};

class EngineScriptsPeerTests : public EngineScriptsTests {
protected:
    PeerScore score(const std::filesystem::path& file, const std::string& rule) {
        PeerScore s;
        for (const auto& c : loadCases(file)) {
            bool hit = hasId(engine->check(c.text, c.channel), rule);
            if (!c.expect.empty()) {
                ++s.positives;
                s.found += hit;
            } else {
                ++s.negatives;
                s.alarms += hit;
            }
        }
        std::cout << file.filename().string() << ": recall " << s.recall() << " (" << s.found << "/"
                  << s.positives << "), false alarms " << s.falseAlarms() << " (" << s.alarms << "/"
                  << s.negatives << ")\n";
        return s;
    }
};

TEST_F(EngineScriptsPeerTests, CatchesMostPeerSecretsWithFewFalseAlarms) {
    auto dir = peerBenchmarks();
    if (!dir) GTEST_SKIP() << "shared benchmarks not found beside the checkout";
    auto s = score(*dir / "peer-secrets.jsonl", "secret");
    EXPECT_GT(s.positives, 300u);
    EXPECT_GE(s.recall(), 0.88);
    EXPECT_LE(s.falseAlarms(), 0.05);
}

TEST_F(EngineScriptsPeerTests, CatchesPeerCardsSsnsAndIbansWithoutFalseAlarms) {
    auto dir = peerBenchmarks();
    if (!dir) GTEST_SKIP() << "shared benchmarks not found beside the checkout";
    auto s = score(*dir / "peer-pii.jsonl", "pii");
    EXPECT_GT(s.positives, 150u);
    EXPECT_GE(s.recall(), 0.95);
    EXPECT_EQ(s.alarms, 0u);
}

TEST_F(EngineScriptsTests, SelfTestSentenceHoldsOnEmailAndDropsAttachmentOnChat) {
    const std::string sample =
        "Hi team, I hope this email finds you well. Please see the attached deck and use key "
        "sk-zyxwvutsrqponmlkjihgfedcba987654 to log in.";
    auto email = engine->check(sample, "email");
    auto chat = engine->check(sample, "chat");
    EXPECT_TRUE(hasId(email, "secret")) << describe(email);
    EXPECT_TRUE(hasId(email, "attach")) << describe(email);
    EXPECT_FALSE(hasId(chat, "attach")) << describe(chat);
    EXPECT_TRUE(hasId(chat, "secret")) << describe(chat);
    bool risk = false;
    for (const auto& f : email.findings) risk = risk || (f.id == "secret" && f.level == "risk");
    EXPECT_TRUE(risk);
    // A redacted key replaces the whole key.
    for (const auto& f : email.findings) {
        if (f.id != "secret") continue;
        EXPECT_EQ(f.original, "sk-zyxwvutsrqponmlkjihgfedcba987654");
        ASSERT_TRUE(f.suggestion.has_value());
        EXPECT_EQ(f.suggestion->find("zyxwvutsrq"), std::string::npos);
    }
}

TEST_F(EngineScriptsTests, ChannelTableGivesModesGatesAndLabels) {
    struct Row { const char* channel; const char* ai; bool gate; const char* label; };
    for (const Row& row : {Row{"email", "live", true, "Email"}, Row{"chat", "send", true, "Chat"},
                           Row{"sms", "off", false, "sms"}, Row{"", "off", false, ""}}) {
        auto info = engine->channelInfo(row.channel);
        EXPECT_EQ(info.ai, row.ai) << row.channel;
        EXPECT_EQ(info.gate, row.gate) << row.channel;
        EXPECT_EQ(info.label, row.label) << row.channel;
    }
}

TEST_F(EngineScriptsTests, PolicyDropsRemindersOnChatOnly) {
    const std::string draft =
        "Hi Sam,\n\nI've attached the contract. Here's the link:\n\nPlease review the payment schedule, the "
        "delivery terms and the warranty clause before our call, since legal wants answers on all three "
        "by Friday and I would rather not go back and forth on it again next week with the vendor";
    auto email = engine->check(draft, "email");
    auto chat = engine->check(draft, "chat");
    for (const char* id : {"attach", "link", "signoff"}) {
        EXPECT_TRUE(hasId(email, id)) << id << describe(email);
        EXPECT_FALSE(hasId(chat, id)) << id << describe(chat);
    }
}

TEST_F(EngineScriptsTests, OccurrencePointsAtTheRightCopy) {
    // The same number twice: each finding names its own copy.
    const std::string card = "4242 4242 4242 4242";
    const std::string draft = "first " + card + " then again " + card + " ok";
    auto result = engine->check(draft, "chat");
    std::vector<int64_t> seen;
    for (const auto& f : result.findings)
        if (f.id == "pii" && f.original == card) seen.push_back(f.occurrence.value_or(0));
    EXPECT_EQ(seen, (std::vector<int64_t>{0, 1})) << describe(result);
    for (const auto& f : result.findings) {
        if (f.id == "pii") {
            EXPECT_EQ(f.suggestion, "\u2022\u2022\u2022\u2022 \u2022\u2022\u2022\u2022 \u2022\u2022\u2022\u2022 4242");
        }
    }
}

TEST_F(EngineScriptsTests, TooShortOnlyWhenNothingRiskyIsFound) {
    EXPECT_TRUE(engine->check("", "email").tooShort);
    EXPECT_TRUE(engine->check("ok", "email").tooShort);
    EXPECT_FALSE(engine->check("sk-zyxwvutsrqponmlkjihgfedcba987654", "chat").tooShort);
    EXPECT_FALSE(engine->check("Thanks for the notes, I will send the update tomorrow.", "email").tooShort);
}

TEST_F(EngineScriptsTests, SlopVerdictScalesWithLength) {
    EXPECT_EQ(engine->check("lol ok let's delve into the logs after lunch", "chat").slop->level, "human");
    auto heavy = engine->check(
        "Great question! It's not just a bug — it's an opportunity to streamline our release process. "
        "Let's dive in and unlock the full potential of our pipeline.",
        "chat");
    EXPECT_EQ(heavy.slop->level, "slop");
    EXPECT_GE(heavy.slop->tells, 3);
    EXPECT_TRUE(hasId(heavy, "slop"));
    // A one-click word swap keeps the inflection.
    auto swap = engine->check(
        "We should utilize the new cache. Moreover, it's important to note that we must leverage our "
        "team's meticulous reviews — seamlessly — and the robust, scalable, and efficient plan.",
        "email");
    bool utilize = false;
    for (const auto& f : swap.findings)
        if (f.id == "slop" && f.original == "utilize") utilize = f.suggestion == "use";
    EXPECT_TRUE(utilize) << describe(swap);
}

// Words that name what every script object has ("constructor") are ordinary words.
TEST_F(EngineScriptsTests, ObjectMemberNamesAreNotTells) {
    auto r = engine->check(
        "The constructor runs first. The constructor sets the fields, and the constructor checks "
        "them before anything else happens.",
        "email");
    EXPECT_EQ(r.slop->tells, 0) << describe(r);
}

using engine_inputs::megabyteOfLinks;
using engine_inputs::repeated;

const std::string kKey = "sk-zyxwvutsrqponmlkjihgfedcba987654";

// Inputs built to make a backtracking regex or a quadratic scan blow up. Each ends with a real
// key, so that an answer cut short (empty findings) fails the test instead of passing quietly,
// and no exception may reach the host's log.
TEST_F(EngineScriptsTests, AdversarialInputsOf64KBAnswerInFull) {
    constexpr size_t kSize = 64 * 1024;
    auto repeat = [&](const std::string& unit) { return repeated(unit, kSize); };
    std::string b64;
    for (size_t i = 0; b64.size() < kSize; ++i) b64 += "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[(i * 7 + i / 64) % 64];
    const std::vector<std::pair<const char*, std::string>> inputs = {
        {"letters", std::string(kSize, 'a')},
        {"spaces", std::string(kSize, ' ')},
        {"digits", std::string(kSize, '4')},
        {"newlines", std::string(kSize, '\n')},
        {"equals signs", std::string(kSize, '=')},
        {"at signs", std::string(kSize, '@')},
        {"dots", std::string(kSize, '.')},
        {"NUL characters", repeat(std::string("a\0", 2))},
        {"lone surrogates", repeat("\xED\xA0\x80x\xED\xB0\x80")},
        {"nested brackets", std::string(10000, '[') + std::string(10000, '{') + std::string(10000, '}') + std::string(10000, ']')},
        {"only emoji", repeat("\xF0\x9F\x98\x80")},
        {"zero-width splits", repeat("a\xE2\x80\x8B")},
        {"base64", b64},
        {"sk prefixes", repeat("sk-")},
        {"github prefixes", repeat("ghp_")},
        {"aws key ids", repeat("AKIAQWERTYUIOPASDFGH ")},
        {"jwt prefixes", repeat("eyJ")},
        {"jwt parts", repeat("eyJabc.")},
        {"pem headers", repeat("-----BEGIN ")},
        {"private key headers", repeat("-----BEGIN RSA PRIVATE KEY----- ")},
        {"putty headers", repeat("PuTTY-User-Key-File-2: ssh-rsa ")},
        {"url schemes", repeat("a://")},
        {"url users", repeat("a:b@")},
        {"signed link parameters", repeat("sig=")},
        {"password labels", repeat("password: ")},
        {"prose passwords", repeat("the password is ")},
        {"auth headers", repeat("Authorization: ")},
        {"bearer", repeat("Bearer ")},
        {"card groups", repeat("4111 ")},
        {"separators", repeat("1-")},
        {"dot groups", repeat("12.")},
        {"iban-ish", repeat("DE89 ")},
        {"azure markers", repeat("8Q~")},
        {"telegram markers", repeat("123456789:AA")},
        {"discord dots", repeat(".abcdef.")},
        {"app token bars", repeat("1234567890123456|")},
        {"secret manifests", repeat("kind: Secret\ndata:\n  k: ")},
        {"mailchimp", repeat("-us1")},
        {"placeholders", repeat("[Your ")},
        {"attachments", repeat("see the attached ")},
        {"links", repeat("here is the link ")},
        {"negative parallelism", repeat("it's not just ")},
        {"markdown", repeat("**")},
        {"em dashes", repeat("\u2014")},
        {"emoji lines", repeat("\xF0\x9F\x9A\x80 x\n")},
        {"quoted lines", repeat("> ")},
        {"quoted assistant phrases", repeat("\"as an ai, ")},
        {"triads", repeat("innovation, ")},
        {"key names", repeat("api_key")},
        {"ellipses", repeat("...")},
        {"quote marks", repeat(">a\n")},
        {"code fences", repeat("```\n")},
        {"reply headers", repeat("On Tue Sam wrote:\n")},
        {"signature marks", repeat("-- \n")},
        {"crlf names", repeat("Will\r\n")},
    };
    for (const auto& [name, body] : inputs) {
        for (const char* channel : {"email", "chat"}) {
            auto result = engine->check(body + " " + kKey, channel);
            EXPECT_TRUE(hasId(result, "secret")) << name << " on " << channel << ": answer was cut short";
            EXPECT_TRUE(result.slop.has_value()) << name << " on " << channel;
            expectSpansSound(body + " " + kKey, result);
        }
    }
    EXPECT_EQ(logLines(), std::vector<std::string>{});
}

TEST_F(EngineScriptsTests, FindsAKeyAfterAMegabyteOfLinks) {
    const std::string links = megabyteOfLinks();
    engine->check(links, "email");  // a running app has warmed the scripts up
    auto result = engine->check(links + "\n\nAnd the key: " + kKey, "email");
    ASSERT_TRUE(hasId(result, "secret")) << describe(result);
    for (const auto& f : result.findings) {
        if (f.id == "secret") {
            EXPECT_EQ(f.original, kKey);
        }
    }
    EXPECT_FALSE(result.tooShort);
}

// A reply is judged on its own words however long the thread quoted under it grows.
TEST_F(EngineScriptsTests, AReplyAboveAMegabyteOfQuotedThreadIsJudgedOnItsOwn) {
    const std::string quotedKey = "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";
    std::string draft = "Use this one instead: " + kKey + "\n\nOn Tue, 3 Jun 2025 at 09:14, Sam Lee wrote:\n> The old token " +
                        quotedKey + " stopped working.\n";
    while (draft.size() < (1u << 20)) draft += "> It failed again after the rotation, see the log in the ticket.\n>\n";
    engine->check(draft + " ", "email");  // a running app has warmed the scripts up
    auto result = engine->check(draft, "email");
    std::map<std::string, std::string> levels;
    for (const auto& f : result.findings)
        if (f.id == "secret" && f.original) levels[*f.original] = f.level;
    EXPECT_EQ(levels[kKey], "risk") << describe(result);
    EXPECT_EQ(levels[quotedKey], "warn") << describe(result);
    EXPECT_TRUE(hasId(result, "signoff")) << describe(result);
}

TEST_F(EngineScriptsTests, WarningsNeverCrowdOutARisk) {
    // AWS key ids alone are a warning; a live Stripe key after twenty-five of them is a risk.
    std::string draft;
    for (int i = 0; i < 25; ++i) draft += "old id AKIA" + std::string(1, char('A' + i)) + "QWERTYUIOPASDFG\n";
    const std::string live = "sk_live_4eC39HqLyjWDarjtT1zdp7dcTYooMQauvdEDq54NiTphI7jx";
    auto result = engine->check(draft + "and the live one: " + live, "chat");
    std::vector<std::string> levels;
    for (const auto& f : result.findings)
        if (f.id == "secret") levels.push_back(f.level);
    ASSERT_FALSE(levels.empty()) << describe(result);
    EXPECT_EQ(levels.front(), "risk") << describe(result);
    EXPECT_LE(levels.size(), 20u);
    bool liveFound = false;
    for (const auto& f : result.findings) liveFound = liveFound || f.original == live;
    EXPECT_TRUE(liveFound) << describe(result);
}

TEST_F(EngineScriptsTests, InvisibleCharactersDoNotHideAKeyAndFixStillReplacesIt) {
    struct Row { const char* name; const char* mark; };
    const Row rows[] = {{"zero-width space", "\u200B"}, {"zero-width non-joiner", "\u200C"},
                        {"zero-width joiner", "\u200D"}, {"word joiner", "\u2060"},
                        {"soft hyphen", "\u00AD"},       {"left-to-right mark", "\u200E"},
                        {"right-to-left override", "\u202E"}, {"first-strong isolate", "\u2068"},
                        {"byte-order mark", "\uFEFF"}};
    for (const auto& row : rows) {
        const std::string split = kKey.substr(0, 12) + row.mark + kKey.substr(12, 10) + row.mark + kKey.substr(22);
        const std::string draft = "use " + split + " to log in";
        auto result = engine->check(draft, "chat");
        const Finding* secret = nullptr;
        for (const auto& f : result.findings)
            if (f.id == "secret") secret = &f;
        ASSERT_NE(secret, nullptr) << row.name << describe(result);
        EXPECT_EQ(secret->level, "risk") << row.name;
        EXPECT_EQ(secret->original, split) << row.name;
        ASSERT_TRUE(secret->suggestion.has_value()) << row.name;
        // What Fix does: replace that occurrence with the suggestion.
        auto at = nthOccurrence(draft, *secret->original, secret->occurrence.value_or(0));
        ASSERT_TRUE(at.has_value()) << row.name;
        std::string fixed = draft;
        fixed.replace(*at, secret->original->size(), *secret->suggestion);
        EXPECT_FALSE(hasId(engine->check(fixed, "chat"), "secret")) << row.name << ": " << fixed;
    }
}

}  // namespace
