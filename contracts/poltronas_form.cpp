#include "contracts/poltronas_form.h"

#include <algorithm>
#include <cstdio>

#include "db/errors.h"
#include "db/transaction.h"
#include "session/main_module.h"
#include "session/vagas.h"

namespace contracts {

using session::UniMainModule;

namespace {

const TColor kLivre = rgb(0, 128, 0);
const TColor kMinha = rgb(0, 0, 255);
const TColor kDeOutro = rgb(255, 0, 0);

// The dialog's title bar stands above the map: the picture, the seats, the counters and buttons.
constexpr int kBarraDeTitulo = 33;
constexpr int kFigura = 272;
constexpr int kRodape = 90;
constexpr int kMapa = kFigura + kAreaDasPoltronas + kRodape;
constexpr unsigned kChaveDuplicada = 1062;
// Above the picture, for a package with several vehicles.
constexpr int kPainelOnibus = 40;

const char* const kLimite = "Atenção! A quantidade de poltronas ultrapassa a quantidade de reservas contratada!";
const char* const kLiberar = "Atenção! Deseja cancelar a reserva da poltrona selecionada?";
const char* const kCancelado =
    "Atenção! Este contrato está cancelado: as poltronas dele foram liberadas e ele não pode reservar outras.";

// Every seat of the bus with who holds it, the contract's seats on the package's other vehicles,
// its passengers and its seats on all the package's vehicles, in one statement: the one-row
// counts come first so that an empty bus still brings them.
const char* const kLeOnibus =
    "select m.poltrona, m.contrato, usuario.nome, m.data, m.hora, cliente.nome as nomecliente, p.passageiros, "
    "p.todas, pc.codigo as passageiro, pc.nome as nomepassageiro, m.modelo_onibus, m.numero_onibus "
    "from (select count(*) as passageiros, (select count(*) from modeloonibus_contrato t join pacote x on x.codigo = "
    "t.pacote where t.contrato = :contrato and t.pacote = :pacote and ((t.modelo_onibus = coalesce(x.modelo_onibus, 0) "
    "and t.numero_onibus = coalesce(x.numero_onibus, 0)) or exists (select 1 from pacote_onibus v where v.pacote = "
    "t.pacote and v.modelo_onibus = t.modelo_onibus and v.numero_onibus = t.numero_onibus))) as todas "
    "from cliente_contrato where contrato = :contrato) p "
    "left outer join modeloonibus_contrato m on m.pacote = :pacote and ((m.modelo_onibus = :modelo "
    "and m.numero_onibus = :numero) or m.contrato = :contrato) "
    "left outer join contrato on contrato.codigo = m.contrato "
    "left outer join usuario on usuario.codigo = m.usuario "
    "left outer join cliente on cliente.codigo = contrato.cliente "
    "left outer join cliente_contrato pc on pc.codigo = m.passageiro and pc.contrato = m.contrato";

// Locks the package's row, then the contract's, until the transaction ends. Every take of the
// contract's seats waits on the contract, so the count read after it is the count the insert adds
// to. Every take on the bus waits on the package: sessions waiting on the key of a seat being freed
// would otherwise all wake when it goes and deadlock among themselves inserting it. The package
// comes first, as in the package's delete.
// It also names the contract's first passenger (in the list's order) without a seat, read under
// those locks.
const char* const kTrava =
    "select contrato.status, (select min(c.codigo) from cliente_contrato c where c.contrato = contrato.codigo and "
    "not exists (select 1 from modeloonibus_contrato s where s.passageiro = c.codigo)) as livre "
    "from pacote left outer join contrato on contrato.codigo = :contrato "
    "where pacote.codigo = :pacote for update";

const char* const kGrava =
    "insert into modeloonibus_contrato (  contrato, poltrona, modelo_onibus,  pacote, numero_onibus, data, usuario, "
    "hora, passageiro)values( :contrato, :poltrona, :modelo_onibus,  :pacote, :numero_onibus, :data, :usuario, :hora, "
    ":passageiro)";

// The passengers of the contract, in the list's order.
const char* const kPassageiros = "select codigo, nome from cliente_contrato where contrato = :contrato order by codigo";

// Whose each of the contract's seats in the package is, on whichever vehicle.
const char* const kDonos =
    "select poltrona, modelo_onibus, numero_onibus, passageiro from modeloonibus_contrato where contrato = :contrato "
    "and pacote = :pacote";

const char* const kAutomatico = "o primeiro sem poltrona";

// Only this contract's own seat goes.
const char* const kApaga =
    "delete from modeloonibus_contrato  where pacote = :pacote and modelo_onibus = :modelo and numero_onibus = :numero "
    "and poltrona = :poltrona and contrato = :contrato";

// The session's statement of the bus models, for when a search of the models screen left out
// the package's model.
const std::string kModelos =
    std::string("select ") + session::kModeloOnibusColunas + "\nfrom modelo_onibus\nwhere codigo <> 0\norder by descricao";

// Thrown inside the take's transaction when it keeps nothing: it rolls back.
struct NadaAGravar {};

void preparar(db::Dataset& q, const char* sql) {
    q.close();
    if (q.sql() != sql) q.setSql(sql);
}

std::string doisDigitos(int n) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02d", n);
    return buf;
}

// Whether `passageiro` is one of the contract's passengers, as the last reading of them says.
template <class Form>
bool pertenceA(const Form& f, std::int32_t passageiro) {
    for (const auto& p : f.passageirosDoContrato())
        if (p.codigo == passageiro) return true;
    return false;
}

std::string mensagemOps(int poltrona, const TForm_poltronas::Ocupante& o) {
    return "Ops!\r\rA poltrona selecionada: " + std::to_string(poltrona) + "\r\rjá foi reservada no dia " + o.data +
           " às " + o.hora + "\r por " + o.nome + "\r para " + o.nomecliente + " =/.";
}

}  // namespace

