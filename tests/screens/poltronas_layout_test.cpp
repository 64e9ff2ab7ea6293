// The seat map's look: the dialog, the model's picture, the seat area with the front and rear
// of the bus, the 56 seats where the plan puts them, the counters, the legend and the buttons,
// and its ways out (Fechar, Escape).
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "contracts/poltronas_form.h"
#include "packages/pacote_form.h"
#include "registers/modelo_onibus_form.h"
#include "session/main_module.h"
#include "tests/screens/poltronas_screen.h"

using vtest::PoltronasScreen;

namespace {

using Json = nlohmann::json;

// The bytes of the picture a control shows, kept once for every session under its digest; empty
// when none.
std::string figuraMostrada(const ui::testing::Driver& d, const std::string& name) {
    const Json url = d.prop(name, "url");
    if (!url.is_string() || url.get<std::string>().rfind("/picture/", 0) != 0) return {};
    std::ifstream f(d.cacheFolder() / "pictures" / url.get<std::string>().substr(9), std::ios::binary);
    std::stringstream bytes;
    bytes << f.rdbuf();
    return bytes.str();
}

TEST_F(PoltronasScreen, DialogPictureCountersLegendAndButtons) {
    auto d = session();
    abre(*d, 1);
    ASSERT_EQ(d->topForm(), "TForm_poltronas");
    EXPECT_TRUE(d->messages().empty()) << d->lastMessage();
    const Json form = d->control("TForm_poltronas").props;
    EXPECT_EQ(form.value("caption", ""), "Definição da(s) poltrona(s) no ônibus");
    EXPECT_EQ(form.value("width", 0), 928);
    EXPECT_EQ(form.value("center", false), true);
    EXPECT_EQ(form.value("keyPreview", false), true);
    EXPECT_EQ(form.value("border", true), true);

    // The bus picture is the package's model's, on top, not centred.
    EXPECT_EQ(figuraMostrada(*d, "UniDBImage1"), figura('a'));
    EXPECT_EQ(d->prop("UniDBImage1", "align"), "top");
    EXPECT_EQ(d->prop("UniDBImage1", "height"), 272);
    EXPECT_NE(d->prop("UniDBImage1", "center"), true);

    EXPECT_EQ(d->prop("UniPanel1", "align"), "top");
    EXPECT_EQ(d->prop("UniPanel1", "height"), 250);
    EXPECT_EQ(d->prop("UniPanel1", "color"), "#008040");
    EXPECT_EQ(d->prop("UniImage1", "url"), "/files/frente onibus.jpg");
    EXPECT_EQ(d->prop("UniImage1", "align"), "left");
    EXPECT_EQ(d->prop("UniImage1", "width"), 72);
    EXPECT_EQ(d->prop("UniImage1", "center"), true);
    EXPECT_EQ(d->prop("UniImage2", "url"), "/files/traseira onibus.jpg");
    EXPECT_EQ(d->prop("UniImage2", "align"), "right");
    EXPECT_EQ(d->prop("UniImage2", "width"), 41);
    EXPECT_EQ(d->prop("UniImage2", "center"), true);

    EXPECT_EQ(d->caption("lbvagas"), "Quantidade de vagas do contrato: 2");
    EXPECT_EQ(d->caption("lbreservas"), "Quantidade de poltronas reservadas: 0");
    for (const char* l : {"lbvagas", "lbreservas"}) EXPECT_EQ(d->prop(l, "font")["bold"], true) << l;
    struct Legenda {
        const char *name, *caption, *color;
    };
    for (const Legenda& l : {Legenda{"UniLabel1", "Minhas reservas", "#0000FF"},
                             Legenda{"UniLabel2", "Reservas de outros", "#FF0000"},
                             Legenda{"UniLabel3", "Livres", "#008000"}}) {
        SCOPED_TRACE(l.name);
        EXPECT_EQ(d->caption(l.name), l.caption);
        EXPECT_EQ(d->prop(l.name, "font")["color"], l.color);
        EXPECT_EQ(d->prop(l.name, "font")["bold"], true);
    }

    EXPECT_EQ(d->caption("fechar"), "<i class=\"fa fa-close fa-2x\"></i><br> Fechar");
    EXPECT_EQ(d->prop("fechar", "cls"), "BotaoVermelho");
    EXPECT_EQ(d->prop("fechar", "width"), 150);
    EXPECT_EQ(d->prop("fechar", "height"), 84);
    EXPECT_EQ(d->caption("salvar"), "<i class=\"fa fa-refresh\"></i><br> Atualizar");
    EXPECT_EQ(d->prop("salvar", "cls"), "BotaoVerde");
    EXPECT_EQ(d->prop("salvar", "width"), 150);
    EXPECT_EQ(d->prop("salvar", "height"), 84);
}

// The plan: 14 rows 56 px apart from x = 84 at the front; in row k, from the top, the seats
// 4k+3 (window, y 6), 4k+4 (aisle, y 62), 4k+2 (aisle, y 136) and 4k+1 (window, y 192), each
// 52 px square: scaled to a tablet's width, still 44 px at least for a finger.
TEST_F(PoltronasScreen, FiftySixSeatsWhereThePlanPutsThem) {
    auto d = session();
    abre(*d, 1);
    const int tops[4] = {6, 62, 136, 192};
    std::set<std::string> seen;
    for (int k = 0; k < 14; ++k) {
        const int seats[4] = {4 * k + 3, 4 * k + 4, 4 * k + 2, 4 * k + 1};
        for (int place = 0; place < 4; ++place) {
            const int n = seats[place];
            const std::string name = "UniBitBtn" + std::to_string(n);
            SCOPED_TRACE(name);
            ASSERT_TRUE(d->exists(name));
            const auto& c = d->control(name);
            EXPECT_EQ(c.parent, d->control("UniPanel1").id);
            EXPECT_EQ(c.props.value("left", -1), 84 + 56 * k);
            EXPECT_EQ(c.props.value("top", -1), tops[place]);
            EXPECT_EQ(c.props.value("width", 0), 52);
            EXPECT_EQ(c.props.value("height", 0), 52);
            char two[3];
            std::snprintf(two, sizeof two, "%02d", n);
            EXPECT_EQ(d->caption(name), two);
            EXPECT_EQ(c.props["font"].value("bold", false), true);
            EXPECT_EQ(c.props.value("cursor", ""), "pointer");
            EXPECT_EQ(estado(*d, n), "livre");
            EXPECT_EQ(d->byLabel("Poltrona " + std::string(two) + ", livre").name, name);
            EXPECT_EQ(contracts::numeroDaPoltrona(k, place), n);
            seen.insert(name);
        }
    }
    EXPECT_EQ(seen.size(), 56u);
    EXPECT_FALSE(d->exists("UniBitBtn57"));
    EXPECT_FALSE(d->exists("UniBitBtn0"));
    // The front row 3, 4, 2, 1 top to bottom; the last 55, 56, 54, 53.
    EXPECT_EQ(d->prop("UniBitBtn3", "top"), 6);
    EXPECT_EQ(d->prop("UniBitBtn1", "top"), 192);
    EXPECT_EQ(d->prop("UniBitBtn55", "left"), 812);
    EXPECT_EQ(d->prop("UniBitBtn53", "top"), 192);
    // Every seat shares the one handler, which reads the seat from its Tag.
    const int tag = d->get<int>([] { return contracts::Form_poltronas()->poltronas[42]->Tag(); });
    EXPECT_EQ(tag, 42);
}

TEST_F(PoltronasScreen, ThePictureIsThePackagesModel) {
    conn_->execute("update pacote set modelo_onibus = 2 where codigo = 1");
    auto d = session();
    abre(*d, 1);
    EXPECT_EQ(figuraMostrada(*d, "UniDBImage1"), figura('b'));
    d->click("fechar");

    // A search of the bus models screen left the session's list without the model.
    d->run([] {
        auto& q = session::UniMainModule().qmodeloonibus;
        q.close();
        q.setSql(std::string("select ") + session::kModeloOnibusColunas +
                 " from modelo_onibus where descricao like :pesquisa order by descricao");
        q.paramByName("pesquisa").setString("%LEITO%");
        q.open();
    });
    abre(*d, 1);
    EXPECT_EQ(figuraMostrada(*d, "UniDBImage1"), figura('b'));
    d->click("fechar");

    // A package without a model (or with one since deleted) shows no picture, not another's.
    conn_->execute("update pacote set modelo_onibus = 0 where codigo = 1");
    abre(*d, 1);
    EXPECT_EQ(figuraMostrada(*d, "UniDBImage1"), "");
    EXPECT_TRUE(d->messages().empty()) << d->lastMessage();
}

// Every field of the session's open datasets that holds bytes of a picture, as "dataset.field".
std::vector<std::string> figurasGuardadas(ui::testing::Driver& d) {
    return d.get<std::vector<std::string>>([] {
        session::TUniMainModule& m = session::UniMainModule();
        std::vector<std::string> held;
        for (db::Dataset* ds : {&m.qpacote, &m.qaux, &m.qusuarios, &m.qcliente, &m.qcontrato, &m.qforma_pacote,
                                &m.qlistapacote, &m.qcliente_contrato, &m.qmodeloonibus, &m.qclausula,
                                &m.qexcel}) {
            if (!ds->active()) continue;
            const std::size_t at = ds->recNo();
            for (std::size_t i = 0; i < ds->fieldCount(); ++i) {
                const db::Field& f = ds->field(i);
                if (f.type() != db::FieldType::Blob && f.type() != db::FieldType::Text) continue;
                for (ds->first(); !ds->eof(); ds->next())
                    if (!f.isNull() && f.asBytes().rfind(std::string("\xFF\xD8\xFF", 3), 0) == 0)
                        held.push_back(ds->name() + "." + f.name());
            }
            if (at != db::Dataset::npos) ds->moveTo(at);
        }
        return held;
    });
}

// The models' list of the packages screen, the models screen and the seat map leave no picture in
// the session once closed, and a picture is sent by an address named by its content, the same for
// every session, so that the browser keeps it.
TEST_F(PoltronasScreen, PicturesAreReadWhenDrawnAndNotKeptByTheSession) {
    auto d = session();
    d->run([] { packages::formPacote()->ShowModal(); });
    ASSERT_EQ(d->topForm(), "TformPacote");
    EXPECT_EQ(figurasGuardadas(*d), std::vector<std::string>{});
    d->run([] { packages::formPacote()->Close(); });

    d->run([] { registers::formModeloOnibus()->ShowModal(); });
    ASSERT_EQ(d->topForm(), "TformModeloOnibus");
    const std::string modelos = d->prop("UniDBImage1", "url").get<std::string>();
    EXPECT_EQ(modelos.rfind("/picture/", 0), 0u) << modelos;
    d->key("edtpesquisa", 27);

    abre(*d, 1);
    const std::string url = d->prop("UniDBImage1", "url").get<std::string>();
    EXPECT_EQ(figuraMostrada(*d, "UniDBImage1"), figura('a'));
    EXPECT_EQ(url, "/picture/" + scalar("select md5(imagem) from modelo_onibus where codigo = 1") + ".jpg");
    d->click("fechar");
    EXPECT_EQ(figurasGuardadas(*d), std::vector<std::string>{});

    // Another session draws the same picture by the same address; a new picture gets a new one.
    auto other = session(8);
    abre(*other, 1);
    EXPECT_EQ(other->prop("UniDBImage1", "url"), url);
    other->click("fechar");
    conn_->execute("update modelo_onibus set imagem = concat(imagem, 'z') where codigo = 1");
    abre(*other, 1);
    EXPECT_NE(other->prop("UniDBImage1", "url"), url);
    EXPECT_EQ(figuraMostrada(*other, "UniDBImage1"), figura('a') + "z");
}

TEST_F(PoltronasScreen, FecharAndEscapeClose) {
    auto d = session();
    abre(*d, 1);
    d->click("fechar");
    EXPECT_FALSE(d->showing("TForm_poltronas"));
    abre(*d, 1);
    d->key("UniBitBtn7", 27);
    EXPECT_FALSE(d->showing("TForm_poltronas"));
    // Each opening is a fresh map.
    ocupa(2, 9);
    abre(*d, 1);
    EXPECT_EQ(mapa(*d), "9:ocupada");
}

}  // namespace
