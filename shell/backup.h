#pragma once
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "config/settings.h"

// The database backup of the main menu: mysqldump of the whole database into the folder
// backup/, packed into the ZIP archive of the day.
namespace shell {

// Messages of the backup, shown as they stand.
inline constexpr const char* kBackupDumpFailed =
    "Seu computador não está adequado para gerar backup do sistema.\n\rEntre em contato com o suporte.";
inline constexpr const char* kBackupZipError = "Erro ao compactar backup:";
inline constexpr const char* kBackupError = "Erro ao gerar backup:";
inline constexpr const char* kBackupBusy =
    "Atenção! Já existe um backup em andamento. Aguarde o término dele e tente novamente.";

// What one backup needs to know.
struct BackupJob {
    std::filesystem::path folder;      // the backup folder: <program folder>/backup
    config::Database db;               // the server, account and database to dump
    std::string dumpPassword;          // the dump's password; empty: the account's own
    std::string dumpProgram = "mysqldump";
    std::chrono::seconds limit{std::chrono::minutes(30)};  // the longest the dump may take
    int level = 1;                     // zlib's compression level
    std::optional<std::time_t> now;    // the day of the archive; empty: now
};

struct BackupResult {
    enum Outcome { Done, Busy, DumpFailed, TimedOut, ZipFailed, FolderFailed } outcome = Done;
    std::string message;               // for the user; empty on success
    std::string detail;                // for the server's log: what the dump program said
    std::filesystem::path archive;     // <folder>/yyyymmdd.zip
    std::uint64_t dumpBytes = 0;
};

// The archive's file name for a day: "yyyymmdd.zip" of the server's local date.
std::string backupArchiveName(std::time_t day);

// Streams the dump straight into a new archive beside the day's one, packed as it arrives: no
// uncompressed copy on the disk, so the disk holds at most the new archive besides the old one.
// Checks the program's exit status and the bytes streamed (at least 1024), then the archive's
// directory against the size and the CRC computed while packing; only then, synced, does it
// replace the day's archive. A failed backup leaves the day's earlier archive as it was; a dump
// that fails leaves its beginning (its first MiB) in <folder>/backup.sql. Only one backup runs
// at a time per folder.
BackupResult makeBackup(const BackupJob& job);

// The job of the current session: its connection's server and database, the program's folder
// backup/, the dump password of the settings.
BackupJob sessionBackupJob();

// The main menu's Backup: runs the session's backup; a failure is shown in a message box (and
// what the dump program said goes to the server's log), a success shows nothing.
void runBackup();
void runBackup(const BackupJob& job);

}  // namespace shell