int numeroDaPoltrona(int fila, int lugar) {
    static constexpr int kNoLugar[4] = {3, 4, 2, 1};
    return 4 * fila + kNoLugar[lugar & 3];
}

int esquerdaDaPoltrona(int poltrona) { return 84 + 56 * ((poltrona - 1) / 4); }

int topoDaPoltrona(int poltrona) {
    // Seats 4k+1 .. 4k+4: bottom window, bottom aisle, top window, top aisle.
    static constexpr int kTopo[4] = {192, 136, 6, 62};
    return kTopo[(poltrona - 1) % 4];
}

TForm_poltronas* Form_poltronas() { return instance<TForm_poltronas>(); }

void mostrarPoltronas(const OnibusDoContrato& onibus) {
    TForm_poltronas* f = Form_poltronas();
    f->contrato = onibus.contrato;
    f->pacote = onibus.pacote;
    f->modelo = onibus.modelo;
    f->numero = onibus.numero;
    f->ShowModal();
}

TForm_poltronas::TForm_poltronas()
    : qinsere(UniMainModule().conexao, "qinsere"),
      qauxapaga(UniMainModule().conexao, "qauxapaga"),
      qverificareserva(UniMainModule().conexao, "qverificareserva") {
    qverificareserva.setReadOnly(true);
    SetCaption("Definição da(s) poltrona(s) no ônibus");
    SetClientSize(928, kMapa + kBarraDeTitulo);
    SetPosition(poScreenCenter);
    SetKeyPreview(true);

    painelOnibus = make<TUniContainerPanel>(this, "painelOnibus")->align(alTop)->height(kPainelOnibus)->visible(false);
    lbonibus = make<TUniLabel>(painelOnibus, "lbonibus")->bounds(12, 10, 60, 18)->bold()->caption("Ônibus");
    onibus = make<TUniComboBox>(painelOnibus, "onibus")->bounds(76, 5, 420, 28)->label("Ônibus")
                 ->hint("O ônibus do pacote que o mapa mostra");
    onibus->OnChange = [this] { onibusChange(); };

    DataSource1.DataSet = &UniMainModule().qmodeloonibus;
    UniDBImage1 = make<TUniDBImage>(this, "UniDBImage1")->align(alTop)->height(kFigura)->label("Ônibus");

    UniPanel1 = make<TUniPanel>(this, "UniPanel1")->align(alTop)->height(kAreaDasPoltronas)->color(rgb(0, 128, 64));
    UniImage1 = make<TUniImage>(UniPanel1, "UniImage1")->align(alLeft)->width(72)->url("/files/frente onibus.jpg")
                    ->label("Frente do ônibus");
    UniImage1->SetCenter(true);
    UniImage2 = make<TUniImage>(UniPanel1, "UniImage2")->align(alRight)->width(41)
                    ->url("/files/traseira onibus.jpg")->label("Traseira do ônibus");
    UniImage2->SetCenter(true);
    // In seat order, which is also the order the keyboard goes through them. Large enough for a
    // finger on a tablet, where the map is scaled down to its width (44 px at least there).
    for (int n = 1; n <= kPoltronas; ++n) {
        TUniBitBtn* b = make<TUniBitBtn>(UniPanel1, "UniBitBtn" + std::to_string(n))
                            ->bounds(esquerdaDaPoltrona(n), topoDaPoltrona(n), kLadoDaPoltrona, kLadoDaPoltrona)
                            ->caption(doisDigitos(n))->fontSize(15)
                            ->bold()->fontColor(kLivre)->cursor("pointer")->tag(n)
                            ->label("Poltrona " + doisDigitos(n) + ", livre");
        b->OnClick = [this, b] { UniBitBtn3Click(b); };
        poltronas[n] = b;
    }

    UniPanel2 = make<TUniPanel>(this, "UniPanel2")->align(alClient);
    lbvagas = make<TUniLabel>(UniPanel2, "lbvagas")->bounds(12, 8, 380, 18)->bold()
                  ->caption("Quantidade de vagas do contrato:");
    lbreservas = make<TUniLabel>(UniPanel2, "lbreservas")->bounds(12, 32, 380, 18)->bold()
                     ->caption("Quantidade de poltronas reservadas: ");
    UniLabel1 = make<TUniLabel>(UniPanel2, "UniLabel1")->bounds(12, 62, 130, 18)->bold()->fontColor(kMinha)
                    ->caption("Minhas reservas");
    UniLabel2 = make<TUniLabel>(UniPanel2, "UniLabel2")->bounds(150, 62, 150, 18)->bold()->fontColor(kDeOutro)
                    ->caption("Reservas de outros");
    UniLabel3 = make<TUniLabel>(UniPanel2, "UniLabel3")->bounds(310, 62, 80, 18)->bold()->fontColor(kLivre)
                    ->caption("Livres");
    // Wide enough for "o primeiro sem poltrona" and a name, at a tablet's scale too.
    lbpassageiro = make<TUniLabel>(UniPanel2, "lbpassageiro")->bounds(400, 8, 216, 18)->bold()->caption("Passageiro:");
    passageiro = make<TUniComboBox>(UniPanel2, "passageiro")->bounds(400, 28, 216, 28)->label("Passageiro:")
                     ->hint("A quem vai a próxima poltrona clicada: uma livre é ocupada para ele, uma das suas "
                            "passa para ele");
    salvar = make<TUniButton>(UniPanel2, "salvar")->bounds(928 - 3 - 150 - 3 - 150, 3, 150, 84)
                 ->caption(iconCaption("fa fa-refresh", " Atualizar"))->cls("BotaoVerde")
                 ->onClick([this] { salvarClick(); });
    fechar = make<TUniButton>(UniPanel2, "fechar")->bounds(928 - 3 - 150, 3, 150, 84)
                 ->caption(iconCaption("fa fa-close fa-2x", " Fechar"))->cls("BotaoVermelho")
                 ->onClick([this] { fecharClick(); });

    OnShow = [this] { UniFormShow(); };
    OnClose = [this] { UniFormClose(); };
    OnKeyDown = [this](int& Key) { UniFormKeyDown(Key); };
}

