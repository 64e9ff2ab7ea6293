/*
 * Loads the dump inside a backup archive into a database by streaming it through a pipe to the
 * client program. The order protects existing data: the archive is checked whole, then a database
 * with rows is refused unless forced, and only then is anything created or written. After the
 * client has ended with code 0, the tables are counted over a new connection. The command-line
 * entry point turns arguments into a job and exceptions into a message and an exit code.
 */
#include "shell/restore.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "config/write_all.h"
#include "db/connection.h"
#include "db/schema.h"
#include "server/ui/text.h"
#include "shell/program.h"
#include "shell/zip.h"

namespace shell {

namespace {

// Makes a name usable as a quoted SQL identifier by doubling the backticks in it: a`b becomes
// `a``b`. Names cannot be bound as parameters, so the queries here are put together with this.
std::string quoteName(const std::string& name) {
    std::string out = "`";
    for (char c : name) out += c == '`' ? std::string("``") : std::string(1, c);
    return out + "`";
}

// Tables of the database that hold at least one row; empty when the database does not exist.
std::vector<std::string> tablesWithRows(const config::Database& settings) {
    // The queries below name the database themselves, in the condition or before the table, so
    // none of them relies on a selected database.
    db::Connection conn(settings, false);
    db::Params p;
    p.add("banco").setString(settings.name);
    struct Names : db::RowSink {
        std::vector<std::string> names;
        void columns(const std::vector<db::Column>&) override {}
        // The text is copied by its given length, since the pointer is tied to the row being
        // delivered.
        void row(const char* const* v, const unsigned long* len) override { names.emplace_back(v[0], len[0]); }
    } tables;
    conn.run("select table_name from information_schema.tables where table_schema = :banco and table_type = 'BASE TABLE' "
             "order by table_name",
             p, &tables);
    std::vector<std::string> full;
    for (const std::string& t : tables.names) {
        // EXISTS stops at the first row, so a large table costs no full count. The result is the
        // text 1 or 0.
        const auto rows =
            conn.query("select exists(select 1 from " + quoteName(settings.name) + "." + quoteName(t) + ")");
        if (!rows.empty() && rows[0][0] && *rows[0][0] == "1") full.push_back(t);
    }
    return full;
}

}  // namespace

std::vector<std::pair<std::string, long long>> restoreBackup(const RestoreJob& job) {
    const std::string entry = "backup.sql";
    int err = 0;
    zip_t* z = zip_open(job.archive.c_str(), ZIP_RDONLY, &err);
    if (!z) {
        zip_error_t e;
        zip_error_init_with_code(&e, err);
        const std::string text = zip_error_strerror(&e);
        zip_error_fini(&e);
        throw std::runtime_error("não foi possível abrir " + job.archive.string() + ": " + text);
    }
    // zip_discard closes the archive without writing anything back, on every way out of this
    // function. The pointer z stays valid until then.
    std::unique_ptr<zip_t, void (*)(zip_t*)> archive(z, zip_discard);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(z, entry.c_str(), 0, &st) != 0)
        throw std::runtime_error(job.archive.string() + " não é um backup: falta a entrada " + entry);
    // The whole archive is read once before anything changes: a damaged one changes nothing.
    checkZip(job.archive, entry, st.size, st.crc);

    const std::vector<std::string> full = tablesWithRows(job.db);
    // Stands before createDatabase, so a refusal leaves the server as it was. The message names
    // the tables that hold rows, so the user sees what --force would put at stake.
    if (!full.empty() && !job.force) {
        std::string list;
        for (const std::string& t : full) list += (list.empty() ? "" : ", ") + t;
        throw std::runtime_error("o banco " + job.db.name + " já tem dados (" + list +
                                 "); use --force para substituí-los pelo backup");
    }
    db::createDatabase(job.db);

