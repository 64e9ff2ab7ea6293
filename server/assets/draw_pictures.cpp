// Draws the pictures of the static files folder: the agency's logo and picture, the front and
// rear of the bus for the seat map, and the page icon (48, 32 and 16 pixels, each in 8 and 32
// bits per pixel). Usage: vialuna_draw_pictures <files folder>
#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
// The seat map's area (contracts/poltronas_form.cpp): the pictures at its ends fill its height.
constexpr int kSeatAreaHeight = 250;
// Also the width of the image file that main creates for busFront.
constexpr int kBusFrontWidth = 72;

// Components run from 0 to 1, as cairo takes them, hence the divisions by 255 below.
struct Rgb {
    double r, g, b;
};
constexpr Rgb kGreen{0.0, 157 / 255.0, 79 / 255.0};
constexpr Rgb kNight{0.05, 0.10, 0.25};
constexpr Rgb kMoon{1.0, 0.85, 0.35};

// Sets the source colour and paints nothing itself: the colour holds for the fills, strokes and
// paints that follow, until the next source is set.
void fill(cairo_t* cr, Rgb c, double a = 1.0) { cairo_set_source_rgba(cr, c.r, c.g, c.b, a); }

// Adds a closed path for the caller to fill. The four arcs run clockwise from the top right
// corner, and cairo joins the end of one to the start of the next with the straight sides. The new
// sub-path keeps a line from being drawn from an earlier current point.
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

// A crescent: a disc with a smaller disc taken out of its right side.
void crescent(cairo_t* cr, double cx, double cy, double r, Rgb colour) {
    // The moon is drawn in a group of its own because CLEAR erases whatever is under it: straight
    // on the picture, the second disc would cut a hole in the background too.
    cairo_push_group(cr);
    fill(cr, colour);
    cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    // With r = 80 the bite has a radius of 68 and its centre lies 36 to the right and 16 up, which
    // leaves the crescent open to the upper right.
    cairo_arc(cr, cx + r * 0.45, cy - r * 0.2, r * 0.85, 0, 2 * kPi);
    cairo_fill(cr);
    // Popping the group also restores the state saved by the push, so the CLEAR operator doesn't
    // reach the paint below or the caller.
    cairo_pop_group_to_source(cr);
    cairo_paint(cr);
}

// Centres the text on `cx`; `baseline` is the y on which the letters stand, not their top.
void text(cairo_t* cr, const char* s, double size, bool bold, double cx, double baseline, Rgb colour) {
    cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, s, &e);
    // The ink starts x_bearing away from the origin, so that is subtracted as well; otherwise the
    // text would sit slightly off centre.
    cairo_move_to(cr, cx - e.width / 2 - e.x_bearing, baseline);
    fill(cr, colour);
    cairo_show_text(cr, s);
}

// A bus seen from the side, `w` wide with its wheels standing on `ground`.
void busSide(cairo_t* cr, double x, double ground, double w) {
    // All but the corner radii of the windows is a share of `w`. For w = 460 on ground 440 the
    // body is 147.2 high and its top is at 279, leaving 13.8 between body and ground for the
    // wheels.
    const double h = w * 0.32;
    const double top = ground - h - w * 0.03;
    fill(cr, Rgb{0.96, 0.96, 0.96});
    roundedRect(cr, x, top, w, h, w * 0.03);
    cairo_fill(cr);
    fill(cr, kGreen);
    cairo_rectangle(cr, x, top + h * 0.62, w, h * 0.16);
    cairo_fill(cr);
    fill(cr, Rgb{0.25, 0.45, 0.65});
    const int windows = 7;
    // The side windows share 78% of the length and fill 85% of their slot, the rest being the
    // pillar. They start at 4% and so end before the larger front window at 86%.
    const double ww = w * 0.78 / windows;
    for (int i = 0; i < windows; ++i) {
        roundedRect(cr, x + w * 0.04 + i * ww, top + h * 0.12, ww * 0.85, h * 0.38, 3);
        cairo_fill(cr);
    }
    roundedRect(cr, x + w * 0.86, top + h * 0.08, w * 0.12, h * 0.5, 4);
    cairo_fill(cr);
    // The grey hub is painted over the dark tyre, so the order of the two discs matters.
    for (double cx : {x + w * 0.18, x + w * 0.80}) {
        fill(cr, Rgb{0.1, 0.1, 0.1});
        cairo_arc(cr, cx, ground - w * 0.05, w * 0.055, 0, 2 * kPi);
        cairo_fill(cr);
        fill(cr, Rgb{0.7, 0.7, 0.7});
        cairo_arc(cr, cx, ground - w * 0.05, w * 0.025, 0, 2 * kPi);
        cairo_fill(cr);
    }
}