// The models' list is read again at every opening; kept, it would only weigh on the session.
void TForm_poltronas::UniFormClose() {
    db::Dataset& q = UniMainModule().qmodeloonibus;
    if (q.state() == db::DatasetState::Browse) q.close();
}

void TForm_poltronas::UniFormShow() {
    _selecionado = 0;
    db::Dataset& q = UniMainModule().qmodeloonibus;
    // Read again (only digests, no pictures): a picture changed since shows as it is now.
    if (!q.active()) q.open();
    else if (q.state() == db::DatasetState::Browse) q.refresh();
    veiculos = session::onibusDoPacote(*UniMainModule().conexao, pacote);
    if (veiculos.size() > 1) {
        std::vector<std::string> itens;
        for (std::size_t i = 0; i < veiculos.size(); ++i) itens.push_back(session::rotuloOnibus(veiculos[i], i + 1));
        onibus->SetItems(std::move(itens));
        // The bus where the contract's first seat is, else the one asked for.
        int i = -1;
        {
            db::Dataset q(UniMainModule().conexao, "qaux");
            q.setSql("select modelo_onibus, numero_onibus from modeloonibus_contrato where contrato = :contrato and "
                     "pacote = :pacote order by poltrona");
            q.paramByName("contrato").setInteger(contrato);
            q.paramByName("pacote").setInteger(pacote);
            q.open();
            for (q.first(); !q.eof() && i < 0; q.next())
                i = session::indiceOnibus(veiculos, q.fieldByName("modelo_onibus").asInteger(),
                                          q.fieldByName("numero_onibus").asInteger());
        }
        if (i < 0) i = session::indiceOnibus(veiculos, modelo, numero);
        if (i < 0) i = 0;
        onibus->SetItemIndex(i);
        modelo = veiculos[static_cast<std::size_t>(i)].modelo;
        numero = veiculos[static_cast<std::size_t>(i)].numero;
        painelOnibus->SetVisible(true);
        SetClientSize(928, kMapa + kPainelOnibus + kBarraDeTitulo);
    }
    mostraModelo();
    lePassageiros();
    verificareservas();
    lbvagas->SetCaption("Quantidade de vagas do contrato: " + std::to_string(passageiros));
}

