// The database backup against a real MariaDB and mysqldump: the archive of the day and its one
// entry, its content restored into an empty database, the failures (a dump program that fails,
// an archive that cannot be written, a dump that runs too long, a second backup at once) and
// what each leaves: the day's earlier archive stays until a complete one replaces it.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <csignal>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "config/clock.h"
#include "db/connection.h"
#include "server/random.h"
#include "shell/backup.h"
#include "shell/program.h"
#include "shell/restore.h"
#include "tests/shell/ten_tables.h"
#include "tests/support/fresh_database.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps the bytes as they are, so two archives can be compared whole. A file that
// can't be opened reads as an empty string, not as an error.
std::string readFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Takes the calendar's own numbers: day(2024, 3, 15) fills tm_year with 124 and tm_mon with 2.
// Noon stays on the same date when read in a zone a few hours away, and tm_isdst = -1 leaves
// daylight saving to mktime.
std::time_t day(int y, int mo, int d) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

// A set, so that a whole folder can be compared with one expected list whatever order the file
// system gives. Subfolders count as names too, and a missing folder throws.
std::set<std::string> filesIn(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// The archive's entries and the content of its first one.
std::pair<std::vector<std::string>, std::string> unzip(const fs::path& p) {
    int err = 0;
    zip_t* z = zip_open(p.c_str(), ZIP_RDONLY, &err);
    // An archive that doesn't open ends the test with libzip's error number instead of going on
    // with a null handle.
    if (!z) throw std::runtime_error("zip_open " + std::to_string(err));
    std::vector<std::string> names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) names.push_back(zip_get_name(z, i, 0));
    std::string content;
    zip_file_t* f = zip_fopen_index(z, 0, 0);
    char buf[65536];
    // zip_fread gives the bytes read, 0 at the end and -1 on an error. Both of the last end the
    // loop, so a damaged entry shows up as content shorter than the test expects.
    zip_int64_t n;
    while ((n = zip_fread(f, buf, sizeof buf)) > 0) content.append(buf, static_cast<std::size_t>(n));
    zip_fclose(f);
    // Closes the archive without writing anything back, as it was opened to be read.
    zip_discard(z);
    return {names, content};
}

// A stand-in for the dump program: a script of the test's own.
fs::path script(const fs::path& dir, const std::string& name, const std::string& body) {
    const fs::path p = dir / name;
    // The unnamed stream is destroyed at the end of this statement, so the script is flushed and
    // closed before it is run; Linux refuses to execute a file still open for writing.
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(p, fs::perms::owner_all);
    return p;
}

// One filled database serves the whole suite, since filling it for every test would be slow work
// repeated; a test that adds rows to it has to take them out again. The folder is new for each
// test, so lists of its files can be exact.
class BackupTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        source = new vtest::FreshDatabase("backup");
        vtest::fillTenTables(source->settings());
    }
    static void TearDownTestSuite() {
        delete source;
        source = nullptr;
    }
    void SetUp() override {
        // The random suffix keeps test runs on the same machine out of each other's folders.
        dir = fs::temp_directory_path() / ("vialuna-backup-" + server::randomHex(6));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // The usual job, which tests change where they need to. The folder "backup" is not created in
    // SetUp, so makeBackup has to create it, and the fixed date makes the archive's name known
    // beforehand. Program, password and time limit keep the defaults of BackupJob.
    shell::BackupJob job() const {
        shell::BackupJob j;
        j.folder = dir / "backup";
        j.db = source->settings();
        j.now = day(2024, 3, 15);
        return j;
    }
    fs::path archive() const { return dir / "backup" / "20240315.zip"; }

    static vtest::FreshDatabase* source;
    fs::path dir;
};

vtest::FreshDatabase* BackupTest::source = nullptr;

}  // namespace

