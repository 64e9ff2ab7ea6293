/*
 * Text helpers that work on raw UTF-8 bytes without a Unicode library. Letter case is left to the
 * db layer, while cutting, tag stripping, picture recognition and error wording are done here. The
 * functions keep no state and do not call one another.
 */
#include "server/ui/text.h"

#include <cerrno>
#include <cstring>

#include "db/text.h"

namespace ui {

std::string upperCase(std::string_view text) { return db::upperCase(text); }

std::string lowerCase(std::string_view text) { return db::lowerCase(text); }

// The lead byte gives each character's length: "ção" with 2 characters steps 2 + 2 bytes and
// returns "çã". A byte that cannot start a sequence counts as one character, so the loop still
// advances.
std::string utf8Prefix(std::string_view text, std::size_t chars) {
    std::size_t i = 0, n = 0;
    while (i < text.size()) {
        if (n == chars) break;
        unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        i += len;
        ++n;
    }
    // A sequence cut short at the end can push i past the text, hence the min.
    return std::string(text.substr(0, std::min(i, text.size())));
}

std::string plainText(std::string_view html) {
    std::string out;
    bool inTag = false;
    for (char c : html) {
        if (c == '<') inTag = true;
        else if (c == '>') inTag = false;
        else if (!inTag) out += c;
    }
    // The search resumes after the inserted text, so a replacement is not expanded twice by the
    // same call.
    const auto replace = [&](std::string_view from, std::string_view to) {
        for (std::size_t p = 0; (p = out.find(from, p)) != std::string::npos; p += to.size()) out.replace(p, from.size(), to);
    };
    // Entities are decoded after the tags are gone, so an escaped "&lt;b&gt;" survives as the text
    // "<b>".
    replace("&nbsp;", " ");
    replace("&lt;", "<");
    replace("&gt;", ">");
    replace("&quot;", "\"");
    // This has to come last: "&amp;lt;" must end as "&lt;", not as "<".
    replace("&amp;", "&");
    const auto first = out.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return out.substr(first, out.find_last_not_of(" \t\r\n") - first + 1);
}

std::string pictureExtension(std::string_view b) {
    if (b.size() >= 3 && b.substr(0, 3) == "\xFF\xD8\xFF") return "jpg";
    if (b.size() >= 8 && b.substr(0, 8) == "\x89PNG\r\n\x1A\n") return "png";
    if (b.size() >= 6 && (b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a")) return "gif";
    // Bytes 4 to 7 hold the RIFF size, which varies, so they are skipped.
    if (b.size() >= 12 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WEBP") return "webp";
    if (b.size() >= 2 && b.substr(0, 2) == "BM") return "bmp";
    return "bin";
}

std::string systemErrorText(int errnum) {
    switch (errnum) {
    case ENOSPC: return "não há espaço livre no disco";
    case EDQUOT: return "a cota de disco se esgotou";
    case EACCES:
    case EPERM: return "permissão negada";
    case EROFS: return "o disco está somente para leitura";
    case ENOENT: return "o arquivo ou a pasta não existe";
    case ENOTDIR: return "uma parte do caminho não é uma pasta";
    case EISDIR: return "o caminho é uma pasta";
    case EEXIST: return "já existe um arquivo com esse nome";
    case ENAMETOOLONG: return "o nome do arquivo é longo demais";
    case EMFILE:
    case ENFILE: return "arquivos abertos demais";
    case EIO: return "erro de leitura ou gravação no disco";
    case EFBIG: return "o arquivo ficou grande demais";
    case EBUSY:
    case ETXTBSY: return "o arquivo está em uso";
    default: return "erro do sistema " + std::to_string(errnum) + " (" + std::strerror(errnum) + ")";
    }
}

}  // namespace ui
