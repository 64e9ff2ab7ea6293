// The layers point one way: every folder's sources include only from the folders its README
// allows ("May include: `config/`, `db/`."), so the platform never reaches up into the screens.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// The folders of the program; each must state what it may include.
const std::set<std::string> kCodeFolders = {"app",      "config",   "db",        "server", "session",
                                            "shell",    "registers", "packages", "contracts", "reports"};

struct Finding {
    std::string file, include;
    bool operator==(const Finding&) const = default;
};

std::string readAll(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// What the folder's README allows, or nothing when it says nothing.
std::optional<std::set<std::string>> allowedBy(const fs::path& readme) {
    std::istringstream lines(readAll(readme));
    std::string line;
    static const std::regex folder("`([a-z_]+)/`");
    while (std::getline(lines, line)) {
        if (line.rfind("May include:", 0) != 0) continue;
        std::set<std::string> allowed;
        for (std::sregex_iterator it(line.begin(), line.end(), folder), end; it != end; ++it) allowed.insert((*it)[1]);
        return allowed;
    }
    return std::nullopt;
}

// Every include of a code folder's source that its README does not allow; a code folder without
// the line is reported with an empty include.
std::vector<Finding> checkLayers(const fs::path& root) {
    std::vector<Finding> found;
    std::map<std::string, std::set<std::string>> allowed;
    for (const auto& dir : fs::directory_iterator(root)) {
        const std::string name = dir.path().filename().string();
        if (!dir.is_directory() || !kCodeFolders.count(name)) continue;
        const auto rule = fs::exists(dir.path() / "README.md") ? allowedBy(dir.path() / "README.md") : std::nullopt;
        if (!rule) {
            found.push_back({name + "/README.md", ""});
            continue;
        }
        allowed[name] = *rule;
    }
    static const std::regex include(R"(^\s*#\s*include\s*"([a-z_]+)/[^"]*")");
    for (const auto& [layer, may] : allowed) {
        for (const auto& entry : fs::recursive_directory_iterator(root / layer)) {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
            std::istringstream lines(readAll(entry.path()));
            std::string line;
            while (std::getline(lines, line)) {
                std::smatch m;
                if (!std::regex_search(line, m, include)) continue;
                const std::string target = m[1];
                if (target == layer || !kCodeFolders.count(target) || may.count(target)) continue;
                found.push_back({fs::relative(entry.path(), root).string(), m[0].str().substr(m[0].str().find('"'))});
            }
        }
    }
    return found;
}

TEST(Layering, EveryFolderIncludesOnlyWhatItsReadmeAllows) {
    const auto found = checkLayers(VIALUNA_SOURCE_DIR);
    for (const Finding& f : found)
        ADD_FAILURE() << f.file << (f.include.empty() ? " does not say what it may include" : " includes " + f.include);
}

TEST(Layering, AWrongIncludeOrAMissingRuleIsFound) {
    const fs::path root = fs::temp_directory_path() / ("vialuna-layers-" + std::to_string(::getpid()));
    fs::remove_all(root);
    auto write = [&](const fs::path& p, const std::string& text) {
        fs::create_directories((root / p).parent_path());
        std::ofstream(root / p) << text;
    };
    write("db/README.md", "# db/\n\nMay include: `config/`.\n");
    write("db/dataset.cpp", "#include \"db/dataset.h\"\n#include \"config/settings.h\"\n#include <mysql.h>\n");
    write("server/README.md", "# server/\n\nMay include: `config/`, `db/`.\n");
    write("server/ui/grid.cpp", "#include \"db/dataset.h\"\n  #include \"session/main_module.h\"\n");
    write("session/main_module.cpp", "#include \"server/session.h\"\n");  // a folder without its rule
    const auto found = checkLayers(root);
    fs::remove_all(root);
    EXPECT_EQ(found, (std::vector<Finding>{{"session/README.md", ""},
                                           {"server/ui/grid.cpp", "\"session/main_module.h\""}}));
}

}  // namespace
