/*
 * Checks a login and password against the user table, slows down repeated attempts and recognises
 * browsers by signed marks in a cookie. attemptSignIn joins the parts: it finds the users for the
 * login, picks the keys to count under, books the attempt with the throttle, waits, and then
 * checks the password. The attempt is counted before its result is known, and a success takes it
 * back. The throttle and the mark keys are shared by the whole process, each behind a mutex. The
 * throttle's counts live in memory, while the mark key is kept in a file when possible.
 */
#include "session/sign_in.h"

#include "config/settings.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "db/dataset.h"
#include "db/text.h"
#include "server/session.h"
#include "session/password.h"

namespace session {
namespace {

// Compares in a time that does not depend on where the texts differ.
bool sameText(const std::string& a, const std::string& b) {
    // sodium_memcmp needs equal lengths. Leaving early here tells nothing about a mark's content,
    // as marksOf lets through a single length.
    if (a.size() != b.size()) return false;
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

// admit works out the delay from how many attempts are kept, so this must not fall below a book's
// free count plus 5, or the longest delays would never be reached.
constexpr std::size_t kAttemptsKept = 32;  // past the free ones and five doublings
constexpr std::size_t kKeyBytes = crypto_auth_hmacsha256_KEYBYTES;
// This and kMacChars also fix the cookie's format: a mark is 16 + 1 + 32 = 49 characters, and
// changing either makes marksOf drop the marks already handed out.
constexpr std::size_t kNumberChars = 16;  // 64 random bits, in hex
constexpr std::size_t kMacChars = 32;     // the first 128 bits of the HMAC, in hex

// sodium_bin2hex also writes a closing zero, hence size + 1; it lands on the string's own
// terminator.
std::string hex(const unsigned char* bytes, std::size_t n) {
    std::string out(n * 2, '\0');
    sodium_bin2hex(out.data(), out.size() + 1, bytes, n);
    return out;
}

// Lower case only, as hex writes it. An empty text would pass, so marksOf checks the length first.
bool isHex(std::string_view t) {
    return std::all_of(t.begin(), t.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The marks of a cookie ("number.mac" joined by "_"), well formed only.
std::vector<std::string> marksOf(std::string_view cookie) {
    std::vector<std::string> marks;
    // Malformed pieces are skipped without ending the search. The cap on the marks taken bounds
    // how many HMACs recognise computes for one long cookie.
    while (!cookie.empty() && marks.size() < 4 * DeviceMarks::kMarksKept) {
        const auto end = cookie.find('_');
        const std::string_view m = cookie.substr(0, end);
        cookie = end == std::string_view::npos ? std::string_view{} : cookie.substr(end + 1);
        // The length is tested first, so that reading the character at the dot's place stays
        // within the piece.
        if (m.size() == kNumberChars + 1 + kMacChars && m[kNumberChars] == '.' && isHex(m.substr(0, kNumberChars)) &&
            isHex(m.substr(kNumberChars + 1)))
            marks.emplace_back(m);
    }
    return marks;
}

std::string randomKey() {
    std::string key(kKeyBytes, '\0');
    randombytes_buf(key.data(), key.size());
    return key;
}

// The key kept in the folder, made there when missing; empty when the folder cannot keep one.
std::string keptKey(const std::filesystem::path& file) {
    {
        // A file of another size is not used, nor is it replaced: the link below fails on the
        // existing name and the result is empty, which makes DeviceMarks take a random key.
        std::ifstream in(file, std::ios::binary);
        std::string key((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (key.size() == kKeyBytes) return key;
    }
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    // The key is written under another name first, so that the final name appears only with a
    // whole key behind it.
    const std::filesystem::path part = file.string() + ".parcial";
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return {};
    const std::string key = randomKey();
    // A short write counts as a failure. The fsync comes before the link, so that the final name
    // is not given to content still waiting to reach the disk.
    const bool written = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
    ::close(fd);
    // Two processes making it at once: the first rename wins, and both read what it left.
    if (!written || ::link(part.c_str(), file.c_str()) != 0) {
        // Unlike a rename, link fails when the name exists, so a key already in use is never
        // overwritten; what the file holds then decides the result.
        std::filesystem::remove(part, ec);
        std::ifstream in(file, std::ios::binary);
        std::string other((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return other.size() == kKeyBytes ? other : std::string();
    }
    // After the link both names lead to the same file, so removing this one leaves the key in
    // place.
    std::filesystem::remove(part, ec);
    return key;
}

}  // namespace

// Can return several users when the column's collation takes their logins as equal; the password
// then decides between them in checkSignIn.
std::vector<SignInCandidate> findSignInCandidates(db::Dataset& qaux, const std::string& login) {
    qaux.close();
    qaux.setSql("select codigo, login, supervisor, senha   from usuario  where login = :login  and ativo = \"S\" ");
    qaux.paramByName("login").setString(login);
    qaux.open();
    std::vector<SignInCandidate> found;
    // The rows are in memory: no connection is held while the slow hashes are checked.
    for (qaux.first(); !qaux.eof(); qaux.next()) {
        // A null password stays apart as nullopt. checkSignIn passes over both null and empty
        // ones, so such a user cannot sign in here.
        const db::Field& senha = qaux.fieldByName("senha");
        found.push_back(SignInCandidate{qaux.fieldByName("codigo").asInteger(), qaux.fieldByName("login").asString(),
                                        qaux.fieldByName("supervisor").asString() == "S",
                                        senha.isNull() ? std::nullopt : std::optional(senha.asString())});
    }
    qaux.close();
    return found;
}

// Tries the candidates in order and stops at the first whose password matches. qaux is used again
// on the way, so the candidates must be copies and not fields of it.
std::optional<SignedInUser> checkSignIn(db::Dataset& qaux, const std::vector<SignInCandidate>& candidates,
                                        const std::string& password) {
    std::optional<SignedInUser> found;
    std::string matched;
    bool checked = false;
    for (const SignInCandidate& c : candidates) {
        // An empty password never matches, not even a stored one that is blank; checked stays
        // false, so the time of a hash is still spent below.
        if (password.empty()) break;
        if (!c.senha || c.senha->empty()) continue;
        const std::string& stored = *c.senha;
        bool ok;
        // Set before either branch, since both spend the time of a hash; verifyNothing further
        // down then runs only when no candidate cost any.
        checked = true;
        if (session::isPasswordHash(stored)) {
            ok = session::verifyPassword(password, stored);
        } else {
            // In the clear, as the earlier system left it: compared as it compared it, by the
            // column's collation (case, accents and trailing blanks did not count), and as slow
            // as a hash, so that the time tells nothing. What was typed is what gets hashed.
            session::verifyNothing(password);
            qaux.close();
            qaux.setSql("select codigo from usuario where codigo = :codigo and senha = :digitada");
            qaux.paramByName("codigo").setInteger(c.codigo);
            qaux.paramByName("digitada").setString(password);
            qaux.open();
            ok = !qaux.isEmpty();
            qaux.close();
        }
        if (!ok) continue;
        found = SignedInUser{c.codigo, c.login, c.supervisor};
        matched = stored;
        break;
    }
    // No login, no password to check: the same time as a wrong password.
    if (!checked) session::verifyNothing(password);
    if (found && session::needsRehash(matched)) {
        // Unless someone changed the password meanwhile, the clear text or the older hash gives
        // way to a hash at today's cost.
        qaux.close();
        qaux.setSql("update usuario set senha = :senha where codigo = :codigo and senha = :antiga");
        qaux.paramByName("senha").setString(session::hashPassword(password));
        qaux.paramByName("codigo").setInteger(found->codigo);
        // When the stored password has changed since it was read, no row is updated and the
        // sign-in still stands.
        qaux.paramByName("antiga").setString(matched);
        qaux.execute();
    }
    return found;
}

// Counts no attempt and makes no one wait; attemptSignIn is the way in that does.
std::optional<SignedInUser> signIn(db::Dataset& qaux, const std::string& login, const std::string& password) {
    return checkSignIn(qaux, findSignInCandidates(qaux, login), password);
}

// Gives one text for the spellings of a login that the collation takes as equal. The throttle's
// keys are built from it, so a looser or stricter folding would merge or split the counts.
std::string foldLogin(std::string_view login) {
    std::string out = db::collationText(login);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// ---------------------------------------------------------------------------------------------
// Device marks

DeviceMarks::DeviceMarks(std::string key) : key_(std::move(key)) {
    // Also takes the empty key that keptKey returns on failure. Marks made with a random key are
    // recognised only while this object lives.
    if (key_.size() != kKeyBytes) key_ = randomKey();
}

// The user's codigo is part of the signed text, so a mark issued for user 7 is not recognised for
// user 8. Changing the prefix, the order or the separators makes the marks already issued unknown.
std::string DeviceMarks::mac(const std::string& number, std::int32_t codigo) const {
    const std::string message = "vialuna-dispositivo:" + std::to_string(codigo) + ":" + number;
    unsigned char out[crypto_auth_hmacsha256_BYTES];
    crypto_auth_hmacsha256_state st;
    crypto_auth_hmacsha256_init(&st, reinterpret_cast<const unsigned char*>(key_.data()), key_.size());
    crypto_auth_hmacsha256_update(&st, reinterpret_cast<const unsigned char*>(message.data()), message.size());
    crypto_auth_hmacsha256_final(&st, out);
    return hex(out, kMacChars / 2);
}

// Nothing is stored about the new mark: its second half is enough for recognise to tell later that
// it was issued with this key for this user.
std::string DeviceMarks::issue(std::int32_t codigo) const {
    unsigned char n[kNumberChars / 2];
    randombytes_buf(n, sizeof n);
    const std::string number = hex(n, sizeof n);
    return number + "." + mac(number, codigo);
}

// One cookie can carry marks of several users, so each is tried against this codigo. The number
// returned becomes the key of the throttle's device count; empty means the browser is not known
// for this user.
std::string DeviceMarks::recognise(std::string_view cookie, std::int32_t codigo) const {
    for (const std::string& m : marksOf(cookie)) {
        const std::string number = m.substr(0, kNumberChars);
        if (sameText(m.substr(kNumberChars + 1), mac(number, codigo))) return number;
    }
    return {};
}

std::string DeviceMarks::add(std::string_view cookie, const std::string& mark) {
    std::vector<std::string> marks = marksOf(cookie);
    // Taking out an equal mark before appending keeps the list free of repeats and ordered from
    // oldest to newest, so the cut below drops the oldest. Marks of other users stay, as they are
    // not verified here.
    std::erase(marks, mark);
    marks.push_back(mark);
    if (marks.size() > kMarksKept) marks.erase(marks.begin(), marks.end() - static_cast<std::ptrdiff_t>(kMarksKept));
    std::string out;
    for (const std::string& m : marks) out += (out.empty() ? "" : "_") + m;
    return out;
}

const DeviceMarks& DeviceMarks::process(const std::string& appFolder) {
    static std::mutex m;
    static std::map<std::string, std::unique_ptr<DeviceMarks>> byFolder;
    std::lock_guard lk(m);
    // Several hosts behind one load balancer share one key: a file that each names.
    const std::string& shared = config::current().deviceKeyFile;
    const std::filesystem::path file =
        shared.empty() ? std::filesystem::path(appFolder) / "dispositivos.chave" : std::filesystem::path(shared);
    // One object for each key file, never removed, so the reference returned stays valid after the
    // lock is released. The file is read once: a later change to it is not seen until the process
    // restarts.
    auto& slot = byFolder[file.string()];
    if (!slot) slot = std::make_unique<DeviceMarks>(keptKey(file));
    return *slot;
}

// ---------------------------------------------------------------------------------------------
// Throttle

SignInThrottle& SignInThrottle::process() {
    static SignInThrottle throttle;
    return throttle;
}

SignInThrottle::Keys SignInThrottle::keysFor(const std::vector<SignInCandidate>& candidates, std::string_view login,
                                             const DeviceMarks* marks, std::string_view deviceCookie,
                                             const std::string& address) {
    Keys keys;
    if (candidates.empty()) {
        // The prefix chooses the book in admit. Logins that match no user are kept apart from the
        // real accounts, so a run of invented ones cannot push an account's count out of its book.
        keys.account = "l:" + foldLogin(login);
    } else {
        // The lowest codigo gives the same key whatever order the rows come in.
        const auto lowest = std::min_element(candidates.begin(), candidates.end(),
                                             [](const auto& a, const auto& b) { return a.codigo < b.codigo; });
        keys.account = "u:" + std::to_string(lowest->codigo) + ":" + foldLogin(lowest->login);
        for (const SignInCandidate& c : candidates)
            if (marks && keys.device.empty()) keys.device = marks->recognise(deviceCookie, c.codigo);
    }
    // The address counts only for a browser that is not recognised, so others behind the same
    // address do not slow down a known one.
    if (keys.device.empty()) keys.address = address;
    return keys;
}

SignInThrottle::Track* SignInThrottle::find(Book& book, const std::string& key, Clock::time_point now) {
    const auto it = book.tracks.find(key);
    if (it == book.tracks.end()) return nullptr;
    Track& t = it->second;
    while (!t.attempts.empty() && now - t.attempts.front() >= kWindow) t.attempts.pop_front();
    // A track with no recent attempts is still kept while its next slot lies ahead, or the delay
    // already set would be lost.
    if (t.attempts.empty() && t.nextSlot <= now) {
        // The list entry goes first, because t lives inside the map entry that the next line
        // destroys.
        book.lru.erase(t.lru);
        book.tracks.erase(it);
        return nullptr;
    }
    // Marks the key as the most recently used; splice moves the node without making t.lru invalid.
    book.lru.splice(book.lru.end(), book.lru, t.lru);
    return &t;
}

SignInThrottle::Track& SignInThrottle::get(Book& book, const std::string& key) {
    if (const auto it = book.tracks.find(key); it != book.tracks.end()) return it->second;
    // The limit holds for each book by itself. The floor of 1 ensures there is an entry to drop
    // here, and the one dropped is the least recently used.
    if (book.tracks.size() >= std::max<std::size_t>(maxKeys_, 1)) {
        book.tracks.erase(book.lru.front());
        book.lru.pop_front();
    }
    Track& t = book.tracks[key];
    t.lru = book.lru.insert(book.lru.end(), key);
    return t;
}

// Looks at all the keys before writing to any, then books the attempt under each. As the slot is
// taken under the lock before anyone waits, attempts arriving together line up one after another
// instead of sharing a turn.
SignInThrottle::Admission SignInThrottle::admit(const Keys& keys, Clock::time_point now) {
    std::lock_guard lk(m_);
    std::vector<std::pair<Book*, const std::string*>> counted;
    if (!keys.device.empty()) {
        counted.emplace_back(&devices_, &keys.device);
    } else {
        if (!keys.account.empty()) counted.emplace_back(keys.account.rfind("u:", 0) == 0 ? &accounts_ : &logins_, &keys.account);
        if (!keys.address.empty()) counted.emplace_back(&addresses_, &keys.address);
    }
    Clock::time_point start = now;
    for (const auto& [book, key] : counted)
        if (const Track* t = find(*book, *key, now); t && t->attempts.size() >= book->free)
            start = std::max(start, t->nextSlot);
    // A refused attempt is not booked, so repeating it does not push the next slot further away.
    if (start - now > kLongestWait) return Admission{true, std::chrono::milliseconds(0), now};
    for (const auto& [book, key] : counted) {
        Track& t = get(*book, *key);
        // Records the moment the attempt may run, not the one it came in; succeeded looks it up by
        // this value.
        t.attempts.push_back(start);
        while (t.attempts.size() > kAttemptsKept) t.attempts.pop_front();
        if (t.attempts.size() >= book->free) {
            // The attempt that fills the free count sets a gap of 1 second; the following ones set
            // 2, 4, 8, 16 and then 32, each cut to kLongestWait.
            const std::size_t doublings = std::min<std::size_t>(t.attempts.size() - book->free, 5);
            t.nextSlot = start + std::min<Clock::duration>(std::chrono::seconds(1) * (1 << doublings), kLongestWait);
        }
    }
    // Rounded up, so that the wait does not end before the slot begins.
    return Admission{false, std::chrono::ceil<std::chrono::milliseconds>(start - now), start};
}

// Needs the same keys and admission that admit worked with, or the attempt would not be found.
void SignInThrottle::succeeded(const Keys& keys, const Admission& admitted) {
    std::lock_guard lk(m_);
    if (!keys.device.empty()) {
        // The browser proved itself: its own failures go.
        if (const auto it = devices_.tracks.find(keys.device); it != devices_.tracks.end()) {
            devices_.lru.erase(it->second.lru);
            devices_.tracks.erase(it);
        }
        return;
    }
    // The attempt that signed in is no failure; the others stay.
    const auto drop = [&](Book& book, const std::string& key) {
        const auto it = book.tracks.find(key);
        if (it == book.tracks.end()) return;
        // Removes a single entry, searching from the newest; when it has already aged out nothing
        // changes. The next slot is not moved back, but it delays no one while the attempts left
        // are below the free count.
        auto& a = it->second.attempts;
        if (const auto at = std::find(a.rbegin(), a.rend(), admitted.at); at != a.rend()) a.erase(std::next(at).base());
    };
    if (!keys.account.empty()) drop(keys.account.rfind("u:", 0) == 0 ? accounts_ : logins_, keys.account);
    if (!keys.address.empty()) drop(addresses_, keys.address);
}

// Includes tracks whose attempts have expired, since those go only when looked up or pushed out.
std::size_t SignInThrottle::size() const {
    std::lock_guard lk(m_);
    return devices_.tracks.size() + accounts_.tracks.size() + logins_.tracks.size() + addresses_.tracks.size();
}

SignInAttempt attemptSignIn(db::Dataset& qaux, const std::string& login, const std::string& password,
                            server::Session* session) {
    SignInAttempt a;
    // The database says who the login is (its collation ignores case, accents and trailing
    // blanks), so that no way of writing it escapes the count of that user's attempts.
    const auto candidates = findSignInCandidates(qaux, login);
    // Without a session there is neither mark nor address, so the attempt counts under the login
    // alone, and the pauses below are skipped.
    a.marks = session ? &DeviceMarks::process(session->appFolder().string()) : nullptr;
    a.deviceCookie = session ? session->browserCookie(DeviceMarks::kCookie) : std::string();
    // A browser that signed in as this user before counts alone.
    a.keys = SignInThrottle::keysFor(candidates, login, a.marks, a.deviceCookie,
                                     session ? session->address() : std::string());
    SignInThrottle& throttle = SignInThrottle::process();
    // Booked before the password is checked, so that attempts still in progress already count.
    a.admission = throttle.admit(a.keys, SignInThrottle::Clock::now());
    if (a.admission.refused) {
        a.refused = true;
        // A loop of attempts gets no quicker answer than a wrong password's.
        if (session) session->pause(std::chrono::seconds(2));
        return a;
    }
    // The throttle's lock is no longer held here, so one waiting browser does not hold up the
    // others.
    if (a.admission.wait.count() > 0 && session) session->pause(a.admission.wait);
    a.user = checkSignIn(qaux, candidates, password);
    // A wrong password needs no call: admit has already counted it.
    if (a.user) throttle.succeeded(a.keys, a.admission);
    return a;
}

}  // namespace session
