#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The documents' layout helper: bands of boxes at millimetre positions and flowing rich text on
// A4 pages, laid out by Pango and written as PDF by Cairo. Texts are always drawn as plain text
// (no markup is read from them). Everything is in millimetres from the top left corner.
namespace reports::pdf {

struct Color {
    double r = 0, g = 0, b = 0;  // 0 to 1
};
constexpr Color rgb(int r, int g, int b) { return Color{r / 255.0, g / 255.0, b / 255.0}; }
inline constexpr Color kBlack{};

// A font by family name (fontconfig finds the face; a list "Arial,Liberation Sans" tries each),
// size in points and weight.
struct Font {
    std::string family;
    double points = 10;
    bool bold = false;
};

// A piece of text with its own look.
// A span is bold or underlined on top of its font (a bold font stays bold).
struct Span {
    Span(std::string text = {}, bool bold = false, bool underline = false, std::optional<Color> color = {})
        : text(std::move(text)), bold(bold), underline(underline), color(color) {}
    std::string text;
    bool bold = false;
    bool underline = false;
    std::optional<Color> color;  // the colour of its box or paragraph when not set
};

enum class Align { Left, Center, Right, Justify };
enum class VAlign { Top, Middle };

// Memo boxes keep their text this far from their edges (2 and 1 pixels at 96 dots per inch).
inline constexpr double kGapX = 2 * 25.4 / 96;
inline constexpr double kGapY = 1 * 25.4 / 96;

// A paragraph of a flowing text. Justified paragraphs leave their last line ragged.
struct Paragraph {
    std::vector<Span> spans;
    double firstLineIndent = 0;  // mm
    double lineSpacing = 1.0;    // times the font's line height
    Color color;
};

// A text in a box of a band, placed from the band's top left corner. Lines wrap at the box's
// width and are never cut, unless the box holds a single line.
struct TextBox {
    double left = 0, top = 0, width = 0, height = 0;
    std::vector<Span> spans;
    Font font;
    Color color;
    Align align = Align::Left;
    VAlign valign = VAlign::Top;
    bool singleLine = false;  // one line, ended with "…" when it does not fit
    bool topLine = false;     // a line along the box's top edge (a signature line)
};

// A box of text at a place on the page (millimetres), in black unless told.
TextBox box(double left, double top, double width, double height, std::vector<Span> spans, Font font,
            Align align = Align::Left);
TextBox box(double left, double top, double width, double height, std::string text, Font font,
            Align align = Align::Left);

// A picture read once from a file (JPEG or PNG) and shared by every document that shows it.
class Picture {
public:
    // The picture, or null when the file is missing or not a picture this helper reads. Loaded
    // once per file version.
    static std::shared_ptr<const Picture> load(const std::filesystem::path& file);
    // The same from a picture's bytes (an uploaded logo); the last few are kept.
    static std::shared_ptr<const Picture> fromBytes(const std::string& bytes);
    ~Picture();
    int widthPx() const { return width_; }
    int heightPx() const { return height_; }

private:
    friend class Document;
    Picture() = default;
    static std::shared_ptr<Picture> decode(std::string bytes);
    int width_ = 0, height_ = 0, stride_ = 0;
    bool alpha_ = false;
    std::vector<unsigned char> pixels_;  // Cairo's RGB24 or ARGB32 rows
    std::string jpeg_;                   // the file itself, embedded as it is, when a JPEG
};

// A picture in a box, centred at its own size (96 pixels an inch); one larger than the box is
// shrunk to fit, keeping its proportions.
struct PictureBox {
    double left = 0, top = 0, width = 0, height = 0;
    std::shared_ptr<const Picture> picture;
};

// A square of dark and light modules (a QR code), each module a filled square `module` mm wide,
// row by row from the top left.
struct ModuleGrid {
    double left = 0, top = 0, module = 0;
    int size = 0;
    std::vector<bool> dark;
};

// A horizontal strip of a page with its boxes: a title, a row of a list, a footer block.
struct Band {
    double height = 0;
    bool grow = false;  // as tall as its tallest text needs, never shorter than `height`
    std::vector<TextBox> texts;
    std::vector<PictureBox> pictures;
    std::vector<ModuleGrid> grids;
};

struct PageSetup {
    double width = 210, height = 297;  // A4 portrait
    double left = 10, top = 10, right = 10, bottom = 10;
    double footer = 0;  // kept empty at the bottom of every page
};

// The file's title and subject.
struct Info {
    std::string title, subject;
};

// One PDF file being written: a cursor goes down the printable area of the current page.
class Document {
public:
    Document(const std::filesystem::path& file, const PageSetup& page, const Info& info);
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    double width() const;   // of the printable area
    double cursor() const;  // from the printable top of the current page
    double room() const;    // left below the cursor on this page
    int pages() const;

    // Places the band at the cursor; when the band, and `keepWithNext` mm after it, do not fit
    // below the cursor, it goes to the top of a new page instead.
    void place(const Band& band, double keepWithNext = 0);
    // Flows the paragraphs down from the cursor in a column, line by line, continuing on new
    // pages; no line is cut or drawn twice.
    void flow(const std::vector<Paragraph>& paragraphs, const Font& font, Align align, double left, double width);
    // Moves the cursor down, at most to the bottom of the page.
    void skip(double mm);
    void newPage();
    // A word written large across every page, over its content ("CANCELADO").
    void stamp(const std::string& text);
    // Writes the file out; throws std::runtime_error when it could not be written.
    void finish();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace reports::pdf