void writeJpeg(cairo_surface_t* surface, const std::filesystem::path& path) {
    // Pending drawing must reach the memory before the pixels are read directly.
    cairo_surface_flush(surface);
    const int w = cairo_image_surface_get_width(surface);
    const int h = cairo_image_surface_get_height(surface);
    // Rows may be padded, so the step from one to the next is the stride and not w * 4.
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) throw std::runtime_error("cannot write " + path.string());
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    // The error manager has to be in place before jpeg_create_compress, which may already report
    // through it.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, out);
    cinfo.image_width = static_cast<JDIMENSION>(w);
    cinfo.image_height = static_cast<JDIMENSION>(h);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space set above, and they overwrite the coding
    // settings, so quality, optimisation and progression come after them.
    jpeg_set_defaults(&cinfo);
    // Drawn flat colours and text: a lower quality with optimised, progressive coding looks the
    // same and sends far fewer bytes with every login page.
    jpeg_set_quality(&cinfo, 78, TRUE);
    cinfo.optimize_coding = TRUE;
    jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(static_cast<std::size_t>(w) * 3);
    // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
    while (cinfo.next_scanline < cinfo.image_height) {
        // A pixel is one 32-bit number in the machine's byte order with red in bits 16 to 23, so
        // shifting gives the right component whatever that order is.
        const auto* px = reinterpret_cast<const std::uint32_t*>(data + cinfo.next_scanline * stride);
        for (int x = 0; x < w; ++x) {
            row[x * 3] = (px[x] >> 16) & 0xff;
            row[x * 3 + 1] = (px[x] >> 8) & 0xff;
            row[x * 3 + 2] = px[x] & 0xff;
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    // Finishing writes the remaining data to `out`, so it must come before fclose.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(out);
}

// Runs `draw` on a new w by h surface and writes the result. The surface has no alpha and starts
// black, so `draw` has to paint its whole background. The context is released before the pixels
// are read.
void drawJpeg(const std::filesystem::path& path, int w, int h, const std::function<void(cairo_t*)>& draw) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(s);
    draw(cr);
    cairo_destroy(cr);
    writeJpeg(s, path);
    cairo_surface_destroy(s);
}

// Coordinates are for the 800 by 260 image that main asks for.
void logo(cairo_t* cr) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    crescent(cr, 120, 120, 80, kMoon);
    fill(cr, kGreen);
    // A curved band: one curve to the right, a short side down, and a second curve back to the
    // left below the first.
    cairo_move_to(cr, 30, 236);
    cairo_curve_to(cr, 120, 206, 190, 236, 250, 214);
    cairo_line_to(cr, 250, 226);
    cairo_curve_to(cr, 190, 248, 120, 218, 30, 250);
    cairo_close_path(cr);
    cairo_fill(cr);
    text(cr, "VIALUNA", 86, true, 510, 140, kGreen);
    text(cr, "Viagens e Turismo", 34, false, 510, 190, Rgb{0.3, 0.3, 0.3});
}

