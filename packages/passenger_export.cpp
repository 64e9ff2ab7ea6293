/*
 * Turns the passenger rows of one package into a semicolon-separated text, saves it in the
 * program's report folder and sends it to the browser. The export selects the package, opens the
 * shared `qexcel` dataset and walks it once, formatting each field to UTF-8. The finished text is
 * converted to Windows-1252 in a single pass at the end, so the cell rules work on UTF-8. The
 * bytes go to a temporary file that is sent, then renamed to the package's name. Failures while
 * building, writing or sending become one message to the user.
 */
#include "packages/passenger_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "config/write_all.h"
#include "db/dataset.h"
#include "db/text.h"
#include "server/ui/dialogs.h"
#include "server/ui/text.h"
#include "session/main_module.h"

namespace packages {

namespace fs = std::filesystem;

namespace {

// Windows-1252 bytes 0x80 to 0x9F by the character they stand for; 0 where the code page has none.
constexpr char16_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// The code point at `i` (advanced past it), or -1 for a byte that does not start valid UTF-8.
long nextCodePoint(std::string_view s, std::size_t& i) {
    // Plain `char` may be signed, and bytes from 0x80 up would then compare as negative.
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) return ++i, c;
    int len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    // A sequence cut off by the end of the text is refused before its missing bytes are read. Each
    // refusal here advances one byte only, so decoding resumes at the very next byte.
    if (len == 0 || i + len > s.size()) return ++i, -1;
    // Keeps the payload bits of the lead byte: five for length 2, four for 3, three for 4. For "é"
    // (C3 A9), C3 leaves 3, and 3 << 6 joined with 0x29 gives 0xE9.
    long cp = c & (0x3F >> (len - 1));
    for (int k = 1; k < len; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return ++i, -1;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // Overlong forms, UTF-16 surrogates and values past 0x10FFFF are not valid UTF-8 even when
    // their bytes have the right shape.
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return ++i, -1;
    i += len;
    return cp;
}

char cp1252(long cp) {
    if (cp < 0) return '?';
    // These ranges have the same value in both encodings. Code points 0x80 to 0x9F are left out:
    // they are control characters, not what the code page holds there, and end as "?". The euro
    // sign, 0x20AC, is found at index 0 and gives byte 0x80.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
    for (int k = 0; k < 32; ++k)
        if (kHigh[k] && kHigh[k] == cp) return static_cast<char>(0x80 + k);
    return '?';
}

// A number as a phone or an amount is written: digits with spaces and . , ( ) - /.
bool numberLike(std::string_view s) {
    // The caller has already removed the sign, so "+55 11" arrives as "55 11" and passes, while a
    // lone "-" arrives empty and fails.
    if (s.empty() || !(s[0] >= '0' && s[0] <= '9')) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || c == ' ' || c == '.' || c == ',' || c == '(' || c == ')' || c == '-' ||
              c == '/'))
            return false;
    return true;
}

std::string writeError(const fs::path& path, int err) {
    return "não foi possível gravar o arquivo " + path.string() + ": " + ui::systemErrorText(err);
}

// A file of our own beside the final one, removed unless it was renamed into place.
class PartialFile {
public:
    explicit PartialFile(const fs::path& folder) {
        std::string name = (folder / ".planilha-XXXXXX").string();
        // `mkostemp` writes the unique name over the X's in `name`, hence the mutable string.
        // Being in the target's folder keeps the later rename within one file system.
        fd_ = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd_ < 0) throw std::runtime_error(writeError(name, errno));
        ::fchmod(fd_, 0644);
        path_ = name;
    }
    // Runs on success and on an exception alike; `fd_` and `path_` tell what is still left to
    // release.
    ~PartialFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    void write(const std::string& bytes) {
        if (const int err = config::writeAll(fd_, bytes.data(), bytes.size())) throw std::runtime_error(writeError(path_, err));
        const int fd = fd_;
        // Given up before closing, so that a failed close is not repeated by the destructor. It
        // also means `write` can be called only once.
        fd_ = -1;
        if (::close(fd) != 0) throw std::runtime_error(writeError(path_, errno));
    }
    const fs::path& path() const { return path_; }
    void renameTo(const fs::path& target) {
        if (::rename(path_.c_str(), target.c_str()) != 0) throw std::runtime_error(writeError(target, errno));
        // An empty path tells the destructor that there is no temporary file left to remove.
        path_.clear();
    }

private:
    int fd_ = -1;
    fs::path path_;
};

}  // namespace

std::string windows1252(std::string_view utf8) {
    std::string out;
    // Enough for the whole result: every step consumes at least one byte and emits exactly one.
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        out += cp1252(nextCodePoint(utf8, i));
    }
    return out;
}

