// Figures of the database backup on a ten-year data set (2,000 packages, 60,000 contracts,
// 150,000 passengers, 40,000 reserva rows, 40,000 clients, 60,000 seats), beside a plain
// `mysqldump --single-transaction` of the same database into a file, run in turns in the same
// process; then the restore of the archive into an empty database.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

#include "bench/support/measure.h"
#include "bench/support/ten_years.h"
#include "db/connection.h"
#include "server/random.h"
#include "shell/backup.h"
#include "shell/program.h"
#include "shell/restore.h"
#include "tests/support/fresh_database.h"

namespace fs = std::filesystem;
using bench::Clock;
using bench::Stats;

namespace {

// What an operator would run by hand: mysqldump --single-transaction DB > FILE.
void plainDump(const config::Database& db, const fs::path& file) {
    // O_TRUNC empties the file that the previous round left under the same name, so its size after
    // the last round is that of one dump.
    const int out = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // Declared outside the inner block, so it is still alive while the child whose arguments carry
    // its option runs and is waited for.
    const shell::PasswordFile password(db.password);
    std::vector<std::string> argv{"mysqldump", password.option()};
    for (std::string& o : shell::serverOptions(db)) argv.push_back(o);
    argv.push_back("--single-transaction");
    argv.push_back(db.name);
    {
        shell::ChildProgram p(argv, -1, out);
        p.wait();
        if (p.exitCode() != 0) std::fprintf(stderr, "mysqldump: %s\n", p.errors().c_str());
    }
    ::close(out);
}

// CPU seconds of this process and its ended children so far.
double cpuSeconds() {
    // RUSAGE_CHILDREN counts a child only once it has ended and been waited for, so a difference
    // of two readings holds mysqldump's share only if the second is taken after the wait.
    double total = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage u{};
        getrusage(who, &u);
        // Seconds and microseconds are added apart: 1 s 250,000 µs of user time and 0 s 500,000 µs
        // of system time give 1 + 0.75 = 1.75.
        total += u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    }
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    // Needs to be at least 1: the code after the loop reads the files of a finished round and
    // divides by this count.
    const int runs = argc > 1 ? std::atoi(argv[1]) : 7;
    vtest::FreshDatabase fresh("bench_backup");
    {
        // The block closes the filling connection before the first measured run.
        db::Connection c(fresh.settings());
        const auto t = Clock::now();
        bench::fillTenYears(c);
        std::printf("ten-year data set filled in %.1f s\n",
                    std::chrono::duration<double>(Clock::now() - t).count());
    }
    const fs::path dir = fs::temp_directory_path() / ("vialuna-bench-backup-" + server::randomHex(6));
    fs::create_directories(dir);

    Stats plain, level1, level6;
    double cpuPlain = 0, cpuLevel1 = 0;
    // Overwritten by each backup; level 6 comes last in a round, so after the loop this is the
    // level 6 archive whose size is printed and which is restored.
    shell::BackupResult last;
    for (int i = 0; i < runs; ++i) {
        auto t = Clock::now();
        double cpu = cpuSeconds();
        plainDump(fresh.settings(), dir / "plain.sql");
        plain.add(t);
        cpuPlain += cpuSeconds() - cpu;
        // The pairs carry pointers because the loop variable is a copy; the samples must land in
        // the outer Stats.
        for (auto [level, stats] : {std::pair{1, &level1}, std::pair{6, &level6}}) {
            shell::BackupJob job;
            job.folder = dir / "backup";
            job.db = fresh.settings();
            job.level = level;
            // Both clocks restart here, so filling in the job is not part of the sample.
            t = Clock::now();
            cpu = cpuSeconds();
            last = shell::makeBackup(job);
            stats->add(t);
            if (level == 1) cpuLevel1 += cpuSeconds() - cpu;
            // A failed backup ends the program before any timing is printed, so the figures come
            // from complete rounds only.
            if (last.outcome != shell::BackupResult::Done) {
                std::fprintf(stderr, "backup failed: %s %s\n", last.message.c_str(), last.detail.c_str());
                return 1;
            }
        }
    }
    std::printf("dump %.1f MiB, archive (level 6) %.1f MiB\n", fs::file_size(dir / "plain.sql") / 1048576.0,
                fs::file_size(last.archive) / 1048576.0);
    plain.print("plain mysqldump --single-transaction > file");
    level1.print("backup, deflate level 1 (the program's)");
    level6.print("backup, deflate level 6");
    std::printf("ratio backup / plain dump (p50): level 1 %.2f, level 6 %.2f\n", level1.pct(0.5) / plain.pct(0.5),
                level6.pct(0.5) / plain.pct(0.5));
    // The format has no newline of its own: fgets keeps the one that ends the load line, and the
    // fallback "?" brings one too.
    std::printf("CPU of mysqldump and this process, a run: plain %.0f ms, backup (level 1) %.0f ms; load %s",
                cpuPlain * 1000 / runs, cpuLevel1 * 1000 / runs, [] {
                    // Static, because the returned pointer is read by printf after the lambda has
                    // ended.
                    static char line[64] = "?\n";
                    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
                        if (!std::fgets(line, sizeof line, f)) line[0] = 0;
                        std::fclose(f);
                    }
                    return line;
                }());

    // The archive back into an empty database.
    Stats restore;
    for (int i = 0; i < 2; ++i) {
        // A new database for each pass, since the second restore would otherwise meet the rows of
        // the first; it is created before the clock starts.
        vtest::FreshDatabase target("bench_restore");
        shell::RestoreJob job;
        job.archive = last.archive;
        job.db = target.settings();
        const auto t = Clock::now();
        const auto counts = shell::restoreBackup(job);
        restore.add(t);
        if (i == 0)
            for (const auto& [table, n] : counts) std::printf("  %-24s %8lld rows\n", table.c_str(), n);
    }
    restore.print("restore of the archive into an empty database");
    // Removed only after the restores, which read the archive of the last backup.
    fs::remove_all(dir);
    return 0;
}
