/*
 * Opens the seats screen for one contract without going through the contracts screen.
 * abrePoltronas() makes the contract the current row of the session's qcontrato and hands that
 * row's fields to mostrarPoltronas(). The form offers this as one button per contract.
 */
#include "tests/screens/poltronas_abertura.h"

#include <stdexcept>
#include <string>

#include "contracts/poltronas_form.h"
#include "db/dataset.h"
#include "session/main_module.h"

namespace vtest {

using session::UniMainModule;

void abrePoltronas(std::int32_t contrato) {
    auto& mm = UniMainModule();
    // The contracts screen lists the package's contracts, cancelled ones too when asked.
    db::Dataset& qcontrato = mm.qcontrato;
    {
        db::Dataset q(mm.conexao, "qaux");
        q.setSql("select pacote from contrato where codigo = :contrato");
        q.paramByName("contrato").setInteger(contrato);
        q.open();
        qcontrato.close();
        // The dataset is closed before its parameters change, so that open() runs the query with
        // the new ones. An unknown contract gives package 0.
        qcontrato.paramByName("pacote").setInteger(q.isEmpty() ? 0 : q.fieldByName("pacote").asInteger());
        qcontrato.paramByName("mostracancelado").setString("S");
        qcontrato.open();
        // Locating also moves the cursor, and the fields read below come from that row; without a
        // match they would belong to another contract or to none.
        if (!qcontrato.locateKey(contrato)) throw std::logic_error("contrato " + std::to_string(contrato) + " não listado");
    }

    // The handler itself.
    contracts::mostrarPoltronas({.contrato = qcontrato.fieldByName("codigo").asInteger(),
                                 .pacote = qcontrato.fieldByName("pacote").asInteger(),
                                 .modelo = qcontrato.fieldByName("modelo_onibus").asInteger(),
                                 .numero = qcontrato.fieldByName("numero_onibus").asInteger()});
}

TformAbrePoltronas::TformAbrePoltronas() {
    using namespace ui;
    SetCaption("Contratos");
    SetFullPage(true);
    SetBorderStyle(bsNone);
    auto& mm = UniMainModule();
    mm._usuario = usuario;
    std::vector<std::int32_t> lista = contratos;
    // An empty contratos stands for every contract in the database, by code.
    if (lista.empty()) {
        db::Dataset q(mm.conexao, "qaux");
        q.setSql("select codigo from contrato order by codigo");
        q.open();
        for (q.first(); !q.eof(); q.next()) lista.push_back(q.fieldByName("codigo").asInteger());
    }
    for (const std::int32_t c : lista) {
        // The handler copies c, since the loop variable is gone by the time of a click.
        make<TUniButton>(this, "abrir" + std::to_string(c))->align(alTop)->height(40)
            ->caption(iconCaption("fa fa-bus", " Poltronas do contrato " + std::to_string(c), false))
            ->cls("BotaoLaranja")->onClick([c] { abrePoltronas(c); });
    }
}

}  // namespace vtest
