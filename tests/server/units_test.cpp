// Pure parts of the platform: page templates, the file type table, pictures known by their
// content, URL path checks.
#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "config/cores.h"
#include "config/settings.h"

#include "server/mime_types.h"
#include "server/paths.h"
#include "server/random.h"
#include "server/session.h"
#include "db/errors.h"
#include "server/templates.h"
#include "server/ui/text.h"
#include "server/uni_server_module.h"

namespace fs = std::filesystem;

namespace {

// Counts matches that do not overlap, since the search resumes after the end of the last one: "aa"
// is found twice in "aaaa". The searched text must not be empty, or the position would never
// advance and the loop would not end.
std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// One module shared by the tests that ask for it, so they only read its settings. The settings are
// declared first and are therefore built before the module and destroyed after it.
TUniServerModule& programModule() {
    static config::Settings settings = [] {
        config::Settings s;
        s.appDir = fs::temp_directory_path().string();
        return s;
    }();
    static TUniServerModule module(settings);
    return module;
}

}  // namespace

TEST(PageTemplate, ReplacesEveryOccurrenceAndEscapesTheMessage) {
    // The filled lines are joined by a newline, with none after the last. The message carries a
    // url placeholder of its own, which must come out as plain text: inserted text is not searched
    // again for placeholders, while the third line's two real ones become "//".
    server::PageTemplate t{{"<p>[###message###]</p>", "<a href=\"[###url###]\">[###message###]</a>",
                            "[###url###][###url###]"}};
    const std::string page = t.fill("5 < 6 & \"x\" 'y' [###url###]", "/");
    EXPECT_EQ(page,
              "<p>5 &lt; 6 &amp; &quot;x&quot; &#39;y&#39; [###url###]</p>\n"
              "<a href=\"/\">5 &lt; 6 &amp; &quot;x&quot; &#39;y&#39; [###url###]</a>\n"
              "//");
}

TEST(PageTemplate, ProgramPagesHoldTheirTextsAndNoPlaceholderAfterFilling) {
    const auto& s = programModule().settings();
    struct Case {
        const server::PageTemplate* page;
        std::size_t lines;
        const char* mustHold;
    };
    const Case cases[] = {
        {&s.errorPage, 7, "<p style=\"text-align:center;color:#A05050\">Um problema ocorreu na aplicação:</p>"},
        {&s.invalidSessionPage, 6, "Reiniciar ZORADOZO ZU ZIRAVOZ OD OZODIZ</a></p>"},
        {&s.endPage, 17, "<img src=\"/files/logo.jpg\" alt=\"Logo\" width=\"100%\"/>"},
    };
    // A page of 7 lines must give 6 newlines, so neither the template nor the inserted message may
    // add or lose a line. The escaped message is expected exactly once, which also catches a page
    // that lost its message placeholder.
    for (const auto& c : cases) {
        EXPECT_EQ(c.page->lines.size(), c.lines);
        const std::string filled = c.page->fill("Mensagem <b>", "/");
        EXPECT_NE(filled.find(c.mustHold), std::string::npos) << c.mustHold;
        EXPECT_EQ(count(filled, "[###"), 0u);
        EXPECT_EQ(count(filled, "Mensagem &lt;b&gt;"), 1u);
        EXPECT_EQ(count(filled, "\n"), c.lines - 1);
    }
    EXPECT_NE(s.endPage.fill(s.messages.terminate, "/").find(
                  "<p style=\"text-align:center;color:#0000A0\"><b>ZORADOZO ZU ZIRAVOZ OD OZODIZ encerrado com sucesso!</b></p>\n"),
              std::string::npos);
}

TEST(MimeTable, BuiltInListWithoutTheFontTypes) {
    const auto t = server::MimeTable::builtIn();
    for (const char* ext : {"woff", "woff2", "ttf"}) EXPECT_EQ(t.find(ext), "") << ext;
    EXPECT_EQ(t.find("css"), "text/css; charset=utf-8");
    EXPECT_EQ(t.find("JPG"), "image/jpeg");
}

// An extension already in the table keeps its first type, and add reports this by returning false.
// Letter case does not make a new extension: "WOFF" is refused once "woff" is there.
TEST(MimeTable, AddingKeepsAnExistingTypeWithoutError) {
    auto t = server::MimeTable::builtIn();
    EXPECT_FALSE(t.add("jpg", "application/font"));
    EXPECT_EQ(t.find("jpg"), "image/jpeg");
    EXPECT_TRUE(t.add("woff", "application/font"));
    EXPECT_FALSE(t.add("WOFF", "x/y"));
    EXPECT_EQ(t.find("woff"), "application/font");
}

TEST(MimeTable, ProgramModuleAddsTheThreeFontTypes) {
    const auto& types = programModule().settings().mimeTypes;
    // The type depends on the extension of the last path component: the dot in "dir.d/file"
    // belongs to the folder, so that name counts as having none. Unknown and absent extensions
    // both fall back to plain bytes.
    const std::pair<const char*, const char*> cases[] = {
        {"a.woff", "application/font"},   {"a.woff2", "application/font"},
        {"a.TTF", "application/font"},    {"fontawesome-webfont.eot", "application/vnd.ms-fontobject"},
        {"frente onibus.jpg", "image/jpeg"}, {"noext", "application/octet-stream"},
        {"x.unknown", "application/octet-stream"}, {"dir.d/file", "application/octet-stream"},
    };
    for (const auto& [name, type] : cases) EXPECT_EQ(types.forFile(name), type) << name;
}

