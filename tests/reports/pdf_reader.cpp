/*
 * Runs poppler's command-line tools on a PDF and turns what they print into text, lines with
 * boxes, styled pieces, properties and fonts that tests can compare. The readers quote the path
 * for the shell, take the output from runCommand and pick it apart with regular expressions or
 * line by line. They discard the tools' error output and do not look at the exit status, so a tool
 * that cannot run shows up as an empty result. TempFolder stands apart and gives a test somewhere
 * to write its files.
 */
#include "tests/reports/pdf_reader.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <sstream>

namespace vtest {

namespace {

// Inside single quotes the shell leaves everything alone except the quote itself, so an apostrophe
// closes the string, is added escaped, and opens it again: a'b becomes 'a'\''b'.
std::string quoted(const std::filesystem::path& p) {
    std::string out = "'";
    for (char c : p.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string unescapeHtml(std::string s) {
    // &amp; has to come last. Replaced first, the text "&amp;lt;" would turn into "&lt;" and then
    // wrongly into "<".
    static const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&#39;", "'"}, {"&amp;", "&"}};
    // The search resumes one past each replacement, so a "&" just produced is not read again as
    // the start of another entity.
    for (const auto& [from, to] : entities)
        for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + 1))
            s.replace(at, std::strlen(from), to);
    return s;
}

// A point is 1/72 inch, so a width of 595.276 points comes to 210 mm.
constexpr double kMmPerPoint = 25.4 / 72;

}  // namespace

// Leaves status at -1 with empty output when the shell cannot be started.
CommandOutput runCommand(const std::string& command) {
    CommandOutput r;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return r;
    std::array<char, 8192> buf{};
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    // pclose waits for the command to end, which is why the output is read to its end first.
    const int rc = pclose(p);
    // The exit code is only meaningful after a normal exit; an end by signal is reported as -1.
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return r;
}

std::string pdfText(const std::filesystem::path& pdf) {
    return runCommand("pdftotext -enc UTF-8 -layout " + quoted(pdf) + " - 2>/dev/null").out;
}

// White space is only remembered and is written just before the next visible character. Leading
// space is dropped because out is still empty, and trailing space because nothing follows: " a \n
// b " gives "a b".
std::string squeezed(const std::string& text) {
    std::string out;
    bool space = false;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f') {
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

// Every form feed closes a page, so "a\fb\f" gives two pages. An empty page in between is kept as
// an empty string, so index + 1 stays the page number.
std::vector<std::string> pdfPages(const std::filesystem::path& pdf) {
    std::vector<std::string> pages;
    std::string all = pdfText(pdf);
    std::size_t start = 0;
    for (std::size_t ff = all.find('\f'); ff != std::string::npos; ff = all.find('\f', start)) {
        pages.push_back(all.substr(start, ff - start));
        start = ff + 1;
    }
    // Text after the last form feed counts as a page only if something visible is in it.
    if (start < all.size() && !squeezed(all.substr(start)).empty()) pages.push_back(all.substr(start));
    return pages;
}

std::vector<TextLine> pdfLines(const std::filesystem::path& pdf) {
    const std::string html = runCommand("pdftotext -enc UTF-8 -bbox-layout " + quoted(pdf) + " - 2>/dev/null").out;
    std::vector<TextLine> lines;
    // Closing tags do not match because of their slash, so pages, lines and words arrive in
    // document order and each word belongs to the line seen last.
    static const std::regex tag(R"re(<(page|line|word)\b([^>]*)>([^<]*))re");
    static const std::regex attr(R"re((\w+)="([^"]*)")re");
    int page = 0;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), tag); it != std::sregex_iterator(); ++it) {
        const std::string kind = (*it)[1];
        std::map<std::string, double> a;
        const std::string attrs = (*it)[2];
        for (auto at = std::sregex_iterator(attrs.begin(), attrs.end(), attr); at != std::sregex_iterator(); ++at)
            a[(*at)[1]] = std::atof(std::string((*at)[2]).c_str());
        if (kind == "page") {
            ++page;
        } else if (kind == "line") {
            // The text starts empty and is filled by the word tags that follow.
            lines.push_back({page, a["xMin"] * kMmPerPoint, a["yMin"] * kMmPerPoint, a["xMax"] * kMmPerPoint,
                             a["yMax"] * kMmPerPoint, ""});
        } else if (!lines.empty()) {
            if (!lines.back().text.empty()) lines.back().text += ' ';
            lines.back().text += unescapeHtml((*it)[3]);
        }
    }
    return lines;
}

std::vector<TextPiece> pdfPieces(const std::filesystem::path& pdf) {
    const std::string xml = runCommand("pdftohtml -xml -i -stdout -enc UTF-8 " + quoted(pdf) + " 2>/dev/null").out;
    // One expression with three alternatives keeps pages, fonts and texts in document order; which
    // group matched tells them apart. Texts carry only a font id, so family and colour are looked
    // up from the fontspec entries already seen.
    static const std::regex item(
        R"re(<page number="(\d+)"|<fontspec id="(\d+)" size="[^"]*" family="([^"]*)" color="([^"]*)"/>|<text top="([\d.-]+)" left="([\d.-]+)"[^>]*font="(\d+)">(.*?)</text>)re");
    std::map<std::string, std::pair<std::string, std::string>> fonts;
    std::vector<TextPiece> pieces;
    int page = 0;
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), item); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        if (m[1].matched) {
            page = std::atoi(std::string(m[1]).c_str());
        } else if (m[2].matched) {
            std::string family = m[3];
            // An embedded subset has a tag before its name: "ABCDEF+LiberationSerif" becomes
            // "LiberationSerif".
            if (const auto plus = family.find('+'); plus != std::string::npos) family = family.substr(plus + 1);
            fonts[m[2]] = {family, m[4]};
        } else {
            TextPiece p;
            p.page = page;
            p.top = std::atof(std::string(m[5]).c_str());
            p.left = std::atof(std::string(m[6]).c_str());
            std::string body = m[8];
            // One bold part marks the whole piece as bold. A "<b>" printed as text is still
            // escaped at this point and is not mistaken for a tag.
            p.bold = body.find("<b>") != std::string::npos;
            std::string plain;
            for (std::size_t i = 0; i < body.size(); ++i) {
                if (body[i] == '<') {
                    // Jumps to the end of the tag, and the loop's own increment then steps past
                    // the ">".
                    i = body.find('>', i);
                    if (i == std::string::npos) break;
                } else {
                    plain += body[i];
                }
            }
            // Entities are decoded only after the tags are gone, otherwise a printed "<" would be
            // stripped as markup.
            p.text = unescapeHtml(plain);
            p.family = fonts[m[7]].first;
            p.color = fonts[m[7]].second;
            pieces.push_back(std::move(p));
        }
    }
    return pieces;
}

