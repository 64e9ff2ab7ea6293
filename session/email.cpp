/*
 * Sends one message with an optional PDF over SMTP, blocking until the server answers or a time
 * limit passes. envia builds a fresh curl handle for each call, fills in the account, envelope,
 * headers and MIME parts, then performs the transfer. Addresses and subject pass through
 * semQuebras before they reach a header. Failures leave as server::UserError, and the curl objects
 * are released by their unique_ptr on each way out.
 */
#include "session/email.h"

#include <curl/curl.h>
#include <glib.h>

#include <memory>
#include <mutex>

#include "server/user_error.h"

namespace session::email {
namespace {

// "=?UTF-8?B?...?=" for a header holding more than plain ASCII.
std::string cabecalho(const std::string& texto) {
    // Control characters also make the text count as not plain, so it is then encoded whole.
    bool ascii = true;
    for (unsigned char c : texto) ascii = ascii && c >= 0x20 && c < 0x7F;
    if (ascii) return texto;
    // GLib allocates the result, so it must be released with g_free, not delete.
    std::unique_ptr<gchar, decltype(&g_free)> b64(
        g_base64_encode(reinterpret_cast<const guchar*>(texto.data()), texto.size()), g_free);
    return std::string("=?UTF-8?B?") + b64.get() + "?=";
}

// Header values come from the agency's and the client's data: no line break may start another header.
std::string semQuebras(std::string s) {
    for (char& c : s)
        if (c == '\r' || c == '\n') c = ' ';
    return s;
}

}  // namespace

bool configurado(const config::Smtp& smtp) { return !smtp.url.empty(); }

void envia(const config::Smtp& smtp, const Mensagem& m) {
    if (!configurado(smtp))
        throw server::UserError("Atenção! O envio de e-mail não está configurado: o administrador define "
                                "VIALUNA_SMTP_URL (veja o README).");
    // Global set-up of curl must come before the first handle and run once, even when several
    // threads send their first message together.
    static std::once_flag iniciado;
    std::call_once(iniciado, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) throw server::UserError("Atenção! Não foi possível preparar o envio do e-mail.");
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, smtp.url.c_str());
    // TLS whenever the server offers it (smtps:// always has it); with an account to sign in, TLS or
    // nothing, so that the password never crosses the network in the clear.
    const bool conta = !smtp.user.empty() || !smtp.password.empty();
    curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(conta ? CURLUSESSL_ALL : CURLUSESSL_TRY));
    if (!smtp.user.empty()) curl_easy_setopt(c, CURLOPT_USERNAME, smtp.user.c_str());
    if (!smtp.password.empty()) curl_easy_setopt(c, CURLOPT_PASSWORD, smtp.password.c_str());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 60L);
    // Keeps curl from using signals for its timeouts, which would be unsafe in a process with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    const std::string de = semQuebras(m.de), para = semQuebras(m.para);
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, ("<" + de + ">").c_str());
    // Curl keeps only a pointer to this list, as it does for the headers and the MIME tree, so all
    // three must live until the transfer ends.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> destinos(
        curl_slist_append(nullptr, ("<" + para + ">").c_str()), curl_slist_free_all);
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, destinos.get());

    curl_slist* h = nullptr;
    h = curl_slist_append(h, ("From: <" + de + ">").c_str());
    h = curl_slist_append(h, ("To: <" + para + ">").c_str());
    // Breaks become spaces before the encoding test; otherwise a plain subject with a line break
    // would be sent as base64.
    h = curl_slist_append(h, ("Subject: " + cabecalho(semQuebras(m.assunto))).c_str());
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(h, curl_slist_free_all);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

    std::unique_ptr<curl_mime, decltype(&curl_mime_free)> mime(curl_mime_init(c), curl_mime_free);
    curl_mimepart* texto = curl_mime_addpart(mime.get());
    curl_mime_data(texto, m.texto.data(), m.texto.size());
    curl_mime_type(texto, "text/plain; charset=UTF-8");
    curl_mime_encoder(texto, "quoted-printable");
    if (!m.anexo.empty()) {
        curl_mimepart* anexo = curl_mime_addpart(mime.get());
        // The explicit length lets the PDF hold zero bytes; curl copies the data into the part.
        curl_mime_data(anexo, m.anexo.data(), m.anexo.size());
        curl_mime_type(anexo, "application/pdf");
        curl_mime_filename(anexo, m.anexoNome.c_str());
        curl_mime_encoder(anexo, "base64");
    }
    curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());

    const CURLcode r = curl_easy_perform(c);
    if (r == CURLE_OK) return;
    // Stays 0 when no answer code arrived, for instance when the connection failed; the message
    // then uses curl's own error text.
    long resposta = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &resposta);
    // The library's own text names the failure (never the password it was given).
    throw server::UserError("Atenção! Não foi possível enviar o e-mail para " + para + ": " +
                            (resposta ? "o servidor respondeu " + std::to_string(resposta)
                                      : std::string(curl_easy_strerror(r))) +
                            ".");
}

}  // namespace session::email
