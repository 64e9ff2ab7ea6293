#pragma once
#include <string>

#include "config/settings.h"

// An e-mail through the SMTP server of the settings (VIALUNA_SMTP_*), with libcurl: TLS when the
// server offers it (always for smtps://, and required when an account signs in), the password from
// the environment only, never logged.
namespace session::email {

struct Mensagem {
    std::string de, para, assunto, texto;  // texto in UTF-8
    std::string anexoNome, anexo;          // a PDF attached when not empty
};

// Whether an SMTP server is set.
bool configurado(const config::Smtp& smtp);

// Sends it; throws server::UserError with a Portuguese message (the server's answer code, never
// the password) when the server refuses it or cannot be reached.
void envia(const config::Smtp& smtp, const Mensagem& m);

}  // namespace session::email
