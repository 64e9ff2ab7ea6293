/*
 * Fills the settings that every session shares while the server module is being built: title,
 * browser files, folders, session timeout, Portuguese messages and the HTML of the error,
 * invalid-session and end pages. The constructor writes straight into the base class's settings
 * object and finishes by calling the handler that registers the font types, so the object is fully
 * configured once construction ends.
 */
#include "server/uni_server_module.h"

TUniServerModule::TUniServerModule(const config::Settings& settings) : server::ServerModule(settings) {
    // The parameter settings hides the member function of the same name, hence this->. Binding a
    // reference matters: assignments to a copy would be lost when the constructor returns.
    server::ServerSettings& s = this->settings();
    s.title = "Contratos de Pacotes de Viagem";
    s.background = "#FFFFFF";
    s.iconUrl = "/files/vialuna.ico";
    // Files the browser keeps: the own rules with Bootstrap, then the icons and the forms layer.
    s.styleSheets = {"/files/css/vialuna.css", "/files/font-awesome-4.7.0/css/font-awesome.min.css", "/files/js/forms.css"};
    s.scripts = {"/files/js/vialuna.js", "/files/js/mask.js", "/files/js/grid.js", "/files/js/forms.js", "/files/js/timer.js",
                 "/files/js/charts.js"};
    s.tempFolder = "temp";
    s.cacheFolder = "cache";
    s.filesFolder = "files";
    // 600000 ms is ten minutes.
    s.sessionTimes.timeout = std::chrono::milliseconds(600000);

    s.messages.unavailable = "Problemas na comunicação com o servidor";
    s.messages.loading = "Conectando aplicação...";
    s.messages.invalidSession = "Sessão inválida ou a Sessão atigiu seu tempo limite...";
    s.messages.terminate = "ZORADOZO ZU ZIRAVOZ OD OZODIZ encerrado com sucesso!";
    s.messages.connectionError = "Erro na conexão";
    s.messages.connectionRetry = "Tentando conectar...";
    s.messages.busy = "Servidor ocupado: o número máximo de sessões abertas foi atingido. Tente novamente em alguns minutos.";

    // The bracketed message and url markers are stored here as plain text, in this page and the
    // next two; editing the HTML must leave them spelled exactly so.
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
    // Taken by reference so that the additions land in the module's own table and not in a
    // temporary copy.
    auto& types = settings().mimeTypes;
    types.add("woff", "application/font");
    types.add("woff2", "application/font");
    types.add("ttf", "application/font");
}