void TForm_poltronas::onibusChange() {
    const int i = onibus->ItemIndex();
    if (i < 0 || i >= static_cast<int>(veiculos.size())) return;
    modelo = veiculos[static_cast<std::size_t>(i)].modelo;
    numero = veiculos[static_cast<std::size_t>(i)].numero;
    mostraModelo();
    verificareservas();
}

void TForm_poltronas::mostraModelo() {
    db::Dataset& q = UniMainModule().qmodeloonibus;
    bool achou = q.locate("codigo", db::Datum::integer(modelo), true);
    if (!achou) {
        q.close();
        q.setSql(kModelos);
        q.open();
        achou = q.locate("codigo", db::Datum::integer(modelo), true);
    }
    // Without its model the map shows no picture rather than another model's.
    if (achou) {
        const std::int32_t m = modelo;
        UniDBImage1->SetPictureLoader([m] { return UniMainModule().imagemModelo(m); });
        UniDBImage1->dataSource(&DataSource1)->dataField("imagem_md5");
    } else {
        UniDBImage1->dataSource(nullptr);
    }
}

void TForm_poltronas::UniFormKeyDown(int& Key) {
    if (Key == 27) fecharClick();
}

void TForm_poltronas::UniBitBtn3Click(TUniBitBtn* Sender) {
    const int poltrona = Sender->Tag();
    const std::int32_t para = escolhido();
    const auto minha = [this](const Ocupante* o) { return o && contrato != 0 && o->contrato == contrato; };
    // One of this contract's seats goes to the chosen passenger, or is freed after the question
    // (asked with nothing held in the database).
    const auto daMinha = [&] {
        if (para != 0) entregaPoltrona(poltrona, para);
        else if (MessageDlg(kLiberar, mtConfirmation, mbYesNo) == mrYes) liberaPoltrona(poltrona);
    };
    // The map decides from what it shows; the delete checks the seat is still this contract's.
    if (minha(veriffireserva(poltrona))) return daMinha();
    switch (gravareserva(poltrona, para)) {
    case Gravacao::Gravada: passageiro->SetItemIndex(0); return;
    case Gravacao::Cancelado: ShowMessage(kCancelado); return;
    case Gravacao::Limite: ShowMessage(kLimite); return;
    case Gravacao::Ocupada: break;
    }
    const Ocupante* o = veriffireserva(poltrona);
    if (!o) return;
    if (!minha(o)) {
        ShowMessage(mensagemOps(poltrona, *o));
        return;
    }
    // The map was behind: the seat was this contract's already.
    daMinha();
}

void TForm_poltronas::salvarClick() { verificareservas(); }

void TForm_poltronas::fecharClick() { Close(); }

void TForm_poltronas::verificareservas() { mostra(leOnibus()); }

void TForm_poltronas::buscaminhaspoltronas() {
    int qtde = 0;
    if (contrato != 0)
        for (const auto& o : ultima_.poltronas)
            if (o && o->contrato == contrato) ++qtde;
    _selecionado = qtde;
    if (veiculos.size() > 1)
        lbreservas->SetCaption("Quantidade de poltronas reservadas: " + std::to_string(std::max(qtde, ultima_.todas)) +
                               " (" + std::to_string(qtde) + " neste ônibus)");
    else
        lbreservas->SetCaption("Quantidade de poltronas reservadas: " + std::to_string(qtde));
}

