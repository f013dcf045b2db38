// The engine scripts judged through the real Engine: the case file of drafts with the rules each
// must and must not produce, the spans Fix relies on, the channel policy, adversarial inputs, and
// the peers' own fixtures when the shared benchmark files are beside the checkout.
#include <gtest/gtest.h>

#include <algorithm>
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
    bool passedWhenScored = false;
};

std::vector<std::string> strings(const desktop::json::Json& array) {
    std::vector<std::string> out;
    if (array.is_array())
        for (const auto& v : array) out.push_back(v.get<std::string>());
    return out;
}

// One JSON object per line with id, channel, text, expect, forbid, an optional level and risk,
// and for drafts scored once, what that scoring recorded.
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
                         risk, j.contains("recorded") && j.at("recorded").value("pass", false)});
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

// What a case asks for and the answer lacks; empty when the answer meets it. Every check carries
// a slop summary.
std::string misses(const DraftCase& c, const LocalResult& r) {
    std::string out;
    for (const auto& id : c.expect) out += hasId(r, id) ? "" : " missing " + id;
    for (const auto& id : c.forbid) out += hasId(r, id) ? " unwanted " + id : "";
    if (!r.slop) return out + " no slop summary";
    if (!c.level.empty() && r.slop->level != c.level) out += " level " + r.slop->level;
    if (c.risk && holds(r) != *c.risk) out += holds(r) ? " held" : " not held";
    return out;
}

