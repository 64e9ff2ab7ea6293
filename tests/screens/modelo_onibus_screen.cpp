/*
 * Sets up and drives the bus models screen for its tests. One database serves the whole suite and
 * its model table is emptied before each test, so tests don't see each other's rows. Rows are
 * added and read back over the fixture's own connection, while the screen works through a session
 * module built from the same settings; what the screen stores can therefore be checked without
 * asking the screen.
 */
#include "tests/screens/modelo_onibus_screen.h"

#include <fstream>
#include <sstream>

#include "registers/modelo_onibus_form.h"
#include "session/main_module.h"

namespace vtest {

FreshDatabase* ModeloOnibusScreen::fresh_ = nullptr;

void ModeloOnibusScreen::SetUpTestSuite() { fresh_ = new FreshDatabase("modelos"); }

void ModeloOnibusScreen::TearDownTestSuite() {
    delete fresh_;
    fresh_ = nullptr;
}

void ModeloOnibusScreen::SetUp() {
    conn_ = std::make_unique<db::Connection>(fresh_->settings());
    conn_->execute("DELETE FROM modelo_onibus");
}

std::unique_ptr<ui::testing::Driver> ModeloOnibusScreen::open() {
    ui::testing::DriverSetup s;
    const config::Database settings = fresh_->settings();
    // The factory keeps its own copy of the settings, because it is moved into the driver and
    // outlives this function.
    s.module = [settings] { return std::make_unique<session::TUniMainModule>(settings); };
    auto d = std::make_unique<ui::testing::Driver>(std::move(s));
    d->run([] {
        registers::formModeloOnibus()->_pesquisando = false;
        registers::formModeloOnibus()->ShowModal();
    });
    return d;
}

int ModeloOnibusScreen::addModelo(const std::string& descricao, int lugares, const std::optional<std::string>& imagem) {
    db::Params p;
    p.add("descricao").setString(descricao);
    p.add("lugares").setInteger(lugares);
    if (imagem) p.add("imagem").setBytes(*imagem);
    else p.add("imagem").setNull();
    return static_cast<int>(
        conn_->run("insert into modelo_onibus (descricao, lugares, imagem) values (:descricao, :lugares, :imagem)", p)
            .insertId);
}

std::string ModeloOnibusScreen::scalar(const std::string& sql) {
    const auto rows = conn_->query(sql);
    // No row and a null value both come back as "NULL", so a caller can't tell them apart.
    return rows.empty() || !rows[0][0] ? std::string("NULL") : *rows[0][0];
}

std::string ModeloOnibusScreen::table() {
    // concat_ws skips nulls, so '~' keeps each column in its place. The digest also shows a
    // picture swapped for another of equal length.
    return scalar("select group_concat(concat_ws('|', codigo, ifnull(descricao, '~'), ifnull(lugares, '~'), "
                  "ifnull(md5(imagem), '~')) order by codigo separator '\\n') from modelo_onibus");
}

void ModeloOnibusScreen::search(ui::testing::Driver& d, const std::string& text) {
    d.type("edtpesquisa", text);
    d.click("btnFiltrar");
}

std::vector<std::string> ModeloOnibusScreen::descricoes(const ui::testing::Driver& d) {
    return d.column("gridModelo", "descricao");
}

void ModeloOnibusScreen::upload(ui::testing::Driver& d, const std::string& fileName, const std::string& bytes) {
    d.click("btupload");
    d.upload("UniFileUpload1", fileName, bytes);
}

std::string ModeloOnibusScreen::shownPicture(const ui::testing::Driver& d) {
    const std::string url = d.prop("UniDBImage1", "url").is_string() ? d.prop("UniDBImage1", "url").get<std::string>() : "";
    // A model's picture is kept once for every session under its digest.
    if (url.rfind("/picture/", 0) != 0) return {};
    // substr(9) drops "/picture/", leaving the file's name in the cache.
    std::ifstream f(d.cacheFolder() / "pictures" / url.substr(9), std::ios::binary);
    std::stringstream bytes;
    bytes << f.rdbuf();
    return bytes.str();
}

std::string ModeloOnibusScreen::picture(const std::string& kind, std::size_t size, char fill) {
    std::string head;
    // The explicit lengths keep the zero bytes, at which a plain literal would end.
    if (kind == "jpg") head = std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11);
    else if (kind == "png") head = std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16);
    else if (kind == "gif") head = "GIF89a";
    else if (kind == "webp") head = std::string("RIFF\0\0\0\0WEBPVP8 ", 16);
    // A size below the signature's length gives the whole signature: "png" with size 4 still has
    // 16 bytes.
    return head + std::string(size > head.size() ? size - head.size() : 0, fill);
}

}  // namespace vtest