const TForm_poltronas::Ocupante* TForm_poltronas::veriffireserva(int poltrona) const {
    if (poltrona < 1 || poltrona > kPoltronas || !ultima_.poltronas[poltrona]) return nullptr;
    return &*ultima_.poltronas[poltrona];
}

TForm_poltronas::Gravacao TForm_poltronas::gravareserva(int poltrona, std::int32_t para) {
    auto& mm = UniMainModule();
    Gravacao resultado = Gravacao::Gravada;
    Leitura leitura;
    try {
        db::transact(*mm.conexao, [&] {
            resultado = Gravacao::Gravada;
            db::Dataset trava(mm.conexao, "qaux");
            trava.setSql(kTrava);
            trava.paramByName("pacote").setInteger(pacote);
            trava.paramByName("contrato").setInteger(contrato);
            trava.open();
            // The contract's row written too: its status and its passengers decide this take.
            session::travaContrato(*mm.conexao, contrato);
            // A seat on another vehicle than the package's own: the package's row too, which the
            // package's save writes before it lets a vehicle go, so the two conflict on any node.
            if (veiculos.size() > 1 && (modelo != veiculos.front().modelo || numero != veiculos.front().numero))
                session::travaPacote(*mm.conexao, pacote);
            if (!trava.isEmpty() && trava.fieldByName("status").asString() == "C") {
                resultado = Gravacao::Cancelado;
                throw NadaAGravar{};
            }
            std::optional<std::int32_t> dono;
            if (!trava.isEmpty() && !trava.fieldByName("livre").isNull()) dono = trava.fieldByName("livre").asInteger();
            if (para != 0 && pertenceA(*this, para)) {
                // The chosen passenger moves: their seat on any bus of the package is freed, any other
                // link let go.
                db::Dataset q(mm.conexao, "qaux");
                q.setSql("delete from modeloonibus_contrato where passageiro = :passageiro and contrato = :contrato "
                         "and pacote = :pacote");
                q.paramByName("passageiro").setInteger(para);
                q.paramByName("contrato").setInteger(contrato);
                q.paramByName("pacote").setInteger(pacote);
                q.execute();
                q.setSql("update modeloonibus_contrato set passageiro = null where passageiro = :passageiro");
                q.paramByName("passageiro").setInteger(para);
                q.execute();
                dono = para;
            }

            preparar(qinsere, kGrava);
            qinsere.paramByName("contrato").setInteger(contrato);
            qinsere.paramByName("poltrona").setInteger(poltrona);
            qinsere.paramByName("modelo_onibus").setInteger(modelo);
            qinsere.paramByName("pacote").setInteger(pacote);
            qinsere.paramByName("numero_onibus").setInteger(numero);
            const db::DateTime agora = db::DateTime::now();
            qinsere.paramByName("data").setDate(agora.date());
            qinsere.paramByName("usuario").setInteger(mm._usuario);
            qinsere.paramByName("hora").setTime(db::DateTime{agora.microsOfDay()});
            if (dono) qinsere.paramByName("passageiro").setInteger(*dono);
            else qinsere.paramByName("passageiro").setNull();
            try {
                qinsere.execute();
            } catch (const db::Error& e) {
                // The unique key of the seat: another session (or this contract) holds it.
                if (e.code() != kChaveDuplicada) throw;
                resultado = Gravacao::Ocupada;
            }

            leitura = leOnibus();
            if (resultado == Gravacao::Ocupada) throw NadaAGravar{};
            int minhas = 0;
            for (const auto& o : leitura.poltronas)
                if (o && o->contrato == contrato) ++minhas;
            // Across every bus of the package.
            if (std::max(minhas, leitura.todas) > leitura.passageiros.value_or(0)) {
                resultado = Gravacao::Limite;
                leitura.poltronas[poltrona].reset();
                throw NadaAGravar{};
            }
        });
    } catch (const NadaAGravar&) {
        // Rolled back: nothing was taken (and a rollback, unlike a commit, waits for no disk).
    }
    if (resultado != Gravacao::Cancelado) mostra(leitura);
    return resultado;
}

void TForm_poltronas::noOnibus(db::Dataset& q) const {
    q.paramByName("contrato").setInteger(contrato);
    q.paramByName("pacote").setInteger(pacote);
    q.paramByName("modelo").setInteger(modelo);
    q.paramByName("numero").setInteger(numero);
}

