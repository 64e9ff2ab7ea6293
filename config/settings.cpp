/*
 * Builds the program's settings from environment variables and checks them while reading, so that
 * a bad value raises std::runtime_error with the variable's name in the message. current() runs
 * fromEnvironment() on its first call and hands out that same object from then on. The small
 * readers at the top differ in how they treat a variable that is set but empty, which decides
 * where a default applies. endpoints() turns the database host list into host and port pairs;
 * fromEnvironment() calls it just to check the list.
 */
#include "config/settings.h"

#include "config/clock.h"
#include "config/cores.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace config {
namespace {

// The fallback applies only when the variable is unset. One that is set to nothing comes back as
// an empty string, so callers that need a value must test for that themselves.
std::string env(const char* name, const std::string& fallback = {}) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : fallback;
}

// Unlike env(), this takes an empty variable as unset. The fallback is returned without a range
// check, so callers must pass one that lies within min and max.
unsigned envNumber(const char* name, unsigned fallback, unsigned min, unsigned max) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    std::string s(v);
    // Digits only, so signs, blanks and decimals are refused. The limit of nine digits keeps the
    // value at 999,999,999 or less, which fits an unsigned, so neither stoul nor the cast can
    // overflow.
    if (s.find_first_not_of("0123456789") != std::string::npos || s.size() > 9)
        throw std::runtime_error(std::string(name) + ": não é um número: " + s);
    unsigned n = static_cast<unsigned>(std::stoul(s));
    if (n < min || n > max)
        throw std::runtime_error(std::string(name) + ": fora da faixa " + std::to_string(min) +
                                 " a " + std::to_string(max) + ": " + s);
    return n;
}

unsigned portNumber(const std::string& text, const std::string& entry) {
    // The tests run left to right: stoul is reached only with one to five digits and therefore
    // cannot throw. Port 0 is refused here, though VIALUNA_PORT accepts it.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos ||
        std::stoul(text) < 1 || std::stoul(text) > 65535)
        throw std::runtime_error("VIALUNA_DB_HOST: porta inválida em \"" + entry + "\"");
    return static_cast<unsigned>(std::stoul(text));
}

// The items of a comma-separated list, trimmed, the empty ones left out.
std::vector<std::string> listOf(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    // The last item has no comma after it: find() gives npos, min() cuts that to the text's
    // length, and `at` then passes the end and stops the loop. "a, ,b" yields "a" and "b", the
    // blank item being dropped.
    while (at <= text.size()) {
        const std::size_t comma = std::min(text.find(',', at), text.size());
        const std::string item = text.substr(at, comma - at);
        at = comma + 1;
        const auto first = item.find_first_not_of(" \t");
        if (first != std::string::npos) out.push_back(item.substr(first, item.find_last_not_of(" \t") - first + 1));
    }
    return out;
}

}  // namespace

// Keeps the order of the list, and returns an empty vector when the host setting is empty. With a
// default port of 3306, "db1:3307, db2, [::1]:3308" gives db1 on 3307, db2 on 3306 and ::1 on
// 3308.
std::vector<Endpoint> endpoints(const Database& db) {
    std::vector<Endpoint> out;
    for (const std::string& entry : listOf(db.host)) {
        // Starts as the whole entry on the default port, which is already right for a plain name
        // or an IPv6 address without brackets. listOf() leaves out empty items, so front() below
        // has a character to read.
        Endpoint e{entry, db.port};
        if (entry.front() == '[') {
            const std::size_t close = entry.find(']');
            // A `close` of 1 means "[]", brackets with no address between them.
            if (close == std::string::npos || close == 1)
                throw std::runtime_error("VIALUNA_DB_HOST: endereço inválido em \"" + entry + "\"");
            e.host = entry.substr(1, close - 1);
            const std::string rest = entry.substr(close + 1);
            // After the bracket comes either nothing, which keeps the default port, or a colon and
            // a port.
            if (!rest.empty()) {
                if (rest.front() != ':') throw std::runtime_error("VIALUNA_DB_HOST: endereço inválido em \"" + entry + "\"");
                e.port = portNumber(rest.substr(1), entry);
            }
        } else if (const std::size_t colon = entry.find(':');
                   colon != std::string::npos && entry.find(':', colon + 1) == std::string::npos) {
            // One colon: a port; more than one: an IPv6 address without a port.
            e.host = entry.substr(0, colon);
            if (e.host.empty()) throw std::runtime_error("VIALUNA_DB_HOST: endereço inválido em \"" + entry + "\"");
            e.port = portNumber(entry.substr(colon + 1), entry);
        }
        out.push_back(std::move(e));
    }
    return out;
}