// Every finding must be one Fix can act on safely.
void expectSpansSound(const std::string& text, const LocalResult& result) {
    static const std::set<std::string> kLevels{"risk", "warn", "info"};
    for (const auto& f : result.findings) {
        EXPECT_TRUE(kLevels.count(f.level) && !f.title.empty()) << f.id << " " << f.level << " " << f.title;
        EXPECT_TRUE(!f.suggestion || (f.original && f.suggestion != f.original)) << f.id << " suggests no change";
        if (!f.original) continue;
        EXPECT_TRUE(nthOccurrence(text, *f.original, f.occurrence.value_or(0)))
            << f.id << ": \"" << *f.original << "\" #" << f.occurrence.value_or(0) << " is not in the draft";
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
    EXPECT_EQ(misses(c, result), "") << describe(result);
    expectSpansSound(c.text, result);
}

INSTANTIATE_TEST_SUITE_P(Drafts, EngineScriptsCaseTests, ::testing::ValuesIn(loadCases()),
                         [](const ::testing::TestParamInfo<DraftCase>& info) { return info.param.id; });

// A line that does not parse is left out of the table: the count shows it.
TEST(EngineScriptsCaseFile, HoldsEnoughDraftsAndHardNegatives) {
    auto cases = loadCases();
    size_t negatives = 0;
    std::set<std::string> ids;
    for (const auto& c : cases) {
        negatives += c.expect.empty() && !c.forbid.empty();
        EXPECT_TRUE(ids.insert(c.id).second) << "duplicate id " << c.id;
    }
    EXPECT_GE(cases.size(), 250u);
    EXPECT_GE(negatives * 3, cases.size());
}

// Drafts written after the scripts were tuned and scored once, each line with the outcome that
// scoring recorded. The set is never tuned on; it guards against losing what it showed.
TEST_F(EngineScriptsTests, FreshDraftsScoreNoWorseThanRecorded) {
    auto cases = loadCases(std::filesystem::path(KESTREL_TEST_FIXTURES) / "fresh_drafts.jsonl");
    EXPECT_GE(cases.size(), 30u);
    for (const auto& c : cases) {
        auto result = engine->check(c.text, c.channel);
        EXPECT_TRUE(!c.passedWhenScored || misses(c, result).empty())
            << c.id << " passed when it was scored: " << misses(c, result) << describe(result);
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
TEST_F(EngineScriptsTests, CatchesMostPeerFindingsWithFewFalseAlarms) {
    auto dir = peerBenchmarks();
    if (!dir) GTEST_SKIP() << "shared benchmarks not found beside the checkout";
    struct Row { const char* file; const char* rule; size_t minPositives; double minRecall, maxAlarms; };
    for (const Row& row : {Row{"peer-secrets.jsonl", "secret", 300, 0.88, 0.05}, Row{"peer-pii.jsonl", "pii", 150, 0.95, 0.0}}) {
        size_t found = 0, positives = 0, alarms = 0, negatives = 0;
        for (const auto& c : loadCases(*dir / row.file)) {
            bool hit = hasId(engine->check(c.text, c.channel), row.rule);
            (c.expect.empty() ? negatives : positives) += 1;
            (c.expect.empty() ? alarms : found) += hit;
        }
        std::cout << row.file << ": recall " << found << "/" << positives << ", false alarms " << alarms << "/"
                  << negatives << "\n";
        EXPECT_GT(positives, row.minPositives) << row.file;
        EXPECT_GE(double(found), row.minRecall * double(positives)) << row.file;
        EXPECT_LE(double(alarms), row.maxAlarms * double(negatives)) << row.file;
    }
}

TEST_F(EngineScriptsTests, ChannelTableGivesModesGatesAndLabels) {
    using kestrel::ChannelInfo;
    for (const auto& [channel, info] : {std::pair{"email", ChannelInfo{"live", true, "Email"}},
                                        {"chat", ChannelInfo{"send", true, "Chat"}},
                                        {"sms", ChannelInfo{"off", false, "sms"}}, {"", ChannelInfo{"off", false, ""}}})
        EXPECT_EQ(engine->channelInfo(channel), info) << channel;
}

// Each copy of a repeated span is its own finding, and what Fix puts in its place keeps
// nothing that can be used.
TEST_F(EngineScriptsTests, FixReplacesEachCopyWithASafeSuggestion) {
    const std::string card = "4242 4242 4242 4242", key = "sk-zyxwvutsrqponmlkjihgfedcba987654";
    struct Row { std::string draft, id, original, suggestion; std::vector<int64_t> occurrences; };
    const Row rows[] = {
        {"first " + card + " then again " + card + " ok", "pii", card,
         "\u2022\u2022\u2022\u2022 \u2022\u2022\u2022\u2022 \u2022\u2022\u2022\u2022 4242", {0, 1}},
        {"Please see the attached deck and use key " + key + " to log in.", "secret", key, "sk-z\u2026", {0}},
    };
    for (const auto& row : rows) {
        auto result = engine->check(row.draft, "chat");
        std::vector<int64_t> seen;
        for (const auto& f : result.findings) {
            if (f.id != row.id) continue;
            EXPECT_EQ(f.original, row.original) << describe(result);
            EXPECT_EQ(f.suggestion, row.suggestion) << describe(result);
            seen.push_back(f.occurrence.value_or(0));
        }
        EXPECT_EQ(seen, row.occurrences) << describe(result);
    }
}

TEST_F(EngineScriptsTests, TooShortOnlyWhenNothingRiskyIsFound) {
    for (auto [text, tooShort] : {std::pair{"", true}, {"ok", true}, {"sk-zyxwvutsrqponmlkjihgfedcba987654", false},
                                  {"Thanks for the notes, I will send the update tomorrow.", false}})
        EXPECT_EQ(engine->check(text, "email").tooShort, tooShort) << text;
}

// A one-click word swap keeps the inflection; words that name what every script object has
// ("constructor") are ordinary words.
TEST_F(EngineScriptsTests, SlopSwapsKeepInflectionAndMemberNamesAreNotTells) {
    auto swap = engine->check(
        "We should utilize the new cache. Moreover, it's important to note that we must leverage our "
        "team's meticulous reviews — seamlessly — and the robust, scalable, and efficient plan.",
        "email");
    EXPECT_TRUE(std::ranges::any_of(swap.findings, [](const Finding& f) {
        return f.id == "slop" && f.original == "utilize" && f.suggestion == "use";
    })) << describe(swap);
    auto members = engine->check(
        "The constructor runs first. The constructor sets the fields, and the constructor checks "
        "them before anything else happens.",
        "email");
    EXPECT_EQ(members.slop->tells, 0) << describe(members);
}

using engine_inputs::megabyteOfLinks;
using engine_inputs::repeated;

const std::string kKey = "sk-zyxwvutsrqponmlkjihgfedcba987654";

// Inputs built to make a backtracking regex or a quadratic scan blow up. Each ends with a real
// key, so that an answer cut short (empty findings) fails the test instead of passing quietly,
// and no exception may reach the host's log.
TEST_F(EngineScriptsTests, AdversarialInputsOf64KBAnswerInFull) {
    constexpr size_t kSize = 64 * 1024;
    std::string b64;
    for (size_t i = 0; b64.size() < kSize; ++i) b64 += "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[(i * 7 + i / 64) % 64];
    std::vector<std::pair<std::string, std::string>> inputs = {
        {"varied base64", b64},
        {"nested brackets", std::string(10000, '[') + std::string(10000, '{') + std::string(10000, '}') + std::string(10000, ']')},
    };
    for (const auto& [name, unit] : engine_inputs::adversarialUnits()) inputs.emplace_back(name, repeated(unit, kSize));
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
    for (const auto& f : result.findings) EXPECT_TRUE(f.id != "secret" || f.original == kKey);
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
    // The panel shows a rule's first finding: the risk, among at most twenty.
    ASSERT_FALSE(result.findings.empty());
    EXPECT_EQ(result.findings.front().original, live) << describe(result);
    EXPECT_EQ(result.findings.front().level, "risk");
    EXPECT_LE(std::ranges::count_if(result.findings, [](const Finding& f) { return f.id == "secret"; }), 20);
}

// Zero-width space, non-joiner and joiner, word joiner, soft hyphen, direction marks and
// overrides, isolates and the byte-order mark render as nothing but split a token.
TEST_F(EngineScriptsTests, InvisibleCharactersDoNotHideAKeyAndFixStillReplacesIt) {
    for (const char* mark : {"\u200B", "\u200C", "\u200D", "\u2060", "\u00AD", "\u200E", "\u202E", "\u2068", "\uFEFF"}) {
        const std::string split = kKey.substr(0, 12) + mark + kKey.substr(12, 10) + mark + kKey.substr(22);
        const std::string draft = "use " + split + " to log in";
        auto result = engine->check(draft, "chat");
        ASSERT_EQ(result.findings.size(), 1u) << split << describe(result);
        const Finding& secret = result.findings[0];
        EXPECT_EQ(secret.level, "risk") << split;
        ASSERT_EQ(secret.original, split);
        // What Fix does: replace that occurrence with the suggestion.
        auto at = nthOccurrence(draft, split, secret.occurrence.value_or(0));
        ASSERT_TRUE(at && secret.suggestion) << split;
        std::string fixed = draft;
        fixed.replace(*at, split.size(), *secret.suggestion);
        EXPECT_FALSE(hasId(engine->check(fixed, "chat"), "secret")) << fixed;
    }
}

}  // namespace