// Painted from back to front: sky, stars, moon, hill, road, bus, then the name. The coordinates
// are fixed for 1200 by 500; for another size the caller scales the context, as main does for the
// login picture.
void agencyPicture(cairo_t* cr) {
    const int w = 1200, h = 500;
    cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, 0, h);
    cairo_pattern_add_color_stop_rgb(sky, 0, kNight.r, kNight.g, kNight.b);
    cairo_pattern_add_color_stop_rgb(sky, 1, 0.35, 0.45, 0.75);
    cairo_set_source(cr, sky);
    cairo_paint(cr);
    cairo_pattern_destroy(sky);
    cairo_set_source_rgb(cr, 1, 1, 1);
    for (int i = 0; i < 60; ++i) {
        // The steps wrapped by fmod scatter the stars without a random generator, so the picture
        // is the same on each run. Star 7 falls at x = 1381.1 - 1200 = 181.1 and y = 503.3 - 500 =
        // 3.3, inside the area of the name, and is skipped.
        const double x = std::fmod(i * 197.3, w), y = std::fmod(i * 71.9, h * 0.5);
        if (x < 560 && y < 180) continue;  // keep the name clear
        // Three star sizes in turn: radius 0.8, 1.4 and 2.0.
        cairo_arc(cr, x, y, (i % 3) * 0.6 + 0.8, 0, 2 * kPi);
        cairo_fill(cr);
    }
    crescent(cr, 980, 110, 70, kMoon);
    fill(cr, Rgb{0.12, 0.35, 0.2});
    cairo_move_to(cr, 0, 330);
    cairo_curve_to(cr, 300, 250, 600, 360, 1200, 290);
    cairo_line_to(cr, 1200, h);
    cairo_line_to(cr, 0, h);
    cairo_close_path(cr);
    cairo_fill(cr);
    fill(cr, Rgb{0.2, 0.2, 0.22});
    cairo_rectangle(cr, 0, 400, w, 70);
    cairo_fill(cr);
    fill(cr, Rgb{0.95, 0.85, 0.2});
    for (int x = 20; x < w; x += 120) {
        cairo_rectangle(cr, x, 432, 60, 6);
        cairo_fill(cr);
    }
    // The ground line of 440 lies within the road, which runs from 400 to 470.
    busSide(cr, 380, 440, 460);
    text(cr, "VIALUNA", 64, true, 300, 110, Rgb{1, 1, 1});
    text(cr, "Viagens e Turismo", 30, false, 300, 155, Rgb{0.9, 0.9, 0.9});
}

// The bus seen from above: the front (driver, windscreen) on the left of the seat map.
void busFront(cairo_t* cr) {
    const int w = kBusFrontWidth, h = kSeatAreaHeight;
    fill(cr, Rgb{0, 128 / 255.0, 64 / 255.0});
    cairo_paint(cr);
    fill(cr, Rgb{0.93, 0.93, 0.93});
    // The body reaches x = 100, beyond the 72 of the image, so its right side and rounded corners
    // are cut off and it runs on into the seat map.
    roundedRect(cr, 8, 8, w + 20, h - 16, 24);
    cairo_fill(cr);
    fill(cr, Rgb{0.3, 0.5, 0.7});
    roundedRect(cr, 13, 20, 12, h - 40, 6);
    cairo_fill(cr);
    fill(cr, Rgb{0.4, 0.4, 0.4});
    cairo_arc(cr, 46, h - 68, 12, 0, 2 * kPi);
    cairo_set_line_width(cr, 4);
    cairo_stroke(cr);
    roundedRect(cr, 37, h - 54, 18, 18, 3);
    cairo_fill(cr);
    fill(cr, Rgb{0.6, 0.6, 0.6});
    cairo_rectangle(cr, 34, 20, 32, 4);
    cairo_fill(cr);
    cairo_rectangle(cr, 34, 38, 32, 4);
    cairo_fill(cr);
}

// The rear of the bus (engine and back window) on the right of the seat map.
void busRear(cairo_t* cr) {
    // The image is 41 wide, as set in main.
    const int h = kSeatAreaHeight;
    fill(cr, Rgb{0, 128 / 255.0, 64 / 255.0});
    cairo_paint(cr);
    fill(cr, Rgb{0.93, 0.93, 0.93});
    // Starting at -20 puts the left corners outside the image, so the body enters straight from
    // the seat map; its visible end is at x = 32.
    roundedRect(cr, -20, 8, 52, h - 16, 10);
    cairo_fill(cr);
    fill(cr, Rgb{0.3, 0.5, 0.7});
    roundedRect(cr, 20, 24, 7, h - 48, 3);
    cairo_fill(cr);
    fill(cr, Rgb{0.55, 0.55, 0.55});
    // Seven slats around the middle, at y = 90, 100 and so on to 150.
    for (int y = h / 2 - 35; y < h / 2 + 35; y += 10) {
        cairo_rectangle(cr, 4, y, 12, 4);
        cairo_fill(cr);
    }
    fill(cr, Rgb{0.85, 0.1, 0.1});
    cairo_rectangle(cr, 26, 12, 5, 10);
    cairo_fill(cr);
    // Mirrors the upper light: 228 to 238 is as far from the bottom as 12 to 22 is from the top.
    cairo_rectangle(cr, 26, h - 22, 5, 10);
    cairo_fill(cr);
}

