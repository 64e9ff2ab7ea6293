/*
 * Builds the fixed inputs that the report tests print: an agency, a contract, a package and a
 * filler text of numbered words. Each function returns a new object, so a test can change its own
 * copy without touching another test's. The contract tests compare the printed PDF with literal
 * texts that repeat these values, so a value changed here has to be changed there too.
 */
#include "tests/reports/amostras.h"

#include "reports/textos.h"

namespace vtest {

config::Agency agenciaExemplo() {
    config::Agency a;
    a.legalName = "VIALUNA VIAGENS E TURISMO LTDA";
    a.signatureName = "Vialuna Viagens e Turismo Ltda";
    a.shortName = "VIALUNA";
    a.cnpj = "00.000.000/0001-00";
    a.address = "Rua Exemplo, 100, Centro, São Paulo/SP, CEP 01000-000";
    a.representative = "REPRESENTANTE DA AGÊNCIA";
    a.representativeQualification = "brasileiro(a), casado(a), empresário(a)";
    a.representativeRg = "00.000.000-0 SSP/SP";
    a.representativeCpf = "000.000.000-00";
    a.representativeAddress = "Rua Exemplo, 100, Centro, São Paulo/SP, CEP 01000-000";
    a.city = "São Paulo";
    a.state = "SP";
    a.witness1Name = "Primeira Testemunha";
    a.witness1Id = "RG: 00.000.000-0 SSP/SP";
    a.witness2Name = "Segunda Testemunha";
    a.witness2Id = "RG: 00.000.000-0 SSP/SP";
    return a;
}

reports::DocumentoContrato contratoExemplo() {
    reports::DocumentoContrato d;
    reports::DadosContrato& c = d.qcontrato;
    c.pacote = "EXCURSÃO SERRA GAÚCHA 2020";
    c.descricao = "transporte em ônibus leito, hospedagem e café da manhã";
    c.detalhes = "saída em 10/04/2020 às 22h da Praça Central, retorno em 13/04/2020";
    c.minimo_pessoas = "30";
    c.nome = "MARIA DA SILVA";
    c.endereco = "Rua das Flores";
    c.numero = "123";
    c.bairro = "Jardim América";
    c.cidade = "Campinas";
    c.uf = "SP";
    c.cep = "13000-000";
    c.telefone = "(19) 3333-4444";
    c.celular = "(19) 99999-8888";
    c.email = "maria@example.com";
    c.estadocivil = "casada";
    c.profissao = "professora";
    c.sexo = "F";
    // Empty, so the contract prints "data de nascimento: , portador(a)", which the expected
    // opening paragraph contains.
    c.nascimento = "";
    c.rg = "12.345.678-9";
    c.cpf = "123.456.789-09";
    c.complemento = "apto 12";
    c.nacionalidade = "brasileira";
    c.ssp = "SP";
    c.login = "VENDEDOR";
    c.descforma = "À VISTA NO PIX";
    c.correcao = "2";
    c.juros = "1";
    c.data = db::Date::make(2020, 3, 5);
    c.mes = "Março";
    c.clausula1 = "Parágrafo do pacote número um.";
    c.clausula2 = "Parágrafo do pacote número dois.";
    c.clausula3 = "Parágrafo do pacote número três.";
    c.clausula4 = "Parágrafo do pacote número quatro.";
    d.qpoltronacontrato = {"7", "8", "15"};
    d.qclientecontrato = {{"MARIA DA SILVA", "12.345.678-9", "123.456.789-09", "", "M"},
                          {"JOÃO DA SILVA", "98.765.432-1", "987.654.321-00", "02/03/2010", "PP"}};
    d.contrato = "123";
    // 150000 with two decimals is 1500.00, printed as "R$ 1.500,00 (UM MIL, QUINHENTOS REAIS)".
    d.valorpago = reports::textoValorPago(db::Decimal{150000, 2});
    // One day after the contract's date, so a test can tell the printing day in the title from the
    // day above the signatures.
    d.hoje = *db::Date::make(2020, 3, 6);
    return d;
}

reports::DocumentoPacote pacoteExemplo(int passageiros) {
    reports::DocumentoPacote d;
    d.temPacote = true;
    d.codigo = "42";
    d.data = "15/01/2020";
    d.pacote = "EXCURSÃO SERRA GAÚCHA 2020";
    d.vagas = "46";
    d.minimo_pessoas = "30";
    d.valor = "R$ 1.234,56";
    for (int i = 1; i <= passageiros; ++i) {
        char nome[64];
        std::snprintf(nome, sizeof nome, "PASSAGEIRO %04d", i);
        // Every third passenger (3, 6, 9...) has no birth date, so a list of three or more holds
        // both kinds of row.
        d.passageiros.push_back({nome, "RG" + std::to_string(i), "CPF" + std::to_string(i),
                                 i % 3 == 0 ? "" : "01/02/1990"});
    }
    return d;
}

std::string textoLongo(const std::string& marca, std::size_t chars) {
    std::string out;
    // Stops at the first word that reaches `chars`, so the text is never shorter and no word is
    // cut: "w" with 10 gives "w1abc w2abc", 11 characters. Zero gives an empty text.
    for (int i = 1; out.size() < chars; ++i) {
        if (!out.empty()) out += ' ';
        // The letters after the number keep "w1abc" from being found inside "w10abc".
        out += marca + std::to_string(i) + (i % 7 == 0 ? "fim." : "abc");
    }
    return out;
}

}  // namespace vtest