TEST_F(BackupTest, TheArchiveOfTheDayHoldsBackupSqlAloneAndRestoresIntoAnEmptyDatabase) {
    // The times before and after the call bracket the moment the dump was written, for the check
    // of the entry's date below.
    const std::time_t before = std::time(nullptr);
    const shell::BackupResult r = shell::makeBackup(job());
    const std::time_t after = std::time(nullptr);
    ASSERT_EQ(r.outcome, shell::BackupResult::Done) << r.message << " / " << r.detail;
    EXPECT_EQ(r.message, "");
    EXPECT_EQ(r.archive, archive());
    // The archive of the day; the dump file is gone, nothing half-made stays.
    EXPECT_EQ(filesIn(dir / "backup"), (std::set<std::string>{"20240315.zip", "backup.lock"}));

    const auto [names, content] = unzip(archive());
    EXPECT_EQ(names, std::vector<std::string>{"backup.sql"});
    EXPECT_EQ(content.size(), r.dumpBytes);
    EXPECT_NE(content.find("CREATE TABLE `cliente_contrato`"), std::string::npos);
    // The accented text must come through the dump as the same UTF-8 bytes that this source file
    // holds.
    EXPECT_NE(content.find("EXCURSÃO À BAHIA"), std::string::npos);
    // Dated when the dump was written (MS-DOS dates count in steps of two seconds).
    int err = 0;
    zip_t* z = zip_open(archive().c_str(), ZIP_RDONLY, &err);
    ASSERT_TRUE(z);
    zip_stat_t st;
    zip_stat_index(z, 0, 0, &st);
    // An MS-DOS date has no zone: it is the agency's wall clock, which libzip reads as this
    // machine's local time.
    const auto wall = [](std::time_t t, bool machine) {
        std::tm tm{};
        if (machine) {
            ::localtime_r(&t, &tm);
        } else {
            // The clock takes microseconds, hence the factor of a million; the cast widens to 64
            // bits before the multiplication, which could overflow a narrower time_t.
            const config::clock::Local l = config::clock::local(static_cast<std::int64_t>(t) * 1'000'000);
            tm.tm_year = l.year - 1900, tm.tm_mon = l.month - 1, tm.tm_mday = l.day;
            tm.tm_hour = l.hour, tm.tm_min = l.minute, tm.tm_sec = l.second;
        }
        // Year first and zero-padded, so comparing two of these texts as strings compares the
        // times.
        char out[32];
        std::strftime(out, sizeof out, "%Y-%m-%d %H:%M:%S", &tm);
        return std::string(out);
    };
    // Two seconds of slack for the coarse date: a dump written at 12:00:05 may be stored as
    // 12:00:04, which is earlier than `before` itself.
    EXPECT_GE(wall(st.mtime, true), wall(before - 2, false));
    EXPECT_LE(wall(st.mtime, true), wall(after, false));
    EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE);
    zip_discard(z);
    const std::string raw = readFile(archive());
    // A zip file starts with the first entry's local header, whose 16-bit flags sit at offset 6,
    // low byte first. Byte 7 is therefore the high half, and 0x08 in it is bit 11 of the flags.
    EXPECT_EQ(static_cast<unsigned char>(raw[7]) & 0x08, 0x08) << "UTF-8 name flag";

    // Loaded into an empty database, every table comes back with the same rows.
    vtest::FreshDatabase target("backup_restored");
    shell::RestoreJob restore;
    restore.archive = archive();
    restore.db = target.settings();
    const auto counts = shell::restoreBackup(restore);
    // Figures of the source and the restored database are compared as a whole first; the counts
    // that the restore itself reports are then checked against the same figures.
    const auto expected = vtest::tableFigures(source->settings());
    EXPECT_EQ(vtest::tableFigures(target.settings()), expected);
    ASSERT_EQ(counts.size(), 32u);
    for (const auto& [table, n] : counts) {
        EXPECT_EQ(n, expected.at(table).rows) << table;
        // Every table must have rows in the source, or a table that the restore skipped would pass
        // as 0 equal to 0.
        EXPECT_GT(n, 0) << table;
    }
    db::Connection t(target.settings());
    // Key 0 needs a check of its own: MariaDB replaces a 0 loaded into an auto-increment column
    // with the next number unless the session's sql_mode has NO_AUTO_VALUE_ON_ZERO.
    EXPECT_EQ(t.query("select descricao from modelo_onibus where codigo = 0")[0][0].value_or("NULL"), "NENHUM");
}