// A picture's cache file takes the extension of what its bytes are, so it is served with its
// own type whatever name it was uploaded under; anything else is plain bytes.
TEST(PictureKind, KnownByItsSignatureAndServedWithItsOwnType) {
    const auto& types = programModule().settings().mimeTypes;
    // The explicit length keeps the zero bytes inside the literal. Without it the string would end
    // after 5 bytes, before the WEBP mark that tells this picture from other RIFF files.
    const std::string webp = std::string("RIFF\x24\0\0\0WEBPVP8 ", 16);
    // Rows without a length stop at their first zero byte, so the BMP sample is just 3 bytes and
    // must still be recognised. The ELF literal is split because its E would otherwise be read as
    // another digit of the hex escape. The near misses lack one part of a signature: the third
    // JPEG byte, the first PNG byte, a known GIF version, the WEBP mark.
    const std::pair<std::string, const char*> cases[] = {
        {std::string("\xFF\xD8\xFF\xE0\0\x10JFIF", 10), "image/jpeg"},
        {std::string("\xFF\xD8\xFF\xDB", 4), "image/jpeg"},
        {std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), "image/png"},
        {"GIF89a\x01\0\x01\0", "image/gif"},
        {"GIF87a\x01\0\x01\0", "image/gif"},
        {webp, "image/webp"},
        {"BM\x3A\0\0\0", "image/bmp"},
        // Not pictures, or only nearly.
        {"\x7F" "ELF\x02\x01\x01", "application/octet-stream"},
        {"MZ\x90\0\x03", "application/octet-stream"},
        {"%PDF-1.4", "application/octet-stream"},
        {"<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "application/octet-stream"},
        {std::string("\xFF\xD8", 2), "application/octet-stream"},
        {"PNG\r\n\x1A\n\0", "application/octet-stream"},
        {"GIF90a", "application/octet-stream"},
        {std::string("RIFF\x24\0\0\0WAVEfmt ", 16), "application/octet-stream"},
        {"", "application/octet-stream"},
    };
    for (const auto& [bytes, type] : cases) {
        const std::string ext = ui::pictureExtension(bytes);
        EXPECT_EQ(types.forFile("x." + ext), type) << ext << " " << bytes.substr(0, 6);
    }
}

TEST(Paths, PercentDecoding) {
    EXPECT_EQ(server::percentDecode("frente%20onibus.jpg"), "frente onibus.jpg");
    EXPECT_EQ(server::percentDecode("%C3%A7"), "ç");
    // A cut escape, digits that are not hexadecimal and an encoded zero byte all yield no value at
    // all, not a partly decoded name.
    EXPECT_FALSE(server::percentDecode("a%2"));
    EXPECT_FALSE(server::percentDecode("a%zz"));
    EXPECT_FALSE(server::percentDecode("a%00b"));
}

TEST(Paths, FilesBelowTheFolderOnly) {
    const fs::path base = fs::temp_directory_path() / ("vialuna-paths-" + server::randomHex(6));
    const fs::path root = base / "files";
    fs::create_directories(root / "css");
    std::ofstream(root / "css" / "a.css") << "x";
    std::ofstream(root / "frente onibus.jpg") << "x";
    // This file really exists beside the served folder, so a path that reaches it cannot pass for
    // merely missing.
    std::ofstream(base / "secret.txt") << "x";
    // Two links that differ in where they lead: the one out of the folder is refused, the one that
    // stays inside is found. The lookup must therefore judge the target and not the link's own
    // place.
    fs::create_symlink(base / "secret.txt", root / "link.txt");
    fs::create_symlink(root / "css" / "a.css", root / "inside.css");
    using R = server::FileLookup;
    // The paths are still percent-encoded, as in a URL. Missing is for a well-formed path with no
    // regular file behind it, a folder included; Refused is for a path whose form or target is not
    // accepted, even when it would lead back to an existing file, as "./css/a.css" does.
    const std::pair<const char*, R::Result> cases[] = {
        {"css/a.css", R::Found},
        {"frente%20onibus.jpg", R::Found},
        {"inside.css", R::Found},
        {"css/missing.css", R::Missing},
        {"css", R::Missing},
        {"../secret.txt", R::Refused},
        {"css/../../secret.txt", R::Refused},
        {"%2e%2e/secret.txt", R::Refused},
        {"%2E%2E%2Fsecret.txt", R::Refused},
        {"css/%2e%2e/%2e%2e/secret.txt", R::Refused},
        {"..%5csecret.txt", R::Refused},
        {"css\\a.css", R::Refused},
        {"/etc/passwd", R::Refused},
        {"%2fetc/passwd", R::Refused},
        {"css//a.css", R::Refused},
        {"./css/a.css", R::Refused},
        {"css/a.css%00.jpg", R::Refused},
        {"link.txt", R::Refused},
        {"", R::Refused},
    };
    for (const auto& [rest, expected] : cases) {
        const auto found = server::fileBelow(root, rest);
        EXPECT_EQ(found.result, expected) << rest;
        if (expected == R::Found) {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test. The root is made canonical first because the temporary folder may itself lie
            // behind a link.
            EXPECT_EQ(found.path.string().rfind(fs::canonical(root).string(), 0), 0u);
        }
    }
    fs::remove_all(base);
}