// Enough connections that a quick statement finds one free while slow ones run (the database
// interleaves them on its cores), and no more: the pool also keeps under the database's own limit.
// Sixteen a core this process may run on: at 1,000 users on two cores, 8 connections queued the
// statements (p95 365 ms) where 32 did not (93 ms; bench/server/README.md).
unsigned defaultPoolSize() {
    const unsigned cores = usableCores();
    // usableCores() is at least 1, so one core gives 16 connections and two or more give 32.
    return std::clamp(16 * cores, 8u, 32u);
}

// Fallbacks for the agency's details, applied field by field in fromEnvironment(): setting only
// the legal name leaves the address and the representative from here. The logo has no fallback and
// stays empty when unset.
Agency placeholderAgency() {
    Agency a;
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

Settings fromEnvironment() {
    Settings s;
    // 0: a port the system chooses, printed in the first line (tests start servers that way).
    s.port = envNumber("VIALUNA_PORT", 8877, 0, 65535);
    s.bindAddress = env("VIALUNA_BIND_ADDRESS");
    // Tested after reading rather than passed as a fallback, so that a variable set to nothing
    // also gets the default. The time zone below is handled the same way.
    if (s.bindAddress.empty()) s.bindAddress = "0.0.0.0";
    s.tlsCertificate = env("VIALUNA_TLS_CERT");
    s.tlsKey = env("VIALUNA_TLS_KEY");
    // The two differ in emptiness exactly when one is given without the other.
    if (s.tlsCertificate.empty() != s.tlsKey.empty())
        throw std::runtime_error("VIALUNA_TLS_CERT e VIALUNA_TLS_KEY: defina os dois ou nenhum");
    s.maxSessions = envNumber("VIALUNA_MAX_SESSIONS", 2000, 1, 1000000);
    s.maxSessionsPerUser = envNumber("VIALUNA_MAX_SESSIONS_PER_USER", 20, 1, 1000000);
    s.maxLoginPages = envNumber("VIALUNA_MAX_LOGIN_PAGES", 1000, 1, 1000000);
    s.minPasswordLength = envNumber("VIALUNA_MIN_PASSWORD_LENGTH", 8, 1, 128);
    s.deviceKeyFile = env("VIALUNA_DEVICE_KEY_FILE");
    s.trustedProxies = listOf(env("VIALUNA_TRUSTED_PROXIES"));
    s.db.host = env("VIALUNA_DB_HOST");
    s.db.port = envNumber("VIALUNA_DB_PORT", 3306, 1, 65535);
    // Must follow the host and the port, since it reads both. The result is dropped; only its
    // exceptions matter here.
    endpoints(s.db);  // a malformed list stops the program at once
    s.db.socket = env("VIALUNA_DB_SOCKET");
    s.db.user = env("VIALUNA_DB_USER", "vialuna");
    s.db.password = env("VIALUNA_DB_PASSWORD", "vialuna");
    s.db.name = env("VIALUNA_DB_NAME", "vialuna");
    // An explicit value may go up to 64, beyond the computed default's ceiling of 32.
    s.db.poolSize = envNumber("VIALUNA_DB_POOL_SIZE", defaultPoolSize(), 1, 64);
    s.db.timeoutSeconds = envNumber("VIALUNA_DB_TIMEOUT", 30, 1, 86400);
    s.db.holdLeaseSeconds = envNumber("VIALUNA_HOLD_LEASE_SECONDS", 30, 1, 3600);
    s.dumpPassword = env("VIALUNA_DUMP_PASSWORD");
    s.adminLogin = env("VIALUNA_ADMIN_LOGIN", "ADMIN");
    s.adminPassword = env("VIALUNA_ADMIN_PASSWORD");
    s.siteUrl = env("VIALUNA_SITE_URL", "http://www.kambrix.com.br");
    s.appDir = env("VIALUNA_APP_DIR", ".");
    s.timeZone = env("VIALUNA_FUSO_HORARIO");
    if (s.timeZone.empty()) s.timeZone = "America/Sao_Paulo";
    // knownZone() looks up the name it is given and does not touch current(). That matters because
    // this runs while current() is still building its static object; a call such as clock::zone(),
    // which reads current(), would re-enter that initialisation.
    if (!clock::knownZone(s.timeZone))
        throw std::runtime_error("VIALUNA_FUSO_HORARIO: fuso horário desconhecido: " + s.timeZone +
                                 " (use um nome como America/Sao_Paulo)");

    s.smtp.url = env("VIALUNA_SMTP_URL");
    if (!s.smtp.url.empty() && s.smtp.url.rfind("smtp://", 0) != 0 && s.smtp.url.rfind("smtps://", 0) != 0)
        throw std::runtime_error("VIALUNA_SMTP_URL: use smtp://servidor:porta ou smtps://servidor:porta");
    s.smtp.user = env("VIALUNA_SMTP_USUARIO");
    s.smtp.password = env("VIALUNA_SMTP_SENHA");
    const Agency x = placeholderAgency();
    // A reference, so the assignments below write straight into the settings being returned.
    Agency& a = s.agency;
    a.legalName = env("VIALUNA_AGENCIA_RAZAO_SOCIAL", x.legalName);
    a.signatureName = env("VIALUNA_AGENCIA_NOME_ASSINATURA", x.signatureName);
    a.shortName = env("VIALUNA_AGENCIA_NOME_CURTO", x.shortName);
    a.cnpj = env("VIALUNA_AGENCIA_CNPJ", x.cnpj);
    a.address = env("VIALUNA_AGENCIA_ENDERECO", x.address);
    a.representative = env("VIALUNA_REPRESENTANTE_NOME", x.representative);
    a.representativeQualification = env("VIALUNA_REPRESENTANTE_QUALIFICACAO", x.representativeQualification);
    a.representativeRg = env("VIALUNA_REPRESENTANTE_RG", x.representativeRg);
    a.representativeCpf = env("VIALUNA_REPRESENTANTE_CPF", x.representativeCpf);
    a.representativeAddress = env("VIALUNA_REPRESENTANTE_ENDERECO", x.representativeAddress);
    a.city = env("VIALUNA_AGENCIA_CIDADE", x.city);
    a.state = env("VIALUNA_AGENCIA_UF", x.state);
    a.witness1Name = env("VIALUNA_TESTEMUNHA1_NOME", x.witness1Name);
    a.witness1Id = env("VIALUNA_TESTEMUNHA1_RG", x.witness1Id);
    a.witness2Name = env("VIALUNA_TESTEMUNHA2_NOME", x.witness2Name);
    a.witness2Id = env("VIALUNA_TESTEMUNHA2_RG", x.witness2Id);
    a.logo = env("VIALUNA_AGENCIA_LOGO");
    return s;
}

const Settings& current() {
    // Initialised once even when several threads arrive together; later changes to the environment
    // are not seen. If fromEnvironment() throws, the object stays unbuilt and the next call tries
    // again.
    static const Settings settings = fromEnvironment();
    return settings;
}

}  // namespace config