TEST_F(BackupTest, RestoreRefusesADatabaseHoldingRowsUnlessForcedAndPrintsTheCounts) {
    ASSERT_EQ(shell::makeBackup(job()).outcome, shell::BackupResult::Done);
    vtest::FreshDatabase target("backup_force");
    db::Connection t(target.settings());
    t.execute("insert into cliente (nome) values ('SÓ NO DESTINO')");

    config::Settings settings = target.allSettings();
    const std::string file = archive().string();
    // Runs the restore as the command line would. The argv pointers lead into `args`, a copy that
    // lives until the call returns, and `out` and `err` are replaced on each run, so a check sees
    // the last run's text alone.
    const auto run = [&](std::vector<std::string> args, std::string& out, std::string& err) {
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        std::ostringstream o, e;
        const int code = shell::restore(settings, static_cast<int>(argv.size()), argv.data(), o, e);
        out = o.str();
        err = e.str();
        return code;
    };
    std::string out, err;
    EXPECT_EQ(run({"vialuna", "--restore", file}, out, err), 1);
    EXPECT_NE(err.find("já tem dados (cliente, cliente_trigrama, contagem, historico)"), std::string::npos) << err;
    EXPECT_NE(err.find("--force"), std::string::npos) << err;
    // The refusal must come before anything is changed: the client inserted above is still there.
    EXPECT_EQ(t.query("select count(*) from cliente")[0][0].value_or(""), "1");

    EXPECT_EQ(run({"vialuna", "--restore", file, "--force"}, out, err), 0) << err;
    // Equal figures also show that --force replaces the old content: had the client been kept
    // beside the restored rows, the counts would differ.
    EXPECT_EQ(vtest::tableFigures(target.settings()), vtest::tableFigures(source->settings()));
    EXPECT_NE(out.find("restaurado no banco " + target.settings().name), std::string::npos) << out;
    EXPECT_NE(out.find("  cliente_contrato                    2\n"), std::string::npos) << out;

    // Exit code 2 is for a wrong command line; a restore that was asked for properly and failed
    // gives 1, as with the missing file below.
    EXPECT_EQ(run({"vialuna", "--restore"}, out, err), 2);
    EXPECT_NE(err.find("uso: vialuna --restore ARQUIVO.zip [--force]"), std::string::npos);
    EXPECT_EQ(run({"vialuna", "--restore", (dir / "nada.zip").string()}, out, err), 1);
    EXPECT_NE(err.find("não foi possível abrir"), std::string::npos) << err;
}