// The page icon at one size: a green rounded square with the crescent moon.
cairo_surface_t* iconImage(int size) {
    // A new ARGB32 surface is fully transparent, so the corners outside the rounded square stay
    // so, and iconDib builds its mask from that. The caller must destroy the surface returned.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(s);
    // Shapes are laid out on a 48 by 48 grid and scaled: size 16 gives k = 1/3, so the moon's
    // radius of 15 becomes 5.
    const double k = size / 48.0;
    fill(cr, kGreen);
    roundedRect(cr, 1 * k, 1 * k, 46 * k, 46 * k, 9 * k);
    cairo_fill(cr);
    crescent(cr, 21 * k, 24 * k, 15 * k, Rgb{1, 1, 1});
    cairo_destroy(cr);
    cairo_surface_flush(s);
    return s;
}

// Icon files are little-endian, so the bytes are written one by one, low first, and not copied
// from memory: 40 becomes 28 00 in hex.
void put16(std::string& out, unsigned v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>((v >> 8) & 0xff);
}
void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

// Straight colour, not multiplied by alpha as cairo keeps it; components run from 0 to 255.
struct Pixel {
    unsigned r, g, b, a;
};

Pixel pixelAt(cairo_surface_t* s, int x, int y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s) +
                                                              y * cairo_image_surface_get_stride(s));
    const std::uint32_t p = row[x];
    const unsigned a = p >> 24;
    // A fully transparent pixel has no colour to recover, and the division below would be by zero.
    if (a == 0) return {0, 0, 0, 0};
    // Undoes cairo's multiplication by alpha, rounding to the nearest: c = 64 with a = 128 gives
    // (16320 + 64) / 128 = 128. The limit keeps the result within a byte.
    const auto un = [a](unsigned c) { return std::min(255u, (c * 255 + a / 2) / a); };
    return {un((p >> 16) & 0xff), un((p >> 8) & 0xff), un(p & 0xff), a};
}

// The 256-colour palette of the 8-bit images: a 6x6x6 colour cube and 40 greys.
std::vector<Pixel> palette() {
    // The cube's levels are 51 apart, so its colour r, g, b is at index 36r + 6g + b. Its 216
    // entries and the 40 greys make exactly the 256 that the icon header announces.
    std::vector<Pixel> p;
    for (unsigned r = 0; r < 6; ++r)
        for (unsigned g = 0; g < 6; ++g)
            for (unsigned b = 0; b < 6; ++b) p.push_back({r * 51, g * 51, b * 51, 255});
    for (unsigned i = 0; i < 40; ++i) p.push_back({i * 255 / 39, i * 255 / 39, i * 255 / 39, 255});
    return p;
}

// Returns the index with the smallest squared distance, green weighing most and blue least. The
// first one wins a tie: black is at 0 and again at 216, and gives 0.
unsigned nearest(const std::vector<Pixel>& pal, Pixel c) {
    unsigned best = 0;
    long bestDist = -1;
    for (unsigned i = 0; i < pal.size(); ++i) {
        const long dr = long(pal[i].r) - c.r, dg = long(pal[i].g) - c.g, db = long(pal[i].b) - c.b;
        const long d = dr * dr * 3 + dg * dg * 4 + db * db * 2;
        if (bestDist < 0 || d < bestDist) {
            bestDist = d;
            best = i;
        }
    }
    return best;
}

