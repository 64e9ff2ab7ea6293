// The icons the program names are the ones the page's cut Font Awesome carries: a screen or the
// browser client naming an icon missing from web/icons.txt fails here, not as an empty square.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The icons a Font Awesome style sheet draws: every ".fa-name:before" with a content.
std::set<std::string> iconsOf(const std::string& css) {
    std::set<std::string> names;
    static const std::regex rule(R"(((?:\.fa-[a-z0-9-]+:before,?\s*)+)\{\s*content:\s*")");
    static const std::regex name(R"(\.(fa-[a-z0-9-]+):before)");
    for (std::sregex_iterator it(css.begin(), css.end(), rule), end; it != end; ++it) {
        const std::string selectors = (*it)[1];
        for (std::sregex_iterator n(selectors.begin(), selectors.end(), name); n != end; ++n) names.insert((*n)[1]);
    }
    return names;
}

// Every "fa-..." word of the program's sources, with the file that names it.
std::map<std::string, std::string> namedInSources() {
    std::map<std::string, std::string> found;
    static const std::regex word(R"(fa-[a-z0-9-]+)");
    const fs::path root(VIALUNA_TEST_SOURCE_DIR);
    for (const char* dir : {"app", "server", "session", "shell", "registers", "packages", "contracts", "reports", "web/client"}) {
        for (const auto& e : fs::recursive_directory_iterator(root / dir)) {
            const std::string ext = e.path().extension().string();
            if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".js")) continue;
            const std::string text = readFile(e.path());
            for (std::sregex_iterator it(text.begin(), text.end(), word), end; it != end; ++it)
                found.emplace(it->str(), e.path().lexically_relative(root).string());
        }
    }
    return found;
}

TEST(Icons, EveryIconTheProgramNamesIsInTheCutFont) {
    const std::set<std::string> all =
        iconsOf(readFile(fs::path(VIALUNA_TEST_SOURCE_DIR) / "web/node_modules/font-awesome/css/font-awesome.css"));
    const std::set<std::string> cut =
        iconsOf(readFile(fs::path(VIALUNA_TEST_FILES_DIR) / "font-awesome-4.7.0/css/font-awesome.min.css"));
    ASSERT_GT(all.size(), 600u);
    ASSERT_FALSE(cut.empty());
    EXPECT_LT(cut.size(), all.size() / 4);
    const auto named = namedInSources();
    ASSERT_TRUE(named.count("fa-filter"));
    for (const auto& [word, file] : named) {
        if (word.back() == '-') {
            // A name made at run time ("fa-sort-" + direction): some icon of the cut starts with it.
            const auto it = cut.lower_bound(word);
            EXPECT_TRUE(it != cut.end() && it->rfind(word, 0) == 0) << word << " in " << file;
            continue;
        }
        // Sizes and other modifiers (fa-2x) are no icons.
        if (!all.count(word)) continue;
        EXPECT_TRUE(cut.count(word)) << file << " names " << word << ", which web/icons.txt does not list";
    }
    // The cut font holds glyphs, and the cut sheet names only its own two fonts.
    for (const char* font : {"fontawesome-webfont.woff2", "fontawesome-webfont.woff"})
        EXPECT_GT(fs::file_size(fs::path(VIALUNA_TEST_FILES_DIR) / "font-awesome-4.7.0/fonts" / font), 1000u) << font;
}

TEST(Icons, GroupedSelectorsAreReadAsIcons) {
    // A sheet cut without fa-filter, which the screens name: the comparison above must notice.
    const std::set<std::string> cut = iconsOf(".fa-plus:before{content:\"\\f067\"}.fa-bus:before,.fa-x:before{content:\"\\f207\"}");
    EXPECT_EQ(cut, (std::set<std::string>{"fa-bus", "fa-plus", "fa-x"}));
    EXPECT_FALSE(cut.count("fa-filter"));
}

}  // namespace
