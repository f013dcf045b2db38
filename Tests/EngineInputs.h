// Drafts built to load the engine scripts, shared by their tests and their benchmark.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace engine_inputs {

// `unit` repeated as often as fits in `size` bytes.
inline std::string repeated(const std::string& unit, size_t size) {
    std::string s;
    while (s.size() + unit.size() <= size) s += unit;
    return s;
}

// About a megabyte of short links and longer ones with paths and queries, as a pasted list of
// tracking links would be: some forty thousand tokens.
inline std::string megabyteOfLinks() {
    std::string s;
    for (size_t i = 0; s.size() < (1u << 20); ++i) {
        if (i % 4 == 3)
            s += "https://docs.example.com/guide/" + std::to_string(i * 7919 % 100000) + "?ref=mail&id=" +
                 std::to_string(i * 31) + "\n";
        else
            s += "https://go.example/" + std::to_string(i * 2654435761u % 1000000) + " ";
    }
    return s;
}

// Units that, repeated to fill a draft, aim at each rule's patterns: a backtracking regex or a
// quadratic scan shows on one of them.
inline const std::vector<std::pair<const char*, std::string>>& adversarialUnits() {
    static const std::vector<std::pair<const char*, std::string>> units = {
        {"letters", "a"},
        {"spaces", " "},
        {"digits", "4"},
        {"newlines", "\n"},
        {"equals signs", "="},
        {"at signs", "@"},
        {"dots", "."},
        {"NUL characters", std::string("a\0", 2)},
        {"lone surrogates", "\xED\xA0\x80x\xED\xB0\x80"},
        {"only emoji", "\xF0\x9F\x98\x80"},
        {"zero-width splits", "a\xE2\x80\x8B"},
        {"base64", "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo0NTY3"},
        {"sk prefixes", "sk-"},
        {"github prefixes", "ghp_"},
        {"aws key ids", "AKIAQWERTYUIOPASDFGH "},
        {"jwt prefixes", "eyJ"},
        {"jwt parts", "eyJabc."},
        {"pem headers", "-----BEGIN "},
        {"private key headers", "-----BEGIN RSA PRIVATE KEY----- "},
        {"putty headers", "PuTTY-User-Key-File-2: ssh-rsa "},
        {"url schemes", "a://"},
        {"url users", "a:b@"},
        {"signed link parameters", "sig="},
        {"password labels", "password: "},
        {"prose passwords", "the password is "},
        {"auth headers", "Authorization: "},
        {"bearer", "Bearer "},
        {"card groups", "4111 "},
        {"separators", "1-"},
        {"dot groups", "12."},
        {"iban-ish", "DE89 "},
        {"azure markers", "8Q~"},
        {"telegram markers", "123456789:AA"},
        {"discord dots", ".abcdef."},
        {"app token bars", "1234567890123456|"},
        {"secret manifests", "kind: Secret\ndata:\n  k: "},
        {"mailchimp", "-us1"},
        {"placeholders", "[Your "},
        {"attachments", "see the attached "},
        {"attached numbers", "attached 1 "},
        {"links", "here is the link "},
        {"not just", "it's not just "},
        {"markdown", "**"},
        {"em dashes", "\u2014"},
        {"emoji lines", "\xF0\x9F\x9A\x80 x\n"},
        {"quoted lines", "> "},
        {"quoted assistant phrases", "\"as an ai, "},
        {"triads", "innovation, "},
        {"key names", "api_key"},
        {"ellipses", "..."},
        {"quote marks", ">a\n"},
        {"initialled quotes", "BM> a\n"},
        {"code fences", "```\n"},
        {"reply headers", "On Tue Sam wrote:\n"},
        {"signature marks", "-- \n"},
        {"names", "Will\n"},
        {"crlf names", "Will\r\n"},
    };
    return units;
}

}  // namespace engine_inputs