TEST(Paths, PlainFileNames) {
    // Letters, digits, hyphen and underscore pass, with one dot between two parts that are not
    // empty. Separators, spaces, percent signs and accented letters are turned down, so the name
    // needs no decoding.
    const std::pair<const char*, bool> cases[] = {
        {"0123abcd.pdf", true}, {"a-b_c.csv", true}, {"", false},          {".pdf", false},
        {"a.b.c", false},       {"a/b.pdf", false},  {"..", false},        {"a.", false},
        {"a b.pdf", false},     {"a%2f.pdf", false}, {"ação.pdf", false},
    };
    for (const auto& [name, ok] : cases) EXPECT_EQ(server::isPlainFileName(name), ok) << name;
}

TEST(Random, HexOfTheAskedLengthAndDifferentEachTime) {
    // The argument counts bytes, and a byte takes two digits: 16 give 32 characters.
    const auto a = server::randomHex(16), b = server::randomHex(16);
    EXPECT_EQ(a.size(), 32u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, b);
    EXPECT_TRUE(server::sameSecret(a, a));
    EXPECT_FALSE(server::sameSecret(a, b));
    EXPECT_FALSE(server::sameSecret(a, a.substr(1)));
}

// What a user reads of a database failure is Portuguese: Galera's English, the texts the server
// lacks in Portuguese, and an empty error become the program's words; the server's Portuguese
// and the program's own stay.
TEST(DatabaseMessages, NoEnglishAndNoEmptyTextReachesAUser) {
    // The code alone does not decide: two rows have code 0, and the one with a text keeps it while
    // the empty one gets the general message. Code 1062 passes through unchanged because its text
    // is already Portuguese.
    const struct {
        unsigned code;
        const char* text;
        const char* shown;
    } cases[] = {
        {1047, "WSREP has not yet prepared node for application use",
         "O banco de dados está se reorganizando; tente novamente em instantes."},
        {1105, "WSREP detected deadlock/conflict and aborted the transaction. Try restarting the transaction",
         "O banco de dados está se reorganizando; tente novamente em instantes."},
        {1406, "Data too long for column 'b' at row 1", "Um valor digitado é mais longo do que o campo aceita. Nada foi gravado."},
        {4025, "CONSTRAINT `x` failed for `t`", "Um valor digitado não obedece às regras do banco de dados. Nada foi gravado."},
        {1792, "Cannot execute statement in a READ ONLY transaction", "O banco de dados recusou a operação. Nada foi gravado."},
        {0, "", "Ocorreu um erro inesperado no banco de dados."},
        {1062, "Entrada '1' duplicada para a chave 'PRIMARY'", "Entrada '1' duplicada para a chave 'PRIMARY'"},
        {0, "Todas as conexões com o banco de dados estão ocupadas; tente novamente em instantes.",
         "Todas as conexões com o banco de dados estão ocupadas; tente novamente em instantes."},
    };
    for (const auto& c : cases) EXPECT_EQ(server::userMessage(db::Error(c.code, c.text)), c.shown) << c.code;
}

// The pools follow the cores this process may run on (taskset, a cgroup's cpuset), not the
// machine's: measured on a thread held to one core, two, and all the process may use.
TEST(Cores, ThePoolsAreSizedByTheCoresThisProcessMayRunOn) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    std::vector<int> mine;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &all)) mine.push_back(c);
    // Affinity belongs to a thread, so the measurement runs on a new one and the test's own thread
    // keeps its cores. If the kernel refuses the mask, the pair stays at zeros, which match no
    // expectation. The join comes before the return, so the result is complete when read.
    const auto on = [](const std::vector<int>& cores) {
        std::pair<unsigned, unsigned> seen;
        std::thread([&] {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (int c : cores) CPU_SET(c, &set);
            if (sched_setaffinity(0, sizeof set, &set) != 0) return;
            seen = {config::usableCores(), config::defaultPoolSize()};
        }).join();
        return seen;
    };
    EXPECT_EQ(on({mine[0]}), std::make_pair(1u, 16u));
    if (mine.size() >= 2) EXPECT_EQ(on({mine[0], mine[1]}), std::make_pair(2u, 32u));
    const unsigned n = static_cast<unsigned>(mine.size());
    // The pool is 16 per core, held between 8 and 32: one core gives 16, two give 32, and three
    // would give 48 but are capped at 32.
    EXPECT_EQ(on(mine), std::make_pair(n, std::clamp(16 * n, 8u, 32u)));
}