    // A client that stops reading makes the writes below fail instead of ending this process.
    struct sigaction current {};
    if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) ::signal(SIGPIPE, SIG_IGN);

    // Close-on-exec keeps the write end out of the client; if the client held a copy, it would
    // never see the end of its input. This process in turn closes its read end after the start, so
    // that writing fails once the client is gone.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    int readEnd = fds[0], writeEnd = fds[1];
    // Must live until the client has read it. It is declared before client, so it is destroyed
    // after it, and the file is still there for as long as the child may run.
    const PasswordFile password(job.db.password);
    std::vector<std::string> argv{job.clientProgram, password.option()};
    for (std::string& o : serverOptions(job.db)) argv.push_back(std::move(o));
    argv.push_back("--default-character-set=utf8mb4");
    argv.push_back(job.db.name);
    std::unique_ptr<ChildProgram> client;
    try {
        // The client reads the pipe as its standard input. Its standard output goes to /dev/null,
        // and its error text is kept for the message below.
        client = std::make_unique<ChildProgram>(argv, readEnd, -1);
    } catch (const std::system_error& e) {
        ::close(readEnd);
        ::close(writeEnd);
        throw std::runtime_error("não foi possível executar " + job.clientProgram + ": " + ui::systemErrorText(e.code().value()));
    }
    ::close(readEnd);

    zip_file_t* f = zip_fopen(z, entry.c_str(), 0);
    if (!f) {
        ::close(writeEnd);
        throw std::runtime_error(job.archive.string() + ": " + zip_strerror(z));
    }
    // The dump passes through in pieces of up to 1 MiB, so its size does not affect the memory
    // used.
    std::vector<char> buf(1 << 20);
    for (;;) {
        const zip_int64_t n = zip_fread(f, buf.data(), buf.size());
        if (n < 0) {
            const std::string text = zip_file_strerror(f);
            zip_fclose(f);
            ::close(writeEnd);
            // The dump cannot be completed, so the client is ended instead of being waited for.
            client->kill();
            throw std::runtime_error(job.archive.string() + ": " + text);
        }
        if (n == 0) break;
        // A failed write means the client ended early; its exit status says why.
        if (config::writeAll(writeEnd, buf.data(), static_cast<std::size_t>(n)) != 0) break;
    }
    zip_fclose(f);
    ::close(writeEnd);
    // The write end must be closed before this: the client reads until the end of its input, and
    // waiting with the pipe open would never return.
    client->wait();
    if (client->exitCode() != 0)
        throw std::runtime_error(job.clientProgram + " terminou com o código " + std::to_string(client->exitCode()) +
                                 ": " + client->errors());

    std::vector<std::pair<std::string, long long>> counts;
    db::Connection conn(job.db);
    // The list comes from the program's own schema and not from the dump, so a table the restore
    // did not leave in place makes its query fail here.
    for (const auto& table : db::schemaTables()) {
        const auto rows = conn.query("select count(*) from " + quoteName(table.name));
        counts.emplace_back(table.name, rows.empty() || !rows[0][0] ? 0 : std::stoll(*rows[0][0]));
    }
    return counts;
}

// Returns 0 after a restore, 1 when it failed and 2 for wrong usage. The client program stays at
// the job's default.
int restore(const config::Settings& settings, int argc, char** argv, std::ostream& out, std::ostream& err) {
    RestoreJob job;
    job.db = settings.db;
    // Starts at 2, after the program name and the --restore option. --force may stand before or
    // after the archive. A second path or an unknown option clears the archive, which leads to the
    // usage text below.
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--force") job.force = true;
        else if (job.archive.empty() && a.rfind("--", 0) != 0) job.archive = a;
        else {
            err << "vialuna: argumento inesperado: " << a << "\n";
            job.archive.clear();
            break;
        }
    }
    if (job.archive.empty()) {
        err << "uso: vialuna --restore ARQUIVO.zip [--force]\n";
        return 2;
    }
    try {
        const auto counts = restoreBackup(job);
        out << "Backup " << job.archive.string() << " restaurado no banco " << job.db.name << " ("
            << db::describe(job.db) << "). Linhas por tabela:\n";
        for (const auto& [table, n] : counts) {
            char line[96];
            // Names are padded to 24 columns and counts set to the right in 12, so the figures
            // line up.
            std::snprintf(line, sizeof line, "  %-24s %12lld\n", table.c_str(), n);
            out << line;
        }
        return 0;
    } catch (const std::exception& e) {
        err << "vialuna: restauração falhou: " << e.what() << std::endl;
        return 1;
    }
}

}  // namespace shell
