// The two documents as the viewer writes them: a 3-page contract and a 500-passenger package
// report. Prints the median and p95 time of each, the time of a thread's first document (its
// font map is made then), the file sizes, and the resident memory before and after 1,000
// documents. Usage: bench_reports_documentos [documents]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "bench/support/measure.h"
#include "reports/documento_contrato.h"
#include "reports/relatorio_pacote.h"
#include "tests/reports/amostras.h"

namespace fs = std::filesystem;

// The page count pdfinfo reads; 0 when it cannot tell.
int paginas(const fs::path& pdf) {
    FILE* p = popen(("pdfinfo '" + pdf.string() + "' 2>/dev/null").c_str(), "r");
    if (!p) return 0;
    char line[256];
    int n = 0;
    while (std::fgets(line, sizeof line, p))
        if (std::sscanf(line, "Pages: %d", &n) == 1) break;
    pclose(p);
    return n;
}

int main(int argc, char** argv) {
    const int documentos = argc > 1 ? std::atoi(argv[1]) : 1000;
    const fs::path pasta = fs::temp_directory_path() / "vialuna_bench_documentos";
    fs::create_directories(pasta);
    const fs::path contratoPdf = pasta / "contrato.pdf", pacotePdf = pasta / "pacote.pdf";

    const auto logo = reports::pdf::Picture::load(VIALUNA_BENCH_FILES_DIR "/logo.jpg");
    const config::Agency agencia = vtest::agenciaExemplo();
    reports::DocumentoContrato contrato = vtest::contratoExemplo();
    // Three pages: twelve passengers and the four package paragraphs filled.
    for (int i = 3; i <= 12; ++i) contrato.qclientecontrato.push_back({"PASSAGEIRO " + std::to_string(i), "RG", "CPF", "", "M"});
    contrato.qcontrato.clausula1 = vtest::textoLongo("um", 900);
    contrato.qcontrato.clausula2 = vtest::textoLongo("dois", 900);
    contrato.qcontrato.clausula3 = vtest::textoLongo("tres", 900);
    contrato.qcontrato.clausula4 = vtest::textoLongo("quatro", 900);
    const reports::DocumentoPacote pacote = vtest::pacoteExemplo(500);
    const reports::pdf::Info infoContrato{"CONTRATO VIALUNA", "Contrato gerado pelo sistema KAMBRIX"};
    const reports::pdf::Info infoPacote{"RELATORIO DE PACOTE VIALUNA", "Relatorio gerado pelo sistema KAMBRIX"};
    const auto geraContrato = [&] { reports::gerarContrato(contrato, agencia, logo, contratoPdf, infoContrato); };
    const auto geraPacote = [&] { reports::gerarRelatorioPacote(pacote, pacotePdf, infoPacote); };

    // A session's first document on its own thread.
    bench::Stats primeiro;
    for (int i = 0; i < 5; ++i) {
        std::thread([&] {
            const auto t = bench::Clock::now();
            geraContrato();
            primeiro.add(t);
        }).join();
    }

    const long antes = bench::procStatusKiB("VmRSS");
    bench::Stats tContrato, tPacote;
    for (int i = 0; i < documentos; ++i) {
        auto t = bench::Clock::now();
        geraContrato();
        tContrato.add(t);
        if (i % 2 == 0) {
            t = bench::Clock::now();
            geraPacote();
            tPacote.add(t);
        }
        if (i == 49 || i == documentos / 2 - 1)
            std::printf("resident memory after %4d contracts and %4zu reports: %6ld KiB\n", i + 1, tPacote.ms.size(),
                        bench::procStatusKiB("VmRSS"));
    }
    const long depois = bench::procStatusKiB("VmRSS");

    std::printf("contract, first on a new thread (font map made)   p50 %8.2f ms\n", primeiro.pct(0.5));
    tContrato.print("contract, 3 pages");
    tPacote.print("package report, 500 passengers");
    std::printf("contract:       %s, %ju bytes\n",
                reports::pdf::Picture::load(VIALUNA_BENCH_FILES_DIR "/logo.jpg") ? "with the logo" : "no logo",
                static_cast<std::uintmax_t>(fs::file_size(contratoPdf)));
    std::printf("package report: %ju bytes\n", static_cast<std::uintmax_t>(fs::file_size(pacotePdf)));
    std::printf("resident memory before: %ld KiB; after %d contracts and %zu reports: %ld KiB (peak %ld KiB)\n", antes,
                documentos, tPacote.ms.size(), depois, bench::procStatusKiB("VmHWM"));
    // Sessions come and go, each on its own thread with its own font map.
    for (int round = 1; round <= 2; ++round) {
        for (int i = 0; i < 400; ++i) std::thread(geraContrato).join();
        std::printf("resident memory after %d more contracts, each on a thread of its own: %ld KiB\n", 400 * round,
                    bench::procStatusKiB("VmRSS"));
    }
    std::printf("pages: contract %d, package report %d\n", paginas(contratoPdf), paginas(pacotePdf));
    fs::remove_all(pasta);
}
