// Figures of the database backup on a ten-year data set (2,000 packages, 60,000 contracts,
// 150,000 passengers, 40,000 reserva rows, 40,000 clients, 60,000 seats), beside the pipeline an
// operator would run by hand, `mysqldump --single-transaction ... | gzip -1 > FILE`, in turns,
// both on the same cores; then the restore of the archive into an empty database.
//
//   bench_shell_backup [--turns 7] [--cores 11,12]
//
// --cores: where the backup (this process's thread, its packing thread and mysqldump) and the
// pipeline run, as the server would; the database runs where it was started. Each run's peak
// disk use (the blocks of the files in its folder, sampled every 5 ms from another core) is
// printed beside the archive's size.
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>

#include "bench/support/cores.h"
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

// The disk a folder's files take (their blocks), at its largest while the object lives.
class DiskPeak {
public:
    DiskPeak(fs::path folder, const cpu_set_t& cores) : folder_(std::move(folder)) {
        thread_ = std::thread([this, cores] {
            sched_setaffinity(0, sizeof cores, &cores);
            while (!stop_) {
                std::uintmax_t used = 0;
                std::error_code ec;
                for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
                    struct stat st {};
                    if (::stat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
                        used += static_cast<std::uintmax_t>(st.st_blocks) * 512;
                }
                peak_ = std::max<std::uintmax_t>(peak_, used);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    std::uintmax_t stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return peak_;
    }
    ~DiskPeak() { stop(); }

private:
    fs::path folder_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uintmax_t> peak_{0};
    std::thread thread_;
};

// What an operator would run by hand, with the program's own dump options.
void pipeline(const config::Database& db, const fs::path& file) {
    const shell::PasswordFile password(db.password);
    std::string command = "mysqldump '" + password.option() + "'";
    for (std::string& o : shell::serverOptions(db)) command += " '" + o + "'";
    command += " --single-transaction --default-character-set=utf8mb4 -v -e '" + db.name + "' 2>/dev/null | gzip -1 > '" +
               file.string() + "'";
    shell::ChildProgram p({"sh", "-c", command}, -1, -1);
    p.wait();
    if (p.exitCode() != 0) std::fprintf(stderr, "pipeline: %s\n", p.errors().c_str());
}

double mib(std::uintmax_t bytes) { return static_cast<double>(bytes) / 1048576.0; }

}  // namespace

int main(int argc, char** argv) {
    int runs = 7;
    std::string cores;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i], v = argv[i + 1];
        if (k == "--turns") runs = std::max(1, std::atoi(v.c_str()));
        else if (k == "--cores") cores = v;
        else {
            std::fprintf(stderr, "opção desconhecida: %s\n", k.c_str());
            return 2;
        }
    }
    cpu_set_t mine;
    sched_getaffinity(0, sizeof mine, &mine);
    const cpu_set_t work = cores.empty() ? mine : bench::parseCores(cores);
    cpu_set_t others = mine;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &work) && CPU_COUNT(&others) > 1) CPU_CLR(c, &others);

    vtest::FreshDatabase fresh("bench_backup");
    {
        db::Connection c(fresh.settings());
        const auto t = Clock::now();
        bench::fillTenYears(c);
        std::printf("dados de dez anos gravados em %.1f s\n", std::chrono::duration<double>(Clock::now() - t).count());
    }
    const fs::path dir = fs::temp_directory_path() / ("vialuna-bench-backup-" + server::randomHex(6));
    fs::create_directories(dir / "pipeline");
    std::printf("%s\n", bench::machineLoad().c_str());
    std::printf("backup e pipeline nos núcleos %s; amostras de disco nos núcleos %s; %d turnos alternados\n",
                bench::coresText(work).c_str(), bench::coresText(others).c_str(), runs);

    Stats piped, backup;
    double cpuPiped = 0, cpuBackup = 0;
    std::uintmax_t diskPiped = 0, diskBackup = 0;
    shell::BackupResult last;
    // The backup and the pipeline run from this thread held to the cores; what they start
    // (threads, mysqldump, gzip) is held there with it.
    sched_setaffinity(0, sizeof work, &work);
    for (int i = 0; i < runs; ++i) {
        {
            const fs::path file = dir / "pipeline" / "backup.sql.gz";
            fs::remove(file);
            DiskPeak disk(dir / "pipeline", others);
            const auto t = Clock::now();
            const double cpu = cpuSeconds();
            pipeline(fresh.settings(), file);
            piped.add(t);
            cpuPiped += cpuSeconds() - cpu;
            diskPiped = std::max(diskPiped, disk.stop());
        }
        {
            shell::BackupJob job;
            job.folder = dir / "backup";
            job.db = fresh.settings();
            // The day's first backup: no earlier archive beside it.
            fs::remove_all(job.folder);
            fs::create_directories(job.folder);
            DiskPeak disk(job.folder, others);
            const auto t = Clock::now();
            const double cpu = cpuSeconds();
            last = shell::makeBackup(job);
            backup.add(t);
            cpuBackup += cpuSeconds() - cpu;
            diskBackup = std::max(diskBackup, disk.stop());
            if (last.outcome != shell::BackupResult::Done) {
                std::fprintf(stderr, "o backup falhou: %s %s\n", last.message.c_str(), last.detail.c_str());
                return 1;
            }
        }
    }
    sched_setaffinity(0, sizeof mine, &mine);
    const std::uintmax_t archive = fs::file_size(last.archive);
    std::printf("dump %.1f MiB; arquivo do backup %.1f MiB; mysqldump | gzip -1: %.1f MiB\n", mib(last.dumpBytes),
                mib(archive), mib(fs::file_size(dir / "pipeline" / "backup.sql.gz")));
    piped.print("mysqldump --single-transaction | gzip -1 > arquivo", 52, 0);
    backup.print("backup do programa (dump direto no arquivo zip)", 52, 0);
    std::printf("razão backup / pipeline (p50): %.2f\n", backup.pct(0.5) / piped.pct(0.5));
    std::printf("processador por turno: pipeline %.0f ms, backup %.0f ms\n", cpuPiped * 1000 / runs,
                cpuBackup * 1000 / runs);
    std::printf("pico de disco: pipeline %.1f MiB, backup %.1f MiB (o arquivo: %.1f MiB)\n", mib(diskPiped), mib(diskBackup),
                mib(archive));
    std::printf("%s\n", bench::machineLoad().c_str());

    // The archive back into an empty database.
    Stats restore;
    for (int i = 0; i < 2; ++i) {
        vtest::FreshDatabase target("bench_restore");
        shell::RestoreJob job;
        job.archive = last.archive;
        job.db = target.settings();
        const auto t = Clock::now();
        const auto counts = shell::restoreBackup(job);
        restore.add(t);
        if (i == 0)
            for (const auto& [table, n] : counts) std::printf("  %-24s %8lld linhas\n", table.c_str(), n);
    }
    restore.print("restauração do arquivo num banco vazio", 52, 0);
    fs::remove_all(dir);
    return 0;
}