// A piece that is not bold ends the current run. Within a run, pieces with the same top are joined
// directly, so "Qt" and "de" on one line give "Qtde".
std::vector<std::string> boldTexts(const std::vector<TextPiece>& pieces) {
    std::vector<std::string> out;
    bool previousBold = false;
    double previousTop = 0;
    for (const TextPiece& p : pieces) {
        if (p.bold && previousBold && !out.empty()) {
            if (p.top != previousTop) out.back() += ' ';
            out.back() += p.text;
        } else if (p.bold) {
            out.push_back(p.text);
        }
        previousBold = p.bold;
        previousTop = p.top;
    }
    for (std::string& s : out) s = squeezed(s);
    return out;
}

std::map<std::string, std::string> pdfInfo(const std::filesystem::path& pdf) {
    std::map<std::string, std::string> info;
    std::istringstream in(runCommand("pdfinfo -enc UTF-8 " + quoted(pdf) + " 2>/dev/null").out);
    std::string line;
    while (std::getline(in, line)) {
        // Splits at the first colon, so a value that contains colons itself, such as a time of
        // day, stays whole.
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::size_t v = colon + 1;
        while (v < line.size() && line[v] == ' ') ++v;
        info[line.substr(0, colon)] = line.substr(v);
    }
    return info;
}

std::vector<PdfFont> pdfFonts(const std::filesystem::path& pdf) {
    std::vector<PdfFont> fonts;
    std::istringstream in(runCommand("pdffonts " + quoted(pdf) + " 2>/dev/null").out);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        if (++n <= 2) continue;  // the heading and its rule
        std::istringstream words(line);
        PdfFont f;
        words >> f.name;
        // The type may be two words ("CID TrueType"); "emb" is the first yes/no after the encoding.
        std::vector<std::string> rest;
        for (std::string w; words >> w;) rest.push_back(w);
        std::size_t i = 0;
        while (i < rest.size() && rest[i] != "yes" && rest[i] != "no") ++i;
        // Leaves out the word just before the yes/no, which is the encoding: for "CID TrueType
        // Identity-H yes" i is 3 and the type becomes "CID TrueType". Writing k + 1 < i avoids
        // subtracting from an unsigned zero.
        for (std::size_t k = 0; k + 1 < i; ++k) f.type += (f.type.empty() ? "" : " ") + rest[k];
        f.embedded = i < rest.size() && rest[i] == "yes";
        fonts.push_back(f);
    }
    return fonts;
}

// The process id keeps test programs running at the same time apart. Within one process the name
// has to be unique, because an existing folder of that name is emptied first.
TempFolder::TempFolder(const std::string& name)
    : path_(std::filesystem::temp_directory_path() / ("vialuna_" + name + "_" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
    if (std::getenv("VIALUNA_KEEP_PDF")) return;
    std::error_code ec;
    // The overload with an error code is used so that a failed removal does not throw out of the
    // destructor.
    std::filesystem::remove_all(path_, ec);
}

}  // namespace vtest
