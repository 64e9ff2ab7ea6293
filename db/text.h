#pragma once
#include <string>
#include <string_view>

// Letter case and accents of UTF-8 text, by GLib's Unicode tables, and text as the database's
// collation (utf8mb4_general_ci) compares it. Text that is not valid UTF-8 has its plain ASCII
// letters handled and every other byte kept.
namespace db {

// Every letter in capitals: "joão" becomes "JOÃO", "straße" "STRASSE".
std::string upperCase(std::string_view text);
std::string lowerCase(std::string_view text);
// The text with letter case alone folded away (accents count): for comparing "case-insensitively".
std::string caseFolded(std::string_view text);

// Each character as the collation weighs it: the capital of its letter without the accent
// ("ã", "Ã" and "a" weigh "A"; "ß" weighs "S"; "Æ", "Ø" and "Ł" weigh themselves in capitals),
// every character beyond the basic plane alike. Exactly the database's weights for ASCII,
// Latin-1 and Latin Extended-A; Unicode letters newer than the collation's tables may differ.
std::u32string collationWeights(std::string_view text);
// Those weights, trailing blanks left out: two texts are equal for the collation (=, a unique
// key, a login) exactly when their keys are.
std::u32string collationKey(std::string_view text);
// The weights written back as UTF-8 text, for searching one text inside another as the
// collation's LIKE does ("joao" is found in "MARIA JOÃO"); blanks kept.
std::string collationText(std::string_view text);

}  // namespace db