TEST_F(BackupTest, ADumpProgramThatFailsGivesTheSmallDumpMessageAndNoArchive) {
    struct Case {
        const char* what;
        std::string program;
        std::string password;
    };
    // The order matters at the end: the cases share one folder and each dump file replaces the one
    // before, so the check after the loop reads the 5000 bytes of the last case.
    const std::vector<Case> cases = {
        {"exits with an error and writes nothing", "false", ""},
        {"is not installed", "vialuna-programa-que-nao-existe", ""},
        {"cannot sign in", "mysqldump", "senha errada"},
        {"fails after writing more than 1024 bytes",
         script(dir, "dump-parcial", "head -c 5000 /dev/zero | tr '\\0' x; exit 2").string(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        shell::BackupJob j = job();
        j.dumpProgram = c.program;
        j.dumpPassword = c.password;
        const shell::BackupResult r = shell::makeBackup(j);
        EXPECT_EQ(r.outcome, shell::BackupResult::DumpFailed);
        EXPECT_EQ(r.message, "Seu computador não está adequado para gerar backup do sistema.\n\r"
                             "Entre em contato com o suporte.");
        EXPECT_FALSE(r.detail.empty());
        // What the dump wrote stays in the dump file for whoever looks into it; no archive,
        // nothing half-made.
        EXPECT_EQ(filesIn(dir / "backup"), (std::set<std::string>{"backup.lock", "backup.sql"}));
        EXPECT_EQ(fs::file_size(dir / "backup" / "backup.sql"), r.dumpBytes);
    }
    EXPECT_EQ(readFile(dir / "backup" / "backup.sql"), std::string(5000, 'x'));
}

// The dump goes straight into the archive as it arrives: while it runs, the folder holds the
// archive being written and never an uncompressed copy; the archive holds every byte.
TEST_F(BackupTest, TheDumpStreamsIntoTheArchiveWithoutACopyOnTheDisk) {
    // Outside the backup folder, so the listing doesn't show up in itself.
    const fs::path listing = dir / "durante.txt";
    shell::BackupJob j = job();
    // The pause gives the backup time to take in the first 400000 lines before the folder is
    // listed, and the rest of the dump comes after the listing, so the archive can't be finished
    // by then.
    j.dumpProgram = script(dir, "dump-em-partes",
                           "seq 1 400000\nsleep 0.5\nls -l '" + (dir / "backup").string() + "' > '" + listing.string() +
                               "'\nseq 400001 600000")
                        .string();
    const shell::BackupResult r = shell::makeBackup(j);
    ASSERT_EQ(r.outcome, shell::BackupResult::Done) << r.message << " / " << r.detail;
    // 4088895 bytes in all, of which 3500007 come from the 500001 six-digit numbers with their
    // line ends. That is far more than a pipe holds, so the script would block if nobody read
    // while it runs.
    std::string expected;
    for (int i = 1; i <= 600000; ++i) expected += std::to_string(i) + "\n";
    EXPECT_EQ(r.dumpBytes, expected.size());
    EXPECT_EQ(unzip(archive()).second, expected);
    const std::string during = readFile(listing);
    EXPECT_NE(during.find("20240315.zip.parcial"), std::string::npos) << during;
    EXPECT_EQ(during.find("backup.sql"), std::string::npos) << during;
    EXPECT_EQ(filesIn(dir / "backup"), (std::set<std::string>{"20240315.zip", "backup.lock"}));
}

TEST_F(BackupTest, TheDumpProgramGetsItsArgumentsAsAListAndThePasswordInAPrivateFile) {
    const fs::path seen = dir / "seen.txt";
    // Writes what it got, the option file's mode and content, and fails.
    const fs::path fake = script(dir, "mysqldump-falso",
                                 "printf '%s\\n' \"$@\" > '" + seen.string() + "'\n"
                                 "f=${1#--defaults-extra-file=}\n"
                                 "stat -c 'modo %a' \"$f\" >> '" + seen.string() + "'\n"
                                 "cat \"$f\" >> '" + seen.string() + "'\n"
                                 "exit 3");
    shell::BackupJob j = job();
    j.dumpProgram = fake.string();
    // Quotes, a command substitution and a semicolon: passed through a shell or written without
    // escaping, this password would not arrive as it is.
    j.dumpPassword = "s3nh@ \"com\" $(aspas) ; rm -rf /";
    EXPECT_EQ(shell::makeBackup(j).outcome, shell::BackupResult::DumpFailed);

    std::vector<std::string> lines;
    std::istringstream in(readFile(seen));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_GE(lines.size(), 6u);
    ASSERT_EQ(lines[0].rfind("--defaults-extra-file=", 0), 0u) << lines[0];
    // 22 is the length of "--defaults-extra-file=", which the assertion above has found at the
    // start of the line.
    const std::string optionFile = lines[0].substr(22);
    const auto has = [&](const std::string& s) { return std::find(lines.begin(), lines.end(), s) != lines.end(); };
    EXPECT_TRUE(has("--single-transaction"));
    EXPECT_TRUE(has("--user=" + source->settings().user));
    if (source->settings().host.empty()) EXPECT_TRUE(has("--socket=" + source->settings().socket));
    else EXPECT_TRUE(has("--host=" + source->settings().host));
    EXPECT_TRUE(has(source->settings().name));
    EXPECT_TRUE(has("modo 600"));
    EXPECT_TRUE(has("password=\"s3nh@ \\\"com\\\" $(aspas) ; rm -rf /\""));
    // Not on the command line, and the file is gone once the program has ended.
    for (std::size_t i = 0; i < lines.size() && lines[i].rfind("modo ", 0) != 0; ++i)
        EXPECT_EQ(lines[i].find("s3nh@"), std::string::npos) << lines[i];
    EXPECT_FALSE(fs::exists(optionFile));
}

TEST_F(BackupTest, ASecondBackupTheSameDayReplacesTheFirst) {
    ASSERT_EQ(shell::makeBackup(job()).outcome, shell::BackupResult::Done);
    // Without this, finding the text in the second archive would not prove that it was dumped
    // anew.
    EXPECT_EQ(unzip(archive()).second.find("SEGUNDO BACKUP"), std::string::npos);
    {
        db::Connection c(source->settings());
        c.execute("insert into clausulas (ordem, descricao) values (99, 'SEGUNDO BACKUP')");
    }
    const shell::BackupResult r = shell::makeBackup(job());
    {
        db::Connection c(source->settings());
        // Taken out before the assertions, as a failed ASSERT leaves the test at once and the
        // other tests share this database.
        c.execute("delete from clausulas where ordem = 99");
    }
    ASSERT_EQ(r.outcome, shell::BackupResult::Done) << r.message;
    EXPECT_EQ(filesIn(dir / "backup"), (std::set<std::string>{"20240315.zip", "backup.lock"}));
    EXPECT_NE(unzip(archive()).second.find("SEGUNDO BACKUP"), std::string::npos);
    // Another day has an archive of its own.
    shell::BackupJob next = job();
    next.now = day(2024, 3, 16);
    ASSERT_EQ(shell::makeBackup(next).outcome, shell::BackupResult::Done);
    EXPECT_EQ(filesIn(dir / "backup"), (std::set<std::string>{"20240315.zip", "20240316.zip", "backup.lock"}));
}

TEST_F(BackupTest, AFailedSecondBackupKeepsTheFirstArchiveAsItWas) {
    ASSERT_EQ(shell::makeBackup(job()).outcome, shell::BackupResult::Done);
    const std::string first = readFile(archive());

    // The dump program fails.
    {
        shell::BackupJob j = job();
        j.dumpPassword = "senha errada";
        EXPECT_EQ(shell::makeBackup(j).outcome, shell::BackupResult::DumpFailed);
        EXPECT_EQ(readFile(archive()), first);
    }
    // The new archive cannot be made: nothing is dumped.
    {
        // A folder with something in it stands where the unfinished archive would go, so no file
        // can be opened under that name.
        fs::create_directories(dir / "backup" / "20240315.zip.parcial" / "ocupado");
        const shell::BackupResult r = shell::makeBackup(job());
        EXPECT_EQ(r.outcome, shell::BackupResult::ZipFailed);
        EXPECT_EQ(r.message.rfind("Erro ao compactar backup:", 0), 0u) << r.message;
        EXPECT_NE(r.message.find("não foi possível gravar"), std::string::npos) << r.message;
        EXPECT_EQ(readFile(archive()), first);
        // The failed dump of the case before leaves a backup.sql, so its absence here shows that
        // this run cleared it as well as writing none.
        EXPECT_FALSE(fs::exists(dir / "backup" / "backup.sql"));
        fs::remove_all(dir / "backup" / "20240315.zip.parcial");
    }
    // The disk refuses the archive part-way (a file size limit stands in for a full disk): the
    // dump is stopped at once instead of running on for nothing, and nothing half-made stays.
    {
        shell::BackupJob j = job();
        // Random data hardly compresses: 4000000 bytes stay far above the 256 KiB allowed below,
        // where repeated text would have fitted. With exec, sleep takes the shell's place, so
        // stopping the program's process stops the sleep too.
        j.dumpProgram = script(dir, "dump-grande", "head -c 4000000 /dev/urandom | base64; exec sleep 60").string();
        j.limit = std::chrono::seconds(20);
        rlimit before{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
        // By default this signal kills the process that writes past the limit. Ignored, it lets
        // the write fail with an error, as on a full disk.
        const auto previous = ::signal(SIGXFSZ, SIG_IGN);
        rlimit small = before;
        // The soft limit alone is lowered; an ordinary process could not raise the hard one again
        // afterwards.
        small.rlim_cur = 256 * 1024;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const shell::BackupResult r = shell::makeBackup(j);
        ::setrlimit(RLIMIT_FSIZE, &before);
        ::signal(SIGXFSZ, previous);
        // ZipFailed and not TimedOut: the failed write ended the run before the 20 seconds were
        // up.
        EXPECT_EQ(r.outcome, shell::BackupResult::ZipFailed) << r.message;
        EXPECT_EQ(r.message.rfind("Erro ao compactar backup:", 0), 0u) << r.message;
        EXPECT_EQ(readFile(archive()), first);
        EXPECT_EQ(filesIn(dir / "backup"), (std::set<std::string>{"20240315.zip", "backup.lock"}));
    }
    // The dump runs past its limit: it is stopped, and the user is told.
    {
        shell::BackupJob j = job();
        j.dumpProgram = script(dir, "dump-lento", "echo '-- inicio'; exec sleep 60").string();
        j.limit = std::chrono::seconds(1);
        const auto start = std::chrono::steady_clock::now();
        const shell::BackupResult r = shell::makeBackup(j);
        // Well under the script's 60 seconds, so a backup that waited for the program to end by
        // itself would fail here, while a slow machine still passes.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
        EXPECT_EQ(r.outcome, shell::BackupResult::TimedOut);
        EXPECT_EQ(r.message, "Atenção! O backup não terminou em 1 segundo e foi interrompido; o backup anterior do "
                             "dia foi mantido. Entre em contato com o suporte.");
        EXPECT_EQ(readFile(archive()), first);
        EXPECT_EQ(filesIn(dir / "backup"), (std::set<std::string>{"20240315.zip", "backup.lock"}));
    }
}

TEST_F(BackupTest, ASecondBackupWhileOneRunsIsToldToWait) {
    fs::create_directories(dir / "backup");
    // Another session's backup holds the folder.
    const int held = ::open((dir / "backup" / "backup.lock").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const shell::BackupResult r = shell::makeBackup(job());
    EXPECT_EQ(r.outcome, shell::BackupResult::Busy);
    EXPECT_EQ(r.message, "Atenção! Já existe um backup em andamento. Aguarde o término dele e tente novamente.");
    EXPECT_FALSE(fs::exists(archive()));
    ::close(held);
    // Closing the descriptor gave the lock up. The file backup.lock is still there, so it is the
    // lock and not the file's presence that means busy.
    EXPECT_EQ(shell::makeBackup(job()).outcome, shell::BackupResult::Done);
}

TEST(PasswordFile, OnlyItsOwnerReadsItAndItGoesWithTheObject) {
    std::string path;
    {
        // A backslash, a quote and a line break, the characters that could end the quoted value or
        // start another line in the option file.
        const shell::PasswordFile f("a\\b\"c\nd");
        // Copied out, as the path is needed after the object is gone.
        path = f.path();
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(readFile(path), "[client]\npassword=\"a\\\\b\\\"c\\nd\"\n");
        EXPECT_EQ(f.option(), "--defaults-extra-file=" + path);
    }
    EXPECT_FALSE(fs::exists(path));
}