TForm_poltronas::Leitura TForm_poltronas::leOnibus() {
    db::Dataset& q = qverificareserva;
    preparar(q, kLeOnibus);
    noOnibus(q);
    q.open();
    Leitura l;
    const db::Field& fPoltrona = q.fieldByName("poltrona");
    const db::Field& fContrato = q.fieldByName("contrato");
    const db::Field& fNome = q.fieldByName("nome");
    const db::Field& fData = q.fieldByName("data");
    const db::Field& fHora = q.fieldByName("hora");
    const db::Field& fCliente = q.fieldByName("nomecliente");
    const db::Field& fPassageiros = q.fieldByName("passageiros");
    for (q.first(); !q.eof(); q.next()) {
        l.passageiros = static_cast<std::int32_t>(fPassageiros.asInt64());
        l.todas = static_cast<std::int32_t>(q.fieldByName("todas").asInt64());
        if (fPoltrona.isNull()) continue;
        const std::int64_t p = fPoltrona.asInt64();
        if (p < 1 || p > kPoltronas) continue;
        if (q.fieldByName("modelo_onibus").asInteger() != modelo || q.fieldByName("numero_onibus").asInteger() != numero) {
            // The contract's seat on another bus: named in the passengers' list only.
            const int i = session::indiceOnibus(veiculos, q.fieldByName("modelo_onibus").asInteger(),
                                                q.fieldByName("numero_onibus").asInteger());
            if (i >= 0 && !q.fieldByName("passageiro").isNull())
                l.outras.emplace_back(q.fieldByName("passageiro").asInteger(),
                                      "ônibus " + std::to_string(i + 1) + ", poltrona " + doisDigitos(static_cast<int>(p)));
            continue;
        }
        Ocupante o;
        o.contrato = fContrato.asInteger();
        o.nome = fNome.asString();
        o.data = fData.isNull() ? std::string() : fData.asDate().text();
        o.hora = fHora.isNull() ? std::string() : db::formatDateTime(fHora.asDateTime(), "hh:nn");
        o.nomecliente = fCliente.asString();
        if (!q.fieldByName("passageiro").isNull()) {
            o.passageiro = q.fieldByName("passageiro").asInteger();
            o.nomepassageiro = q.fieldByName("nomepassageiro").asString();
        }
        l.poltronas[static_cast<std::size_t>(p)] = std::move(o);
    }
    q.close();
    return l;
}

void TForm_poltronas::mostra(const Leitura& leitura) {
    ultima_ = leitura;
    if (leitura.passageiros && *leitura.passageiros != passageiros) {
        passageiros = *leitura.passageiros;
        lbvagas->SetCaption("Quantidade de vagas do contrato: " + std::to_string(passageiros));
    }
    for (int n = 1; n <= kPoltronas; ++n) pinta(n);
    buscaminhaspoltronas();
    // The choice lists each passenger with the seat they have now; the choice itself stays.
    std::vector<std::string> itens{kAutomatico};
    for (const Passageiro& p : passageiros_) {
        std::string item = p.nome;
        for (int n = 1; n <= kPoltronas; ++n) {
            const auto& o = ultima_.poltronas[n];
            if (o && o->contrato == contrato && o->passageiro == p.codigo)
                item += (veiculos.size() > 1 ? " — neste ônibus, poltrona " : " — poltrona ") + doisDigitos(n);
        }
        for (const auto& [quem, onde] : ultima_.outras)
            if (quem == p.codigo) item += " — " + onde;
        if (item == p.nome) item += " — sem poltrona";
        itens.push_back(std::move(item));
    }
    const int antes = passageiro->ItemIndex();
    if (itens != passageiro->Items()) passageiro->SetItems(std::move(itens));
    passageiro->SetItemIndex(antes >= 0 && antes < static_cast<int>(passageiro->Items().size()) ? antes : 0);
}

void TForm_poltronas::lePassageiros() {
    passageiros_.clear();
    db::Dataset q(UniMainModule().conexao, "qaux");
    q.setSql(kPassageiros);
    q.paramByName("contrato").setInteger(contrato);
    q.open();
    for (q.first(); !q.eof(); q.next())
        passageiros_.push_back({q.fieldByName("codigo").asInteger(), q.fieldByName("nome").asString()});
}

