#include "shell/backup.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "config/clock.h"
#include "config/write_all.h"
#include "db/pool.h"
#include "server/ui/dialogs.h"
#include "server/ui/text.h"
#include "session/main_module.h"
#include "shell/program.h"
#include "shell/zip.h"

namespace shell {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMinimumDump = 1024;
// Of a dump that fails, the beginning kept in memory and left in the dump file.
constexpr std::size_t kKeptHead = 1 << 20;

// A descriptor closed when it goes.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

std::string fileError(const fs::path& path, int err) {
    return "não foi possível gravar " + path.string() + ": " + ui::systemErrorText(err);
}

// The lines of the dump program's complaints, without its verbose progress lines.
std::string dumpComplaint(const std::string& errors) {
    std::string out, line;
    for (std::size_t i = 0; i <= errors.size(); ++i) {
        if (i < errors.size() && errors[i] != '\n') {
            line += errors[i];
            continue;
        }
        if (!line.empty() && line.rfind("-- ", 0) != 0) out += (out.empty() ? "" : " | ") + line;
        line.clear();
    }
    return out;
}

// "30 minutos", "1 segundo".
std::string durationText(std::chrono::seconds limit) {
    const long long s = limit.count();
    if (s >= 60 && s % 60 == 0) return s == 60 ? "1 minuto" : std::to_string(s / 60) + " minutos";
    return s == 1 ? "1 segundo" : std::to_string(s) + " segundos";
}

// Packs the dump on a thread of its own while the reading goes on, as a pipe into gzip would:
// the dump program never waits for the compression, only for the disk.
class Packer {
public:
    explicit Packer(ZipEntryWriter& zip) : zip_(zip), thread_([this] { run(); }) {}
    ~Packer() { finish(); }

    // A free buffer of 1 MiB; waits while a few are still being packed.
    std::vector<char> take() {
        std::unique_lock lk(m_);
        changed_.wait(lk, [this] { return !free_.empty() || made_ < kBuffers; });
        if (free_.empty()) {
            ++made_;
            return std::vector<char>(1 << 20);
        }
        std::vector<char> b = std::move(free_.back());
        free_.pop_back();
        return b;
    }
    // Hands the first `size` bytes of `buffer` over for packing.
    void give(std::vector<char> buffer, std::size_t size) {
        std::lock_guard lk(m_);
        full_.push_back({std::move(buffer), size});
        changed_.notify_all();
    }
    // True once packing has failed: the rest of the dump is of no use.
    bool failed() const { return failed_; }
    // Waits until everything handed over is packed; what went wrong, if anything.
    std::string finish() {
        {
            std::lock_guard lk(m_);
            done_ = true;
            changed_.notify_all();
        }
        if (thread_.joinable()) thread_.join();
        return error_;
    }

private:
    static constexpr int kBuffers = 6;
    void run() {
        for (;;) {
            std::pair<std::vector<char>, std::size_t> item;
            {
                std::unique_lock lk(m_);
                changed_.wait(lk, [this] { return !full_.empty() || done_; });
                if (full_.empty()) return;
                item = std::move(full_.front());
                full_.pop_front();
            }
            if (!failed_) {
                try {
                    zip_.write(item.first.data(), item.second);
                } catch (const std::exception& e) {
                    error_ = e.what();
                    failed_ = true;
                }
            }
            std::lock_guard lk(m_);
            free_.push_back(std::move(item.first));
            changed_.notify_all();
        }
    }

    ZipEntryWriter& zip_;
    std::mutex m_;
    std::condition_variable changed_;
    std::deque<std::pair<std::vector<char>, std::size_t>> full_;
    std::vector<std::vector<char>> free_;
    int made_ = 0;
    bool done_ = false;
    std::atomic<bool> failed_{false};
    std::string error_;  // written by the thread before failed_, read after it ended
    std::thread thread_;  // last: it starts once the rest is made
};

// The beginning of a dump that failed, as the dump file it would have been: what a supervisor
// looks into. Quietly: the failure itself is what the user is told.
void keepFailedDump(const fs::path& path, const std::string& head) {
    Fd f(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (f.fd >= 0) config::writeAll(f.fd, head.data(), head.size());
}

// Removes a file, quietly: it may well not be there.
void removeQuietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

}  // namespace

std::string backupArchiveName(std::time_t day) {
    const config::clock::Local t = config::clock::local(static_cast<std::int64_t>(day) * 1'000'000);
    char name[32];
    std::snprintf(name, sizeof name, "%04d%02d%02d.zip", t.year, t.month, t.day);
    return name;
}

BackupResult makeBackup(const BackupJob& job) {
    BackupResult r;
    std::error_code ec;
    fs::create_directories(job.folder, ec);
    if (ec) {
        r.outcome = BackupResult::FolderFailed;
        r.message = std::string(kBackupError) + "não foi possível criar a pasta " + job.folder.string() + ": " +
                    ui::systemErrorText(ec.value());
        return r;
    }

    // One backup at a time: every run shares the dump file's name and, on one day, the archive.
    const fs::path lockPath = job.folder / "backup.lock";
    Fd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (lock.fd < 0) {
        r.outcome = BackupResult::FolderFailed;
        r.message = std::string(kBackupError) + fileError(lockPath, errno);
        return r;
    }
    if (::flock(lock.fd, LOCK_EX | LOCK_NB) != 0) {
        r.outcome = BackupResult::Busy;
        r.message = kBackupBusy;
        return r;
    }

    const std::string name = backupArchiveName(job.now ? *job.now : static_cast<std::time_t>(config::clock::nowUtcMicros() / 1'000'000));
    r.archive = job.folder / name;
    const fs::path origem = job.folder / "backup.sql";
    const fs::path partial = job.folder / (name + ".parcial");
    removeQuietly(origem);
    removeQuietly(partial);

    // The dump streams into the new archive: no uncompressed copy reaches the disk.
    std::unique_ptr<ZipEntryWriter> zip;
    try {
        zip = std::make_unique<ZipEntryWriter>(partial, "backup.sql", job.level);
    } catch (const std::exception& e) {
        r.outcome = BackupResult::ZipFailed;
        r.message = std::string(kBackupZipError) + e.what();
        return r;
    }
    const auto giveUp = [&] {
        zip.reset();
        removeQuietly(partial);
    };

    const auto deadline = ChildProgram::Clock::now() + job.limit;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    Fd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);
    ::fcntl(readEnd.fd, F_SETPIPE_SZ, 1 << 20);

