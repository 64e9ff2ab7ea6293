#pragma once
// Reading a produced PDF back as poppler sees it: the text as laid out, the text of each line
// with its box, the document's information and its fonts.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vtest {

// The output of a shell command (stdout), and whether it succeeded.
struct CommandOutput {
    int status = -1;
    std::string out;
};
CommandOutput runCommand(const std::string& command);

// `pdftotext -layout`: pages separated by form feeds.
std::string pdfText(const std::filesystem::path& pdf);
// The text with every run of white space made one space, trimmed.
std::string squeezed(const std::string& text);
// The layout text of each page.
std::vector<std::string> pdfPages(const std::filesystem::path& pdf);

// A line of text with its box in millimetres from the page's top left corner.
struct TextLine {
    int page = 0;  // from 1
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    std::string text;  // its words joined by single spaces
};
// Every line poppler finds (`pdftotext -bbox-layout`), page by page, top to bottom.
std::vector<TextLine> pdfLines(const std::filesystem::path& pdf);

// A piece of text in one font as `pdftohtml -xml` reports it, in page order.
struct TextPiece {
    int page = 0;
    double top = 0, left = 0;  // in the tool's pixels (1.5 a point)
    std::string text;
    bool bold = false;
    std::string family;  // the embedded font's name ("LiberationSerif")
    std::string color;   // "#333333"
};
std::vector<TextPiece> pdfPieces(const std::filesystem::path& pdf);
// The bold texts, neighbouring bold pieces joined (by a space across a line break).
std::vector<std::string> boldTexts(const std::vector<TextPiece>& pieces);

// `pdfinfo`: "Title", "Subject", "Pages", "Page size"...
std::map<std::string, std::string> pdfInfo(const std::filesystem::path& pdf);

struct PdfFont {
    std::string name, type;
    bool embedded = false;
};
// `pdffonts`.
std::vector<PdfFont> pdfFonts(const std::filesystem::path& pdf);

// A folder of its own for a test's files, removed at the end unless VIALUNA_KEEP_PDF is set.
class TempFolder {
public:
    explicit TempFolder(const std::string& name);
    ~TempFolder();
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& file) const { return path_ / file; }

private:
    std::filesystem::path path_;
};

}  // namespace vtest