std::string passengerListFileName(std::string_view pacote) {
    std::string name;
    for (char c : db::lowerCase(pacote)) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) name += '_';
        else name += c;
    }
    // Replaces the whole run of leading dots, not just the first: "..x" becomes "__x".
    for (char& c : name) {
        if (c != '.') break;
        c = '_';
    }
    // Room for ".csv" within the 255 bytes of a file name, cut at a character's start.
    if (name.size() > 250) {
        // `name[cut]` is the first byte dropped. If a two-byte character sits at 249 and 250, byte
        // 250 is a continuation, so the cut moves back to 249 and the character goes whole.
        std::size_t cut = 250;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    if (name.empty()) name = "planilha";
    return name + ".csv";
}

std::string passengerListCell(std::string text) {
    // A line break, in any of its forms, becomes one space.
    std::string flat;
    flat.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // CR LF is tested first, otherwise the pair would give two spaces.
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            flat += ' ';
            ++i;
        } else if (c == '\r' || c == '\n') {
            flat += ' ';
        } else {
            flat += c;
        }
    }
    // What a spreadsheet would run as a formula is kept as text.
    if (!flat.empty()) {
        const char c = flat[0];
        const bool formula = c == '=' || c == '@' || c == '\t' ||
                             ((c == '+' || c == '-') && !numberLike(std::string_view(flat).substr(1)));
        // Added before the quoting below, so the apostrophe lands inside the quotes: `=A;B`
        // becomes `"'=A;B"`.
        if (formula) flat.insert(0, 1, '\'');
    }
    if (flat.find_first_of(";\"") == std::string::npos) return flat;
    std::string quoted = "\"";
    for (char c : flat) {
        // A quote inside a quoted cell is written twice, so that it does not end the cell.
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

// Decimals and dates bypass `passengerListCell`, so a negative amount gets no apostrophe. A date
// with a time loses the time.
std::string passengerListValue(const db::Field& field) {
    switch (field.type()) {
    case db::FieldType::Decimal:
    case db::FieldType::ExactDecimal: return db::formatNumber(field.asDecimal(), "#,##0.00");
    case db::FieldType::Date:
    case db::FieldType::DateTime: return db::formatDateTime(db::DateTime::make(field.asDate()), "dd/mm/yyyy");
    default: return passengerListCell(field.asString());
    }
}

std::string passengerListText(db::Dataset& qexcel) {
    std::string out;
    // A rough guess that only saves reallocations; longer rows still fit.
    out.reserve(256 + qexcel.recordCount() * 400);
    for (std::size_t i = 0; i < qexcel.fieldCount(); ++i) out += qexcel.field(i).name() + ";";
    out += "\r\n";
    std::string line;
    for (qexcel.first(); !qexcel.eof(); qexcel.next()) {
        line.clear();
        for (std::size_t i = 0; i < qexcel.fieldCount(); ++i) {
            line += passengerListValue(qexcel.field(i));
            line += ';';
        }
        out += line;
        out += "\r\n";
    }
    return windows1252(out);
}

void exportPassengerList(db::Dataset& pacotes) {
    // Without a current row the code is 0 and the name empty.
    const bool row = pacotes.active() && !pacotes.isEmpty();
    exportPassengerList(row ? pacotes.fieldByName("codigo").asInteger() : 0,
                        row ? pacotes.fieldByName("pacote").asString() : std::string());
}

void exportPassengerList(std::int32_t codigo, const std::string& pacote) {
    session::TUniMainModule& m = session::UniMainModule();
    // Closed first, so that `open` runs the query again with the package set in between. This
    // happens outside the `try`: a query error reaches the caller instead of the message below.
    m.qexcel.close();
    m._pacote_selecionado = codigo;
    m.qexcel.open();
    if (m.qexcel.isEmpty()) {
        ui::ShowMessage("Não existem registros para este relatório");
        return;
    }
    // Only the file's own name is lower-cased: the folder's path stays as it is.
    const fs::path folder = ui::AppFolder() / "relatorio";
    try {
        std::error_code ec;
        // With the `error_code` overload, a folder that already exists is no error.
        fs::create_directories(folder, ec);
        if (ec) throw std::runtime_error("não foi possível criar a pasta " + folder.string() + ": " +
                                         ui::systemErrorText(ec.value()));
        const std::string name = passengerListFileName(pacote);
        const std::string text = passengerListText(m.qexcel);
        m.qexcel.close();
        // Written aside and sent from there, so that two users exporting the same package at
        // once each get a whole file of their own; then it takes the name in the folder.
        PartialFile file(folder);
        file.write(text);
        try {
            ui::SendFile(file.path(), name);
        } catch (const fs::filesystem_error& e) {
            throw std::runtime_error("não foi possível preparar o download: " + ui::systemErrorText(e.code().value()));
        }
        // Replaces an earlier export of the same name in one step.
        file.renameTo(folder / name);
    } catch (const std::exception& e) {
        // The exception may have come before the close above, while the rows were still being
        // read.
        m.qexcel.close();
        ui::ShowMessage(std::string("Atenção! Não foi possível gerar a planilha: ") + e.what());
        return;
    }
    ui::ShowMessage("Arquivo gerado com sucesso!");
}

}  // namespace packages