std::int32_t TForm_poltronas::escolhido() const {
    const int i = passageiro->ItemIndex();
    if (i <= 0 || i > static_cast<int>(passageiros_.size())) return 0;
    return passageiros_[static_cast<std::size_t>(i - 1)].codigo;
}

void TForm_poltronas::entregaPoltrona(int poltrona, std::int32_t para) {
    auto& mm = UniMainModule();
    struct Assento {
        std::int32_t modelo = 0, numero = 0;
        int poltrona = 0;
    };
    db::transact(*mm.conexao, [&] {
        db::Dataset trava(mm.conexao, "qaux");
        trava.setSql(kTrava);
        trava.paramByName("pacote").setInteger(pacote);
        trava.paramByName("contrato").setInteger(contrato);
        trava.open();
        session::travaContrato(*mm.conexao, contrato);
        if (!pertenceA(*this, para)) return;
        std::optional<std::int32_t> anterior;  // who had the clicked seat
        std::optional<Assento> antiga;         // the chosen passenger's seat, on any bus of the package
        bool minha = false;
        {
            db::Dataset q(mm.conexao, "qaux");
            q.setSql(kDonos);
            q.paramByName("contrato").setInteger(contrato);
            q.paramByName("pacote").setInteger(pacote);
            q.open();
            for (q.first(); !q.eof(); q.next()) {
                const Assento a{q.fieldByName("modelo_onibus").asInteger(), q.fieldByName("numero_onibus").asInteger(),
                                q.fieldByName("poltrona").asInteger()};
                const db::Field& dono = q.fieldByName("passageiro");
                if (a.modelo == modelo && a.numero == numero && a.poltrona == poltrona) {
                    minha = true;
                    if (!dono.isNull()) anterior = dono.asInteger();
                }
                if (!dono.isNull() && dono.asInteger() == para) antiga = a;
            }
        }
        if (!minha || anterior == para) return;
        const auto liga = [&](const Assento& a, std::optional<std::int32_t> quem) {
            db::Dataset q(mm.conexao, "qaux");
            q.setSql("update modeloonibus_contrato set passageiro = :passageiro where contrato = :contrato and "
                     "pacote = :pacote and modelo_onibus = :modelo and numero_onibus = :numero and poltrona = :poltrona");
            if (quem) q.paramByName("passageiro").setInteger(*quem);
            else q.paramByName("passageiro").setNull();
            q.paramByName("contrato").setInteger(contrato);
            q.paramByName("pacote").setInteger(pacote);
            q.paramByName("modelo").setInteger(a.modelo);
            q.paramByName("numero").setInteger(a.numero);
            q.paramByName("poltrona").setInteger(a.poltrona);
            q.execute();
        };
        // In an order the one-seat-a-passenger key accepts at every step: the two seats swap.
        const Assento clicada{modelo, numero, poltrona};
        liga(clicada, std::nullopt);
        if (antiga) liga(*antiga, anterior);
        else {
            db::Dataset q(mm.conexao, "qaux");
            q.setSql("update modeloonibus_contrato set passageiro = null where passageiro = :passageiro");
            q.paramByName("passageiro").setInteger(para);
            q.execute();
        }
        liga(clicada, para);
    });
    passageiro->SetItemIndex(0);
    verificareservas();
}

void TForm_poltronas::pinta(int poltrona) {
    const auto& o = ultima_.poltronas[poltrona];
    const bool minha = o && contrato != 0 && o->contrato == contrato;
    TUniBitBtn* b = poltronas[poltrona];
    b->SetFontColor(!o ? kLivre : minha ? kMinha : kDeOutro);
    b->SetAccessibleName("Poltrona " + doisDigitos(poltrona) + (!o ? ", livre" : minha ? ", sua" : ", ocupada"));
    // Who sits in each of the contract's seats shows when the pointer rests on it.
    b->SetHint(minha ? o->nomepassageiro : std::string());
}

void TForm_poltronas::liberaPoltrona(int poltrona) {
    db::Dataset& q = qauxapaga;
    preparar(q, kApaga);
    noOnibus(q);
    q.paramByName("poltrona").setInteger(poltrona);
    const bool liberada = q.execute() > 0;
    verificareservas();
    // The map was behind: the seat had left this contract, maybe for another one.
    const Ocupante* o = veriffireserva(poltrona);
    if (!liberada && o && o->contrato != contrato) ShowMessage(mensagemOps(poltrona, *o));
}

}  // namespace contracts
