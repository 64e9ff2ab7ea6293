#pragma once
#include <string>
#include <vector>

namespace config {

// The agency and its signatories, as printed in the contract.
struct Agency {
    std::string legalName;         // opening paragraph, in capitals
    std::string signatureName;     // under the provider's signature line
    std::string shortName;         // returned-cheque sentence, in capitals
    std::string cnpj;
    std::string address;           // seat address, ending with its postal code
    std::string representative;
    std::string representativeQualification;  // nationality, marital status, profession
    std::string representativeRg;
    std::string representativeCpf;
    std::string representativeAddress;
    std::string city;
    std::string state;
    std::string witness1Name;
    std::string witness1Id;        // "RG: " + number and issuer
    std::string witness2Name;
    std::string witness2Id;
    std::string logo;              // path of the logo picture; empty: files/logo.jpg
};

struct Database {
    std::string host;      // empty: connect through the socket; "db1,db2:3307": the nodes in turn
    unsigned port = 3306;
    std::string socket;
    std::string user;
    std::string password;
    std::string name;
    unsigned poolSize = 8;  // from the environment: defaultPoolSize()
    unsigned timeoutSeconds = 30;  // read and write time-out of every connection
    unsigned holdLeaseSeconds = 30;  // a process silent this long has its seat holds released
};

// One database server of the host list.
struct Endpoint {
    std::string host;
    unsigned port = 3306;
};
// The servers `host` names, in order: "db1, db2:3307, [::1]:3308" (a name or address, with its
// own port after a colon, an IPv6 address in brackets when it has one); a host without a port
// takes `port`. Empty for a socket connection. Throws std::runtime_error naming VIALUNA_DB_HOST
// for a malformed entry.
std::vector<Endpoint> endpoints(const Database& db);

// The SMTP server the reminders go through.
struct Smtp {
    std::string url;       // smtp://host:587 or smtps://host:465; empty: no e-mail
    std::string user;
    std::string password;  // from the environment only; never shown or logged
};

struct Settings {
    unsigned port = 8877;
    std::string bindAddress = "0.0.0.0";  // the address the server listens on (all by default)
    std::string tlsCertificate;            // both set: HTTPS only
    std::string tlsKey;
    unsigned maxSessions = 2000;           // signed-in sessions at once
    unsigned maxSessionsPerUser = 20;      // signed-in sessions of one user at once
    unsigned maxLoginPages = 1000;         // pages not signed in at once
    unsigned minPasswordLength = 8;        // of a new password
    Database db;
    std::string dumpPassword;      // the backup's password; empty: the connection's
    std::string adminLogin;
    std::string adminPassword;     // empty: a random one is made and printed once
    std::string siteUrl;           // the maker's web site, opened from the login footer
    std::string appDir;            // folder holding files/, cache/, temp/, backup/
    // The key of the browsers' device marks; empty: "dispositivos.chave" in appDir. Every host
    // behind one load balancer names the same key (a shared file, or a copy of it).
    std::string deviceKeyFile;
    // Proxies (addresses, or networks as "10.0.0.0/8") whose X-Forwarded-For names the client.
    std::vector<std::string> trustedProxies;
    std::string timeZone = "America/Sao_Paulo";  // the agency's: what "today" and "now" are (config/clock.h)
    Agency agency;
    Smtp smtp;
};

// The agency values an installation gets when it sets none: placeholders, which the main menu
// and the contract viewer point out until the agency's own data replace them.
Agency placeholderAgency();

// Reads every setting from the environment, with its default; throws std::runtime_error
// with a one-line message naming the variable when a value is malformed.
Settings fromEnvironment();
// The database pool's size unless VIALUNA_DB_POOL_SIZE says: 16 a core this process may run on,
// 8 to 32.
unsigned defaultPoolSize();

// The settings of this process, read once on first use.
const Settings& current();

}  // namespace config
