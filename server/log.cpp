/*
 * Formats each event as one line and writes it to a file descriptor, standard error by default.
 * logInfo and logError both go through write, which puts the line together before it takes the
 * mutex, so the lock covers only the output and lines of different threads do not mix. logError
 * also returns the ticket it wrote, so the caller can show the same code.
 */
#include "server/log.h"

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <mutex>

#include "server/random.h"
#include "server/session.h"

namespace server {
namespace {

// Guards logFd and the output of a whole line, so a new descriptor takes effect between two lines.
std::mutex logMutex;
int logFd = 2;
// No line is longer than this: an exception's text may quote what a user sent.
constexpr std::size_t kLineBytes = 4096;

std::string timestamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[40];
    const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    // Padded to three digits: 7 ms is written as .007.
    std::snprintf(buf + n, sizeof buf - n, ".%03d", static_cast<int>(ms));
    return buf;
}

// A line's text on one line: line breaks and other control characters become spaces.
std::string oneLine(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return out;
}

void write(std::string_view level, const std::string& ticket, std::string_view message) {
    std::string line = timestamp() + " " + std::string(level);
    if (!ticket.empty()) line += " [" + ticket + "]";
    if (Session* s = Session::currentOrNull()) {
        line += " sessão " + std::to_string(s->logNumber());
        if (SessionModule* m = s->module()) {
            const std::string login = m->userLogin();
            if (!login.empty()) line += " usuário " + oneLine(login);
        }
    }
    // The message is cut before oneLine copies it, so a huge text costs no more than one line's
    // worth of work.
    line += ": " + oneLine(message.substr(0, kLineBytes));
    if (line.size() > kLineBytes) line = typedPrefix(line, kLineBytes);
    line += "\n";
    std::lock_guard lock(logMutex);
    const char* p = line.data();
    std::size_t left = line.size();
    // The system may take only part of the line, so the loop goes on from there. An error drops
    // the rest and the caller goes on.
    while (left > 0) {
        const ssize_t n = ::write(logFd, p, left);
        if (n <= 0) break;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

}  // namespace

std::string typedPrefix(std::string_view text, std::size_t chars) {
    std::size_t i = 0, n = 0;
    while (i < text.size() && n < chars) {
        // Steps over a first byte and then its continuation bytes (10xxxxxx), so the cut never
        // falls inside a sequence. With chars = 2, "ação" (6 bytes) becomes "aç… (6 bytes)"; a
        // text that fits comes back without the note.
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
        ++n;
    }
    if (i >= text.size()) return std::string(text);
    return std::string(text.substr(0, i)) + "… (" + std::to_string(text.size()) + " bytes)";
}

void logInfo(std::string_view message) { write("INFO", {}, message); }

std::string logError(std::string_view message) {
    std::string ticket = randomHex(4);
    for (char& c : ticket) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    write("ERRO", ticket, message);
    return ticket;
}

void setLogDescriptor(int fd) {
    std::lock_guard lock(logMutex);
    logFd = fd;
}

}  // namespace server