// One icon image as a DIB: header, (palette,) colour rows bottom-up, then the AND mask.
std::string iconDib(cairo_surface_t* s, int size, int bits) {
    std::string out;
    const std::vector<Pixel> pal = palette();
    put32(out, 40);
    put32(out, static_cast<std::uint32_t>(size));
    // The height covers the colour rows and the mask rows together, so a 48-pixel image states 96.
    put32(out, static_cast<std::uint32_t>(size * 2));
    put16(out, 1);
    put16(out, static_cast<unsigned>(bits));
    put32(out, 0);
    // Rows are padded to a multiple of 4 bytes. A mask row of 16 pixels needs 2 bytes and takes 4;
    // one of 48 needs 6 and takes 8.
    const int colourRow = ((size * bits + 31) / 32) * 4;
    const int maskRow = ((size + 31) / 32) * 4;
    put32(out, static_cast<std::uint32_t>((colourRow + maskRow) * size));
    put32(out, 0);
    put32(out, 0);
    put32(out, bits == 8 ? 256 : 0);
    put32(out, 0);
    if (bits == 8)
        for (const Pixel& p : pal) {
            out += static_cast<char>(p.b);
            out += static_cast<char>(p.g);
            out += static_cast<char>(p.r);
            out += '\0';
        }
    for (int y = size - 1; y >= 0; --y) {
        std::string row;
        for (int x = 0; x < size; ++x) {
            const Pixel p = pixelAt(s, x, y);
            if (bits == 8) {
                // Transparent pixels take index 0, black, which leaves the background unchanged
                // where the mask is set. The threshold of 128 must match the mask's below.
                row += static_cast<char>(p.a < 128 ? 0 : nearest(pal, p));
            } else {
                row += static_cast<char>(p.b);
                row += static_cast<char>(p.g);
                row += static_cast<char>(p.r);
                row += static_cast<char>(p.a);
            }
        }
        row.resize(static_cast<std::size_t>(colourRow), '\0');
        out += row;
    }
    for (int y = size - 1; y >= 0; --y) {
        std::string row(static_cast<std::size_t>(maskRow), '\0');
        // A set bit means transparent, and the leftmost pixel is the highest bit: x = 10 sets 0x20
        // in byte 1.
        for (int x = 0; x < size; ++x)
            if (pixelAt(s, x, y).a < 128) row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
        out += row;
    }
    return out;
}

// Writes the header, the directory and then the images. The DIBs are built first because a
// directory entry states its image's length and position.
void writeIcon(const std::filesystem::path& path) {
    struct Entry {
        int size, bits;
        std::string dib;
    };
    std::vector<Entry> entries;
    for (int size : {48, 32, 16}) {
        cairo_surface_t* s = iconImage(size);
        // Both depths are made from the same drawing, so the surface is destroyed only after the
        // two.
        for (int bits : {8, 32}) entries.push_back({size, bits, iconDib(s, size, bits)});
        cairo_surface_destroy(s);
    }
    std::string out;
    put16(out, 0);
    put16(out, 1);
    put16(out, static_cast<unsigned>(entries.size()));
    // The first image follows the 6-byte header and the 16-byte entries: with six images, at 6 +
    // 96 = 102.
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(entries.size());
    for (const Entry& e : entries) {
        out += static_cast<char>(e.size);
        out += static_cast<char>(e.size);
        out += '\0';  // 256 colours or more
        out += '\0';
        put16(out, 1);
        put16(out, static_cast<unsigned>(e.bits));
        put32(out, static_cast<std::uint32_t>(e.dib.size()));
        put32(out, offset);
        offset += static_cast<std::uint32_t>(e.dib.size());
    }
    // Must keep the order of the directory, since the offsets were added up in it.
    for (const Entry& e : entries) out += e.dib;
    std::ofstream(path, std::ios::binary) << out;
}

}  // namespace

// Exit codes: 0 when the pictures are written, 1 for an exception, reported on stderr, and 2 for
// wrong arguments.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: vialuna_draw_pictures <files folder>\n";
        return 2;
    }
    try {
        const std::filesystem::path dir = argv[1];
        std::filesystem::create_directories(dir);
        drawJpeg(dir / "logo.jpg", 800, 260, logo);
        // The size repeats the constants inside agencyPicture and must change with them.
        drawJpeg(dir / "vialuna.jpeg", 1200, 500, agencyPicture);
        // The same at the login screen's size (340 px wide, nearly twice over for dense screens): the
        // first load of every new browser carries it.
        drawJpeg(dir / "vialuna-login.jpeg", 600, 250, [](cairo_t* cr) {
            // Half scale fits the 1200 by 500 drawing exactly into this 600 by 250 image.
            cairo_scale(cr, 0.5, 0.5);
            agencyPicture(cr);
        });
        drawJpeg(dir / "frente onibus.jpg", kBusFrontWidth, kSeatAreaHeight, busFront);
        drawJpeg(dir / "traseira onibus.jpg", 41, kSeatAreaHeight, busRear);
        writeIcon(dir / "vialuna.ico");
    } catch (const std::exception& e) {
        std::cerr << "vialuna_draw_pictures: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
