#pragma once
#include <string>

#include "reports/pdf.h"
#include "session/pix.h"

// A PIX code's QR drawn: a PNG for the screens, vector squares for the papers.
namespace reports {

// A PNG, `px` pixels a module, black on white.
std::string pngDoQr(const session::pix::Qr& qr, int px);

// The modules in a square of `lado` mm whose top left corner is at (`left`, `top`) of a band.
pdf::ModuleGrid gradeDoQr(const session::pix::Qr& qr, double left, double top, double lado);

}  // namespace reports
