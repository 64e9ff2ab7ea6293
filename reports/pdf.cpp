/*
 * Lays out text, pictures and module grids in millimetres and writes them as a PDF through Cairo,
 * with Pango setting the text and libjpeg reading JPEGs. Pictures are decoded to pixel rows,
 * cached and shared between documents. A document keeps a cursor in millimetres below the top
 * margin: place() puts a whole band there, flow() sets paragraphs line by line, and both open a
 * new page when the next piece does not fit. finish() comes last: it stamps the last page, closes
 * the file and throws if it could not be written.
 */
#include "reports/pdf.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <glib.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <stdexcept>
#include <tuple>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

namespace reports::pdf {
namespace {

constexpr double kPointsPerMm = 72 / 25.4;
// Pictures and hairlines count 96 pixels to the inch, so one pixel is about 0.26 mm.
constexpr double kMmPerPixel = 25.4 / 96;
// Slack for page-fit tests, so that rounding in summed heights does not push a band that fits
// exactly onto a new page.
constexpr double kEpsilon = 1e-6;

double fromPango(int units) { return static_cast<double>(units) / PANGO_SCALE; }
// Adding a half before the cut rounds a positive length to the nearest Pango unit: 10 mm gives
// 10240.
int toPango(double mm) { return static_cast<int>(mm * PANGO_SCALE + 0.5); }

// Pango takes only valid UTF-8; anything else is shown with replacement characters.
std::string validUtf8(const std::string& text) {
    // With an explicit length a NUL byte inside the text counts as invalid too, so the repaired
    // string holds none and can be copied as a C string below.
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
    gchar* fixed = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string out(fixed);
    g_free(fixed);
    return out;
}

struct LayoutUnref {
    void operator()(PangoLayout* l) const { g_object_unref(l); }
};
using LayoutPtr = std::unique_ptr<PangoLayout, LayoutUnref>;

// Pango colours run from 0 to 65535: 0.5 becomes 32768. The input must lie between 0 and 1, or the
// cast overflows.
guint16 channel(double v) { return static_cast<guint16>(v * 65535 + 0.5); }

// ---- Pictures ----

struct JpegError {
    // Must stay the first member: libjpeg hands back a pointer to mgr, and jpegFailed casts it to
    // the whole struct to reach the jump buffer.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

// libjpeg requires that error_exit never returns, and its default ends the process. Jumping back
// into decodeJpeg turns a broken picture into a plain false.
[[noreturn]] void jpegFailed(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
void jpegQuiet(j_common_ptr) {}

// Decodes a grey or colour JPEG into Cairo's RGB24 rows. Only plain C objects live between
// setjmp and the library's calls, since a longjmp skips destructors.
bool decodeJpeg(const std::string& bytes, int& width, int& height, int& stride, std::vector<unsigned char>& pixels) {
    jpeg_decompress_struct info;
    JpegError err;
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegFailed;
    err.mgr.output_message = jpegQuiet;
    // Set before the first decompressor call, because any of them may jump here. The outputs can
    // be half filled by then, so the caller must discard them on false.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    // Grey (1) and three-component colour (3) can be converted to RGB by libjpeg; four-component
    // files such as CMYK are refused.
    if (info.num_components != 1 && info.num_components != 3) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    width = static_cast<int>(info.output_width);
    height = static_cast<int>(info.output_height);
    // Cairo dictates the row length: RGB24 takes four bytes per pixel, so a width of 10 gives 40
    // bytes, not 30.
    stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width);
    pixels.assign(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height), 0);
    // The row buffer comes from the decompressor's own pool, so jpeg_destroy_decompress frees it
    // on the error path as well.
    JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                               info.output_width * 3, 1);
    while (info.output_scanline < info.output_height) {
        // Taken before the read, which advances output_scanline.
        const int y = static_cast<int>(info.output_scanline);
        jpeg_read_scanlines(&info, row, 1);
        auto* out = reinterpret_cast<std::uint32_t*>(pixels.data() + static_cast<std::size_t>(y) * stride);
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = row[0] + x * 3;
            // Cairo wants one native 32-bit word per pixel with red in bits 16 to 23: red 255,
            // green 128, blue 0 becomes 0xFF8000.
            out[x] = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

// A read position over borrowed bytes; the string must outlive the reader, and `at` never passes
// its size.
struct PngReader {
    const std::string* bytes;
    std::size_t at = 0;
};

cairo_status_t readPng(void* closure, unsigned char* data, unsigned int length) {
    auto* r = static_cast<PngReader*>(closure);
    // Cairo expects exactly the length it asked for, so a short rest is an error: with 10 bytes, 8
    // already read and 4 wanted, the 2 left do not do.
    if (r->bytes->size() - r->at < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, r->bytes->data() + r->at, length);
    r->at += length;
    return CAIRO_STATUS_SUCCESS;
}

// Decodes a PNG into Cairo's ARGB32 rows.
bool decodePng(const std::string& bytes, int& width, int& height, int& stride, std::vector<unsigned char>& pixels) {
    PngReader reader{&bytes};
    cairo_surface_t* png = cairo_image_surface_create_from_png_stream(readPng, &reader);
    // Cairo reports failure through an error surface rather than null, and that surface is
    // released like any other.
    if (cairo_surface_status(png) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(png);
        return false;
    }
    width = cairo_image_surface_get_width(png);
    height = cairo_image_surface_get_height(png);
    // The decoded surface's format depends on the PNG, so it is repainted onto ARGB32 to give the
    // pixels one known layout.
    cairo_surface_t* argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(argb);
    cairo_set_source_surface(cr, png, 0, 0);
    // SOURCE copies colour and transparency as they are instead of blending them over the empty
    // target.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    // Pending drawing must reach memory before the pixel data is read directly.
    cairo_surface_flush(argb);
    stride = cairo_image_surface_get_stride(argb);
    const unsigned char* data = cairo_image_surface_get_data(argb);
    pixels.assign(data, data + static_cast<std::size_t>(stride) * static_cast<std::size_t>(height));
    cairo_surface_destroy(argb);
    cairo_surface_destroy(png);
    return true;
}

}  // namespace

Picture::~Picture() = default;

// Chooses the decoder by the first two bytes: FF D8 means JPEG, anything else is tried as PNG.
// Only a JPEG keeps its encoded bytes, which surfaceOf() later embeds unchanged. Returns null when
// decoding fails.
std::shared_ptr<Picture> Picture::decode(std::string bytes) {
    auto p = std::shared_ptr<Picture>(new Picture());
    const bool jpeg = bytes.size() > 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
                      static_cast<unsigned char>(bytes[1]) == 0xD8;
    if (jpeg) {
        if (!decodeJpeg(bytes, p->width_, p->height_, p->stride_, p->pixels_)) return nullptr;
        p->jpeg_ = std::move(bytes);
    } else {
        if (!decodePng(bytes, p->width_, p->height_, p->stride_, p->pixels_)) return nullptr;
        p->alpha_ = true;
    }
    return p;
}

// Equal bytes found in the cache give the same Picture object, and surfaceOf() recognises pictures
// by that identity, so a logo repeated on each ticket is stored once in the PDF. Returns null for
// bytes that cannot be decoded, and failures are not remembered.
std::shared_ptr<const Picture> Picture::fromBytes(const std::string& bytes) {
    static std::mutex mutex;
    static std::vector<std::pair<std::string, std::shared_ptr<const Picture>>> recent;
    {
        std::lock_guard lock(mutex);
        for (const auto& [b, p] : recent)
            if (b == bytes) return p;
    }
    // Decoded outside the lock so that other threads need not wait. Two threads may decode the
    // same bytes at once; the second copy merely takes another slot.
    std::shared_ptr<const Picture> p = decode(bytes);
    if (!p) return nullptr;
    std::lock_guard lock(mutex);
    recent.emplace_back(bytes, p);
    // Keeps the four latest additions: a fifth drops the first, however recently it was used.
    // Documents still drawing the dropped picture hold their own reference.
    if (recent.size() > 4) recent.erase(recent.begin());
    return p;
}

// Caches by path and decodes again once the file's time or size differs, so a replaced logo shows
// without a restart. Returns null when the file is missing, unreadable or not a picture.
std::shared_ptr<const Picture> Picture::load(const std::filesystem::path& file) {
    struct Entry {
        std::filesystem::file_time_type time;
        std::uintmax_t size;
        std::shared_ptr<const Picture> picture;
    };
    static std::mutex mutex;
    static std::map<std::string, Entry> cache;

    std::error_code ec;
    // Time and size are taken before the content. If the file is rewritten in between, the entry
    // carries the old time and the next load reads it again.
    const auto time = std::filesystem::last_write_time(file, ec);
    if (ec) return nullptr;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) return nullptr;
    {
        std::lock_guard lock(mutex);
        const auto it = cache.find(file.string());
        if (it != cache.end() && it->second.time == time && it->second.size == size) return it->second.picture;
    }
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The iterators bypass the stream's state flags, so what shows here is a failed open: neither
    // good nor at the end.
    if (!in.good() && !in.eof()) return nullptr;
    auto p = decode(std::move(bytes));
    if (!p) return nullptr;
    std::lock_guard lock(mutex);
    // A handful of files at most (the logo); the newest version of each stays.
    cache[file.string()] = Entry{time, size, p};
    return p;
}

// ---- Document ----

struct Document::Impl {
    std::filesystem::path file;
    PageSetup page;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    PangoContext* context = nullptr;
    // Millimetres below the top margin where the next band or line starts. It can exceed usable()
    // after an oversized band or a last line's extra leading.
    double cursor = 0;
    // Starts at 1 because the first page is open from the beginning.
    int pages = 1;
    bool finished = false;
    // Font descriptions by family, size and weight, made on first use and owned here until
    // release() or finish().
    std::map<std::tuple<std::string, double, bool>, PangoFontDescription*> fonts;
    // The pictures drawn, alive until the file is written, each embedded once.
    std::vector<std::pair<std::shared_ptr<const Picture>, cairo_surface_t*>> pictures;
    std::string stamp;  // written across every page, when set