    std::unique_ptr<ChildProgram> program;
    std::string head;  // the dump's first bytes, kept for a dump that fails
    std::string zipError;
    std::time_t written = std::time(nullptr);
    try {
        const PasswordFile password(job.dumpPassword.empty() ? job.db.password : job.dumpPassword);
        std::vector<std::string> argv{job.dumpProgram, password.option()};
        for (std::string& o : serverOptions(job.db)) argv.push_back(std::move(o));
        for (const char* o : {"--single-transaction", "--default-character-set=utf8mb4", "-v", "-e"}) argv.push_back(o);
        argv.push_back(job.db.name);
        program = std::make_unique<ChildProgram>(argv, -1, writeEnd.fd);
        writeEnd.reset();
        // The option file may go once the program has read it, at the latest when it ends.
        Packer packer(*zip);
        std::vector<char> buf = packer.take();
        bool timedOut = false;
        while (!packer.failed()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - ChildProgram::Clock::now());
            if (left.count() <= 0) {
                timedOut = true;
                break;
            }
            pollfd p{readEnd.fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 60000)));
            if (ready < 0 && errno != EINTR) throw std::system_error(errno, std::generic_category(), "poll");
            if (ready <= 0) continue;
            const ssize_t n = ::read(readEnd.fd, buf.data(), buf.size());
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                throw std::system_error(errno, std::generic_category(), "read");
            }
            if (n == 0) break;
            if (head.size() < kKeptHead)
                head.append(buf.data(), std::min(static_cast<std::size_t>(n), kKeptHead - head.size()));
            r.dumpBytes += static_cast<std::uint64_t>(n);
            packer.give(std::move(buf), static_cast<std::size_t>(n));
            buf = packer.take();
        }
        written = std::time(nullptr);
        zipError = packer.finish();
        if (!zipError.empty()) {
            // The archive cannot be written: the rest of the dump has nowhere to go.
            program->kill();
            giveUp();
            r.outcome = BackupResult::ZipFailed;
            r.message = std::string(kBackupZipError) + zipError;
            return r;
        }
        if (timedOut || !program->waitUntil(deadline)) {
            program->kill();
            giveUp();
            r.outcome = BackupResult::TimedOut;
            r.message = "Atenção! O backup não terminou em " + durationText(job.limit) +
                        " e foi interrompido; o backup anterior do dia foi mantido. Entre em contato com o suporte.";
            return r;
        }
    } catch (const std::system_error& e) {
        // The program could not start: nothing was dumped, as with a failed dump.
        if (!program) r.detail = std::string("não foi possível executar ") + job.dumpProgram + ": " + e.what();
        else throw;
    }

    const int exitCode = program ? program->exitCode() : -1;
    if (program && exitCode != 0)
        r.detail = job.dumpProgram + " terminou com o código " + std::to_string(exitCode) + ": " +
                   dumpComplaint(program->errors());
    if (exitCode != 0 || r.dumpBytes < kMinimumDump) {
        // No archive is made; what the dump wrote (its beginning) stays for whoever looks into it.
        giveUp();
        keepFailedDump(origem, head);
        r.outcome = BackupResult::DumpFailed;
        r.message = kBackupDumpFailed;
        if (r.detail.empty()) r.detail = "o dump tem só " + std::to_string(r.dumpBytes) + " bytes";
        return r;
    }

    try {
        // Dated when the dump's last byte arrived, as the dump file would have been.
        zip->finish(written);
        checkZipEntry(partial, "backup.sql", r.dumpBytes, zip->crc(), zip->compressedSize());
        // Only a complete archive, on the disk, takes the place of the day's one.
        if (::rename(partial.c_str(), r.archive.c_str()) != 0) throw std::runtime_error(fileError(r.archive, errno));
        Fd dir(::open(job.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.fd >= 0) ::fsync(dir.fd);
    } catch (const std::exception& e) {
        giveUp();
        r.outcome = BackupResult::ZipFailed;
        r.message = std::string(kBackupZipError) + e.what();
        return r;
    }
    return r;
}

BackupJob sessionBackupJob() {
    BackupJob job;
    job.folder = ui::AppFolder() / "backup";
    job.db = session::UniMainModule().conexao->settings();
    job.dumpPassword = config::current().dumpPassword;
    return job;
}

void runBackup() { runBackup(sessionBackupJob()); }

void runBackup(const BackupJob& job) {
    const BackupResult r = makeBackup(job);
    if (!r.detail.empty()) std::cerr << "vialuna: backup: " << r.detail << std::endl;
    if (!r.message.empty()) ui::ShowMessage(r.message);
}

}  // namespace shell
