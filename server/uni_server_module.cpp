#include "server/uni_server_module.h"

#include "server/bootstrap_css.h"

namespace {

// The program's own rules, sent before Bootstrap; the button colours carry !important so that
// they win over Bootstrap's rules of equal weight.
constexpr const char* kOwnCss =
    ".x-form-text{border-radius: 5px; border-style: solid; border-color: #F8C89D !important; border-width: 1px;}\n"
    ".header-custom{border-radius: 0 0 5px 5px;}\n"
    ".BotaoCinza{background: #6c757d !important; color: #ffffff !important; border-color: #6c757d;}\n"
    ".BotaoVermelho{background: #d9534f !important; color:#fff !important; border-color: #d9534f;}\n"
    ".BotaoVerde{background: #5cb85c !important; color:#fff !important; border-color: #5cb85c;}\n"
    ".BotaoAzul{background: #17a2b8 !important; color: #fff !important; border-color: #17a2b8;}\n"
    ".BotaoAzulEscuro{background:#337ab7 !important; color:#fff !important; border-color:#337ab7;}\n"
    ".BotaoAmarelo{background: #FFFF00 !important; color:#fff !important; border-color: #FFFF00;}\n"
    ".BotaoLaranja{background: #FFA500 !important; color:#fff !important; border-color: #FFA500;}\n"
    ".BotaoEscuro{background: #343a40 !important; color: #fff !important; border-color: #343a40;}\n"
    // White reads at less than 4.5:1 on the lighter colours: those buttons keep their colour and
    // take dark text (black on red, the only dark text that reads there).
    ".btn.BotaoVerde, .btn.BotaoAzul, .btn.BotaoAmarelo, .btn.BotaoLaranja{color: #212529 !important;}\n"
    ".btn.BotaoVermelho{color: #000 !important;}";

}  // namespace

TUniServerModule::TUniServerModule(const config::Settings& settings) : server::ServerModule(settings) {
    server::ServerSettings& s = this->settings();
    s.title = "Contratos de Pacotes de Viagem";
    s.background = "#FFFFFF";
    s.iconUrl = "/files/vialuna.ico";
    s.ownCss = kOwnCss;
    s.frameworkCss = kBootstrapCss;
    s.styleSheets = {"/files/font-awesome-4.7.0/css/font-awesome.min.css", "/files/js/forms.css"};
    s.scripts = {"/files/js/vialuna.js", "/files/js/mask.js", "/files/js/grid.js", "/files/js/forms.js", "/files/js/timer.js"};
    s.tempFolder = "temp";
    s.cacheFolder = "cache";
    s.filesFolder = "files";
    s.sessionTimes.timeout = std::chrono::milliseconds(600000);

    s.messages.unavailable = "Problemas na comunicação com o servidor";
    s.messages.loading = "Conectando aplicação...";
    s.messages.invalidSession = "Sessão inválida ou a Sessão atigiu seu tempo limite...";
    s.messages.terminate = "ZORADOZO ZU ZIRAVOZ OD OZODIZ encerrado com sucesso!";
    s.messages.connectionError = "Erro na conexão";
    s.messages.connectionRetry = "Tentando conectar...";
    s.messages.busy = "Servidor ocupado: o número máximo de sessões abertas foi atingido. Tente novamente em alguns minutos.";

    s.errorPage.lines = {
        "<html>",
        "<body bgcolor=\"#dfe8f6\">",
        "<p style=\"text-align:center;color:#A05050\">Um problema ocorreu na aplicação:</p>",
        "<p style=\"text-align:center;color:#0000A0\">[###message###]</p>",
        "<p style=\"text-align:center;color:#A05050\"><a href=\"[###url###]\">Reiniciar NORDELIS</a></p>",
        "</body>",
        "</html>",
    };
    s.invalidSessionPage.lines = {
        "<html>",
        "<body bgcolor=\"#dfe8f6\">",
        "<p style=\"text-align:center;color:#0000A0\">[###message###]</p>",
        "<p style=\"text-align:center;color:#A05050\"><a href=\"[###url###]\">Reiniciar ZORADOZO ZU ZIRAVOZ OD OZODIZ</a></p>",
        "</body>",
        "</html>",
    };
    s.endPage.lines = {
        "<html>",
        "<body bgcolor=\"#FFFFFF\">",
        "<div class=\"container\">",
        "<div class=\"row\">",
        "<div class=\"col-md-4 col-md-offset-4\">",
        "<p style=\"text-align:center;color:#0000A0\"><b>[###message###]</b></p>",
        "<p style=\"text-align:center;size:12;color:#A05050\"><b><a href=\"[###url###]\">Reiniciar ZORADOZO ZU ZIRAVOZ OD OZODIZ</a></b></p>",
        "</div>",
        "</div>",
        "<div class=\"row\">",
        "<div class=\"col-md-4 col-md-offset-4\">",
        "<img src=\"/files/logo.jpg\" alt=\"Logo\" width=\"100%\"/>",
        "</div>",
        "</div>",
        "</div>",
        "</body>",
        "</html>",
    };
    UniGUIServerModuleCreate();
}

void TUniServerModule::UniGUIServerModuleCreate() {
    auto& types = settings().mimeTypes;
    types.add("woff", "application/font");
    types.add("woff2", "application/font");
    types.add("ttf", "application/font");
}
