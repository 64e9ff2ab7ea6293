/*
 * Turns a QR's matrix of dark modules either into PNG bytes, painted by Cairo in memory, or into a
 * grid with its module width worked out, ready for a PDF band. Neither adds a blank margin round
 * the code.
 */
#include "reports/qr.h"

#include <cairo.h>

#include <memory>
#include <stdexcept>

namespace reports {

std::string pngDoQr(const session::pix::Qr& qr, int px) {
    const int lado = qr.size * px;
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> s(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, lado, lado), cairo_surface_destroy);
    std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(s.get()), cairo_destroy);
    // Modules fall on whole pixels, so smoothing is off and every pixel is plain black or white.
    cairo_set_antialias(cr.get(), CAIRO_ANTIALIAS_NONE);
    cairo_set_source_rgb(cr.get(), 1, 1, 1);
    cairo_paint(cr.get());
    cairo_set_source_rgb(cr.get(), 0, 0, 0);
    for (int r = 0; r < qr.size; ++r)
        for (int c = 0; c < qr.size; ++c)
            if (qr.dark[static_cast<std::size_t>(r) * qr.size + c]) cairo_rectangle(cr.get(), c * px, r * px, px, px);
    cairo_fill(cr.get());
    cairo_surface_flush(s.get());
    std::string png;
    // Cairo hands the PNG over in pieces; closure is the string that collects them.
    const auto escreve = [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    };
    if (cairo_surface_write_to_png_stream(s.get(), escreve, &png) != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error("não foi possível desenhar o QR code do PIX");
    return png;
}

pdf::ModuleGrid gradeDoQr(const session::pix::Qr& qr, double left, double top, double lado) {
    pdf::ModuleGrid g;
    g.left = left;
    g.top = top;
    g.size = qr.size;
    // A 30 mm square with 25 modules gives 1.2 mm each; an empty code gives 0 rather than dividing
    // by zero.
    g.module = qr.size ? lado / qr.size : 0;
    g.dark = qr.dark;
    return g;
}

}  // namespace reports