    // The height the cursor may run through: a 297 mm page with margins of 10 and 10 and a footer
    // of 5 leaves 272.
    double usable() const { return page.height - page.top - page.bottom - page.footer; }

    const PangoFontDescription* font(const Font& f) {
        auto& d = fonts[{f.family, f.points, f.bold}];
        if (!d) {
            d = pango_font_description_new();
            pango_font_description_set_family(d, f.family.c_str());
            pango_font_description_set_size(d, static_cast<gint>(f.points * PANGO_SCALE + 0.5));
            pango_font_description_set_weight(d, f.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
        }
        return d;
    }

    // Joins the spans into one text and carries their styles as attributes over ranges of it, so
    // wrapping and alignment treat them as one paragraph. Nothing is drawn; place() and flow()
    // measure the result first.
    LayoutPtr layout(const std::vector<Span>& spans, const Font& f, double width, Align align, double indent,
                     bool singleLine) {
        std::string text;
        PangoAttrList* attrs = pango_attr_list_new();
        for (const Span& s : spans) {
            // Attribute ranges count bytes, not letters, and are taken after the UTF-8 repair,
            // which may change the length: "São" covers 4.
            const auto start = static_cast<guint>(text.size());
            text += validUtf8(s.text);
            const auto end = static_cast<guint>(text.size());
            if (start == end) continue;
            const auto add = [&](PangoAttribute* a) {
                a->start_index = start;
                a->end_index = end;
                // The list takes ownership of the attribute, so it is not freed here.
                pango_attr_list_insert(attrs, a);
            };
            if (s.bold && !f.bold) add(pango_attr_weight_new(PANGO_WEIGHT_BOLD));
            if (s.underline) add(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
            if (s.color) add(pango_attr_foreground_new(channel(s.color->r), channel(s.color->g), channel(s.color->b)));
        }
        // Pango measures an empty line at 72 dots per inch whatever the context's resolution: a
        // space gives it the height of a line of its font.
        if (text.empty()) text = " ";
        LayoutPtr l(pango_layout_new(context));
        pango_layout_set_font_description(l.get(), font(f));
        pango_layout_set_text(l.get(), text.data(), static_cast<int>(text.size()));
        pango_layout_set_attributes(l.get(), attrs);
        pango_attr_list_unref(attrs);
        // Pango reads a width of -1 as unlimited; the floor of 0.1 mm keeps a box narrower than
        // its gaps from getting there.
        pango_layout_set_width(l.get(), toPango(std::max(width, 0.1)));
        pango_layout_set_alignment(l.get(), align == Align::Center  ? PANGO_ALIGN_CENTER
                                            : align == Align::Right ? PANGO_ALIGN_RIGHT
                                                                    : PANGO_ALIGN_LEFT);
        pango_layout_set_justify(l.get(), align == Align::Justify);
        if (indent != 0) pango_layout_set_indent(l.get(), toPango(indent));
        if (singleLine) {
            // Line breaks inside the text no longer start a new line, and what exceeds the width
            // ends in an ellipsis.
            pango_layout_set_single_paragraph_mode(l.get(), TRUE);
            pango_layout_set_ellipsize(l.get(), PANGO_ELLIPSIZE_END);
        } else {
            // Breaks between words, and inside one only when it is wider than the line by itself.
            pango_layout_set_wrap(l.get(), PANGO_WRAP_WORD_CHAR);
        }
        return l;
    }

    // Wraps the picture's pixels and JPEG bytes without copying either. The entry in `pictures`
    // therefore holds a reference that must last as long as the surface. The const_cast only
    // satisfies Cairo's signature; the surface serves as a source and is not drawn on.
    cairo_surface_t* surfaceOf(const std::shared_ptr<const Picture>& p) {
        for (auto& [picture, s] : pictures)
            if (picture == p) return s;
        cairo_surface_t* s = cairo_image_surface_create_for_data(
            const_cast<unsigned char*>(p->pixels_.data()), p->alpha_ ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24,
            p->width_, p->height_, p->stride_);
        // The JPEG goes into the file as it is: smaller, and no second compression.
        if (!p->jpeg_.empty())
            cairo_surface_set_mime_data(s, CAIRO_MIME_TYPE_JPEG, reinterpret_cast<const unsigned char*>(p->jpeg_.data()),
                                        p->jpeg_.size(), nullptr, nullptr);
        pictures.emplace_back(p, s);
        return s;
    }

    void setColor(const Color& c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

    // The stamp across the middle of the page, large, red and see-through, over what is there.
    void drawStamp() {
        if (stamp.empty()) return;
        // The layout spans the full page width from x = 0, so the text is centred on the paper
        // rather than between the margins.
        LayoutPtr l = layout({Span{stamp}}, Font{"Arial,Liberation Sans", 72, true}, page.width, Align::Center, 0, true);
        PangoRectangle logical;
        pango_layout_get_extents(l.get(), nullptr, &logical);
        cairo_save(cr);
        cairo_set_source_rgba(cr, 0.8, 0, 0, 0.35);
        cairo_move_to(cr, 0, (page.height - fromPango(logical.height)) / 2);
        pango_cairo_show_layout(cr, l.get());
        cairo_restore(cr);
    }

    // Frees whatever exists and clears each pointer, so it can run after a failed constructor,
    // after finish() and again from the destructor. The PDF surface is finished before the picture
    // surfaces it may still refer to.
    void release() {
        for (auto& [key, d] : fonts) pango_font_description_free(d);
        fonts.clear();
        if (context) g_object_unref(context);
        context = nullptr;
        if (cr) cairo_destroy(cr);
        cr = nullptr;
        if (surface) {
            cairo_surface_finish(surface);
            cairo_surface_destroy(surface);
        }
        surface = nullptr;
        for (auto& [p, s] : pictures) cairo_surface_destroy(s);
        pictures.clear();
    }
};

Document::Document(const std::filesystem::path& file, const PageSetup& page, const Info& info)
    : impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    m.file = file;
    m.page = page;
    m.surface = cairo_pdf_surface_create(file.c_str(), page.width * kPointsPerMm, page.height * kPointsPerMm);
    if (cairo_surface_status(m.surface) != CAIRO_STATUS_SUCCESS) {
        const std::string why = cairo_status_to_string(cairo_surface_status(m.surface));
        // The destructor does not run for an object whose constructor throws, so the surface is
        // released by hand.
        m.release();
        throw std::runtime_error("Não foi possível criar o PDF " + file.string() + ": " + why);
    }
    cairo_pdf_surface_set_metadata(m.surface, CAIRO_PDF_METADATA_TITLE, info.title.c_str());
    cairo_pdf_surface_set_metadata(m.surface, CAIRO_PDF_METADATA_SUBJECT, info.subject.c_str());
    cairo_pdf_surface_set_metadata(m.surface, CAIRO_PDF_METADATA_CREATOR, "Vialuna");
    m.cr = cairo_create(m.surface);
    // From here on coordinates and line widths are in millimetres, while the surface itself stays
    // in points.
    cairo_scale(m.cr, kPointsPerMm, kPointsPerMm);

    // The default font map is the thread's own, so sessions lay out documents side by side.
    m.context = pango_font_map_create_context(pango_cairo_font_map_get_default());
    // One user unit is a millimetre: 25.4 of them to the inch.
    pango_cairo_context_set_resolution(m.context, 25.4);
    // Outlines and advances at their true size: hinting would round them to whole millimetres.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(m.context, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(m.context, FALSE);
    pango_context_set_language(m.context, pango_language_from_string("pt-br"));
    // Copies the context's transformation and target settings from `cr`, so it has to follow the
    // scaling above.
    pango_cairo_update_context(m.cr, m.context);
}

// Closes the file without finish()'s last-page stamp or its error check; a caller that needs to
// know the file was written calls finish() first.
Document::~Document() { impl_->release(); }

double Document::width() const { return impl_->page.width - impl_->page.left - impl_->page.right; }
double Document::cursor() const { return impl_->cursor; }
// Can be negative once content has run past the usable height.
double Document::room() const { return impl_->usable() - impl_->cursor; }
int Document::pages() const { return impl_->pages; }

// Read only when a page is closed, so it also covers what is already drawn on the current page,
// but not pages ended earlier.
void Document::stamp(const std::string& text) { impl_->stamp = text; }

void Document::newPage() {
    // Before cairo_show_page, which ends the page, and after its content, so the stamp lies on
    // top.
    impl_->drawStamp();
    cairo_show_page(impl_->cr);
    ++impl_->pages;
    impl_->cursor = 0;
}

// Stops at the end of the page instead of opening a new one, so a gap is not carried over: with
// 272 usable, skipping 10 from 270 leaves the cursor at 272.
void Document::skip(double mm) { impl_->cursor = std::min(impl_->cursor + mm, impl_->usable()); }

// Measures all texts first, then decides on the page break, then draws pictures, grids and text in
// that order. A band is never split. `keepWithNext` asks for further room below it: with 190
// usable, cursor 180, height 6 and 6 to keep, 192 is too much and the band moves to a new page.
void Document::place(const Band& band, double keepWithNext) {
    Impl& m = *impl_;
    std::vector<LayoutPtr> layouts;
    layouts.reserve(band.texts.size());
    double height = band.height;
    for (const TextBox& t : band.texts) {
        layouts.push_back(m.layout(t.spans, t.font, t.width - 2 * kGapX, t.align, 0, t.singleLine));
        if (band.grow) {
            PangoRectangle logical;
            pango_layout_get_extents(layouts.back().get(), nullptr, &logical);
            // The band grows to its tallest text but never shrinks below the height given.
            height = std::max(height, t.top + kGapY + fromPango(logical.height));
        }
    }
    // A band taller than a whole page is drawn where it starts rather than pushed on forever.
    if (m.cursor > kEpsilon && m.cursor + height + keepWithNext > m.usable() + kEpsilon) newPage();

    // Computed after the possible page break, which sets the cursor back to 0.
    const double x0 = m.page.left, y0 = m.page.top + m.cursor;
    for (const PictureBox& p : band.pictures) {
        if (!p.picture) continue;
        cairo_surface_t* s = m.surfaceOf(p.picture);
        // At its own size; one larger than its box is shrunk to fit rather than cut.
        const double w0 = p.picture->widthPx() * kMmPerPixel, h0 = p.picture->heightPx() * kMmPerPixel;
        // One factor for both sides keeps the proportions. A picture of 400 by 200 pixels measures
        // 105.8 by 52.9 mm; in a 50 by 50 box k is 0.47, giving 50 by 25, centred with 12.5 mm
        // above and below.
        const double k = std::min({1.0, p.width / w0, p.height / h0});
        const double w = w0 * k, h = h0 * k;
        cairo_save(m.cr);
        cairo_rectangle(m.cr, x0 + p.left, y0 + p.top, p.width, p.height);
        cairo_clip(m.cr);
        cairo_translate(m.cr, x0 + p.left + (p.width - w) / 2, y0 + p.top + (p.height - h) / 2);
        // One user unit is now one picture pixel, as the source surface expects; cairo_restore
        // undoes this and the clip.
        cairo_scale(m.cr, kMmPerPixel * k, kMmPerPixel * k);
        cairo_set_source_surface(m.cr, s, 0, 0);
        cairo_paint(m.cr);
        cairo_restore(m.cr);
    }
    // Modules as vector squares: a QR code prints sharp at any zoom and any printer.
    for (const ModuleGrid& g : band.grids) {
        m.setColor(kBlack);
        cairo_save(m.cr);
        cairo_set_antialias(m.cr, CAIRO_ANTIALIAS_NONE);
        for (int r = 0; r < g.size; ++r)
            for (int c = 0; c < g.size;) {
                if (!g.dark[static_cast<std::size_t>(r) * g.size + c]) {
                    ++c;
                    continue;
                }
                // Neighbouring dark modules in a row become one rectangle, which leaves no seams
                // between them: dark columns 2, 3 and 4 give one, three modules wide, starting at
                // column 2.
                int fim = c;
                while (fim < g.size && g.dark[static_cast<std::size_t>(r) * g.size + fim]) ++fim;
                cairo_rectangle(m.cr, x0 + g.left + c * g.module, y0 + g.top + r * g.module, (fim - c) * g.module,
                                g.module);
                c = fim;
            }
        cairo_fill(m.cr);
        cairo_restore(m.cr);
    }
    for (std::size_t i = 0; i < band.texts.size(); ++i) {
        const TextBox& t = band.texts[i];
        PangoLayout* l = layouts[i].get();
        const double x = x0 + t.left, y = y0 + t.top;
        if (t.topLine) {
            m.setColor(kBlack);
            cairo_set_line_width(m.cr, kMmPerPixel);
            cairo_move_to(m.cr, x, y);
            cairo_line_to(m.cr, x + t.width, y);
            cairo_stroke(m.cr);
        }
        PangoRectangle logical;
        pango_layout_get_extents(l, nullptr, &logical);
        // Middle centres within the box's own height, not the grown band's. Text taller than its
        // box starts above it: 8 mm of text in a 5 mm box begins 1.5 mm higher.
        const double top = t.valign == VAlign::Middle ? y + (t.height - fromPango(logical.height)) / 2 : y + kGapY;
        m.setColor(t.color);
        cairo_move_to(m.cr, x + kGapX, top);
        pango_cairo_show_layout(m.cr, l);
    }
    // Advances by the grown height. After a band taller than the page the cursor lies past the
    // end, so the next one opens a new page.
    m.cursor += height;
}

// Lets a paragraph break between any two lines, unlike place(). `left` counts from the left
// margin, and `width` is used in full, without the gaps of a text box.
void Document::flow(const std::vector<Paragraph>& paragraphs, const Font& font, Align align, double left, double width) {
    Impl& m = *impl_;
    for (const Paragraph& p : paragraphs) {
        LayoutPtr l = m.layout(p.spans, font, width, align, p.firstLineIndent, false);
        PangoLayoutIter* it = pango_layout_get_iter(l.get());
        do {
            PangoRectangle logical;
            pango_layout_iter_get_line_extents(it, nullptr, &logical);
            const double height = fromPango(logical.height);
            if (m.cursor > kEpsilon && m.cursor + height > m.usable() + kEpsilon) newPage();
            // Pango measures from the top of the whole paragraph, but a line may land on another
            // page, so only its baseline within the line is kept: a line starting at 12 mm with
            // its baseline at 16 is drawn 4 mm below the cursor.
            const double baseline = fromPango(pango_layout_iter_get_baseline(it) - logical.y);
            m.setColor(p.color);
            // logical.x carries the alignment and first-line indent, which drawing a single line
            // would not apply by itself.
            cairo_move_to(m.cr, m.page.left + left + fromPango(logical.x), m.page.top + m.cursor + baseline);
            pango_cairo_show_layout_line(m.cr, pango_layout_iter_get_line_readonly(it));
            // The extra leading goes below the line; it may hang into the bottom margin.
            m.cursor += height * p.lineSpacing;
        } while (pango_layout_iter_next_line(it));
        pango_layout_iter_free(it);
    }
}

// Nothing may be drawn after this, since the drawing context is gone. A second call does nothing,
// even when the first one threw.
void Document::finish() {
    Impl& m = *impl_;
    if (m.finished) return;
    m.finished = true;
    m.drawStamp();
    for (auto& [key, d] : m.fonts) pango_font_description_free(d);
    m.fonts.clear();
    g_object_unref(m.context);
    m.context = nullptr;
    cairo_destroy(m.cr);
    m.cr = nullptr;
    // Writes out what is still pending, the last page included, so a failure such as a full disk
    // may show only now. The status is read before release() drops the surface.
    cairo_surface_finish(m.surface);
    const cairo_status_t status = cairo_surface_status(m.surface);
    m.release();
    if (status != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error("Não foi possível gravar o PDF " + m.file.string() + ": " + cairo_status_to_string(status));
}

// Fills in position, text, font and alignment; the remaining fields, such as colour and vertical
// alignment, keep TextBox's defaults for the caller to change.
TextBox box(double left, double top, double width, double height, std::vector<Span> spans, Font font, Align align) {
    TextBox t;
    t.left = left;
    t.top = top;
    t.width = width;
    t.height = height;
    t.spans = std::move(spans);
    t.font = std::move(font);
    t.align = align;
    return t;
}

TextBox box(double left, double top, double width, double height, std::string text, Font font, Align align) {
    return box(left, top, width, height, std::vector<Span>{Span{std::move(text)}}, std::move(font), align);
}

}  // namespace reports::pdf
