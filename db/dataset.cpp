#include "db/dataset.h"

#include <mysql.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numeric>

#include "db/connection.h"
#include "db/pool.h"

namespace db {

// Rows are stored as single byte blocks: a flag byte (bit 0: block of its own on the heap,
// bit 1: 32-bit offsets, bit 2: 8-bit offsets, else 16-bit), the null bits, the fixed slots
// (4 bytes for keys, integers and dates, 8 for the rest), one end offset per variable value,
// then the variable bytes. Rows read from the server sit in a growing arena, trimmed to size
// once the result is in; rows written later get blocks of their own.
struct Dataset::Impl {
    enum Kind : std::uint8_t { I32, I64, Var };
    struct Slot {
        std::uint16_t field;
        Kind kind;
        FieldType type;
        std::int32_t column;
        std::uint32_t pos;  // byte offset of a fixed slot, or the number of a variable value
        int scale;
    };
    std::vector<Slot> slots;
    std::size_t nullBytes = 0, fixedSize = 0, varCount = 0, header = 0;

    std::vector<std::unique_ptr<std::uint8_t[]>> chunks;
    std::uint8_t* cur = nullptr;
    std::size_t left = 0;
    std::size_t nextChunk = 1024;
    std::size_t arenaBytes = 0;
    std::size_t heapBytes = 0;

    static constexpr std::uint8_t kHeap = 1, kWide = 2, kNarrow = 4;

    void layout(const std::vector<std::unique_ptr<Field>>& fields) {
        slots.clear();
        std::size_t fixed = 0, vars = 0;
        for (const auto& f : fields) {
            if (f->slot_ < 0) continue;
            Slot s{static_cast<std::uint16_t>(f->index_), I32, f->type(), f->column_, 0, f->scale()};
            switch (f->type()) {
            case FieldType::Key:
            case FieldType::Integer:
            case FieldType::Date: s.kind = I32; break;
            case FieldType::Text:
            case FieldType::FixedText:
            case FieldType::ExactDecimal:
            case FieldType::Blob: s.kind = Var; break;
            default: s.kind = I64; break;
            }
            if (s.kind == Var) {
                s.pos = static_cast<std::uint32_t>(vars++);
            } else {
                s.pos = static_cast<std::uint32_t>(fixed);
                fixed += s.kind == I32 ? 4 : 8;
            }
            f->slot_ = static_cast<int>(slots.size());
            slots.push_back(s);
        }
        nullBytes = (slots.size() + 7) / 8;
        fixedSize = fixed;
        varCount = vars;
        header = 1 + nullBytes + fixedSize;
    }

    std::uint8_t* arena(std::size_t n) {
        if (n > left) {
            const std::size_t size = std::max(nextChunk, n);
            chunks.emplace_back(new std::uint8_t[size]);
            cur = chunks.back().get();
            left = size;
            arenaBytes += size;
            nextChunk = std::min<std::size_t>(nextChunk * 2, 1 << 20);
        }
        std::uint8_t* p = cur;
        cur += n;
        left -= n;
        return p;
    }

    // Gives back the unused end of the last chunk; `rows` (in arrival order) are moved along.
    void trimArena(std::vector<Row>& rows) {
        if (chunks.empty() || left == 0) return;
        std::uint8_t* old = chunks.back().get();
        const std::size_t used = static_cast<std::size_t>(cur - old);
        std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[used ? used : 1]);
        std::memcpy(exact.get(), old, used);
        for (auto it = rows.rbegin(); it != rows.rend() && it->data >= old && it->data < old + used; ++it)
            it->data = exact.get() + (it->data - old);
        arenaBytes -= used + left;
        arenaBytes += used;
        chunks.back() = std::move(exact);
        cur = chunks.back().get() + used;
        left = 0;
    }

    static std::uint8_t offsetFlag(std::size_t varBytes) {
        return varBytes > 0xFFFF ? kWide : varBytes > 0xFF ? 0 : kNarrow;
    }

    static void putOffset(std::uint8_t* offsets, std::size_t k, std::uint32_t end, std::uint8_t flags) {
        if (flags & kWide) {
            std::memcpy(offsets + k * 4, &end, 4);
        } else if (flags & kNarrow) {
            offsets[k] = static_cast<std::uint8_t>(end);
        } else {
            const std::uint16_t e = static_cast<std::uint16_t>(end);
            std::memcpy(offsets + k * 2, &e, 2);
        }
    }

    void clearArena() {
        chunks.clear();
        cur = nullptr;
        left = 0;
        nextChunk = 1024;
        arenaBytes = 0;
    }

    std::size_t offsetWidth(const std::uint8_t* b) const { return (b[0] & kWide) ? 4 : (b[0] & kNarrow) ? 1 : 2; }

    std::size_t varEnd(const std::uint8_t* b, std::size_t k) const {
        const std::uint8_t* o = b + header + k * offsetWidth(b);
        if (b[0] & kNarrow) return *o;
        if (b[0] & kWide) {
            std::uint32_t v;
            std::memcpy(&v, o, 4);
            return v;
        }
        std::uint16_t v;
        std::memcpy(&v, o, 2);
        return v;
    }

    std::size_t blockSize(const std::uint8_t* b) const {
        return header + varCount * offsetWidth(b) + (varCount ? varEnd(b, varCount - 1) : 0);
    }

    static bool isNull(const std::uint8_t* b, std::size_t s) { return b[1 + s / 8] & (1u << (s % 8)); }

    std::int64_t number(const std::uint8_t* b, const Slot& s) const {
        const std::uint8_t* p = b + 1 + nullBytes + s.pos;
        if (s.kind == I32) {
            std::int32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
        std::int64_t v;
        std::memcpy(&v, p, 8);
        return v;
    }

    std::string_view bytes(const std::uint8_t* b, const Slot& s) const {
        const std::size_t start = s.pos ? varEnd(b, s.pos - 1) : 0;
        const std::size_t end = varEnd(b, s.pos);
        return {reinterpret_cast<const char*>(b + header + varCount * offsetWidth(b) + start), end - start};
    }

    Datum cell(const std::uint8_t* b, std::size_t slotIndex) const {
        const Slot& s = slots[slotIndex];
        if (isNull(b, slotIndex)) return Datum{};
        switch (s.type) {
        case FieldType::Key:
        case FieldType::Integer:
        case FieldType::Int64: return Datum::integer(number(b, s));
        case FieldType::Date: return Datum::date(Date{static_cast<std::int32_t>(number(b, s))});
        case FieldType::DateTime: return Datum::dateTime(DateTime{number(b, s)});
        case FieldType::Time: return Datum::time(DateTime{number(b, s)});
        case FieldType::Decimal: return Datum::decimal(Decimal{number(b, s), s.scale});
        case FieldType::Double: {
            Datum d = Datum::real(0);
            d.num = number(b, s);
            return d;
        }
        case FieldType::ExactDecimal: return Datum::decimalText(std::string(bytes(b, s)));
        case FieldType::Blob: return Datum::blob(std::string(bytes(b, s)));
        default: return Datum::text(std::string(bytes(b, s)));
        }
    }
};

namespace {

std::string fold(std::string_view s, bool accents);

// Text of a value the Brazilian way, without grouping: 1234,56; dd/mm/yyyy.
std::string textOf(const Datum& v) {
    switch (v.kind) {
    case Datum::Kind::Null: return {};
    case Datum::Kind::Integer: return std::to_string(v.num);
    case Datum::Kind::Decimal: return Decimal{v.num, v.scale}.text(',');
    case Datum::Kind::DecimalText: {
        std::string s = v.bytes;
        std::replace(s.begin(), s.end(), '.', ',');
        return s;
    }
    case Datum::Kind::Double: {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.15g", v.asDouble());
        std::string s = buf;
        std::replace(s.begin(), s.end(), '.', ',');
        return s;
    }
    case Datum::Kind::Date: return Date{static_cast<std::int32_t>(v.num)}.text();
    case Datum::Kind::DateTime: return DateTime{v.num}.text();
    case Datum::Kind::Time: return DateTime{v.num}.timeIso().substr(0, 8);
    case Datum::Kind::Text:
    case Datum::Kind::Blob: return v.bytes;
    }
    return {};
}

std::optional<Decimal> decimalOf(const Datum& v) {
    switch (v.kind) {
    case Datum::Kind::Integer: return Decimal{v.num, 0};
    case Datum::Kind::Decimal: return Decimal{v.num, v.scale};
    case Datum::Kind::DecimalText: return Decimal::parse(v.bytes);
    case Datum::Kind::Double: return Decimal::fromDouble(v.asDouble(), 6);
    case Datum::Kind::Text: {
        auto d = Decimal::parseBrazilian(v.bytes);
        return d ? d : Decimal::parse(v.bytes);
    }
    default: return std::nullopt;
    }
}

std::string displayOf(const Field& f, const Datum& v) {
    if (v.isNull()) return {};
    const std::string& format = f.displayFormat();
    if (format.empty()) return textOf(v);
    switch (v.kind) {
    case Datum::Kind::Date: return formatDateTime(DateTime::make(Date{static_cast<std::int32_t>(v.num)}), format);
    case Datum::Kind::DateTime:
    case Datum::Kind::Time: return formatDateTime(DateTime{v.num}, format);
    case Datum::Kind::Integer:
    case Datum::Kind::Decimal:
    case Datum::Kind::DecimalText:
    case Datum::Kind::Double:
        if (auto d = decimalOf(v)) return formatNumber(*d, format);
        return textOf(v);
    default: return textOf(v);
    }
}

// Lower case of ASCII and Latin-1 letters in UTF-8, with accents taken off when `accents`:
// the order people expect of Portuguese names (Álvaro next to Alberto).
std::string fold(std::string_view s, bool accents) {
    static const char base[] = "aaaaaaaceeeeiiiidnooooo*ouuuuyps"  // C3 80..9F (upper)
                               "aaaaaaaceeeeiiiidnooooo/ouuuuypy"; // C3 A0..BF (lower)
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 'A' && c <= 'Z') {
            out += static_cast<char>(c + 32);
        } else if (c == 0xC3 && i + 1 < s.size()) {
            const unsigned char d = static_cast<unsigned char>(s[i + 1]);
            if (d >= 0x80 && d <= 0xBF) {
                if (accents && base[d - 0x80] != '*' && base[d - 0x80] != '/') {
                    out += base[d - 0x80];
                } else {
                    out += static_cast<char>(0xC3);
                    out += static_cast<char>(d >= 0x80 && d <= 0x9E && d != 0x97 ? d + 0x20 : d);
                }
                ++i;
            } else {
                out += static_cast<char>(c);
            }
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Whether typed text holds nothing but the mask's own punctuation and blanks, as an untouched
// "999\.999\.999\-99;1;_" entry does ("___.___.___-__").
bool blankForMask(std::string_view text, std::string_view mask) {
    if (mask.empty() || text.empty()) return false;
    const std::size_t semi = mask.find(';');
    const std::string_view picture = mask.substr(0, semi);
    char blank = '_';
    if (semi != std::string_view::npos) {
        const std::size_t second = mask.find(';', semi + 1);
        if (second != std::string_view::npos && second + 1 < mask.size()) blank = mask[second + 1];
    }
    std::string literals;
    for (std::size_t i = 0; i < picture.size(); ++i) {
        if (picture[i] == '\\' && i + 1 < picture.size()) literals += picture[++i];
        else if (std::string_view("90#LlAaCc!<>").find(picture[i]) == std::string_view::npos) literals += picture[i];
    }
    for (char c : text)
        if (c != blank && c != ' ' && literals.find(c) == std::string::npos) return false;
    return true;
}

bool sameValue(const Datum& a, const Datum& b, bool caseInsensitive) {
    if (a.isNull() || b.isNull()) return a.isNull() && b.isNull();
    if (caseInsensitive && a.kind == Datum::Kind::Text && b.kind == Datum::Kind::Text)
        return fold(a.bytes, false) == fold(b.bytes, false);
    if (a.kind == b.kind) return a == b;
    auto x = decimalOf(a), y = decimalOf(b);
    if (x && y) return *x == *y;
    return textOf(a) == textOf(b);
}

const char* kindName(ApplyResult::Failure::Kind k) {
    switch (k) {
    case ApplyResult::Failure::Kind::Insert: return "inclusão";
    case ApplyResult::Failure::Kind::Update: return "alteração";
    default: return "exclusão";
    }
}

std::string quoteName(const std::string& name) { return "`" + name + "`"; }

// A DECIMAL(15,s) holds fewer than 15 digits of units, whatever its places.
constexpr std::int64_t kDecimalUnitsLimit = 1'000'000'000'000'000LL;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Field

Field::Field(Dataset& dataset, std::string name, FieldType type, int size, int scale)
    : ds_(dataset), name_(std::move(name)), type_(type), size_(size), scale_(scale) {}

Field& Field::setTitle(std::string title) {
    title_ = std::move(title);
    return *this;
}

int Field::displayWidth() const {
    if (displayWidth_ > 0) return displayWidth_;
    switch (type_) {
    case FieldType::Text:
    case FieldType::FixedText:
    case FieldType::Lookup: return size_;
    case FieldType::Date: return 10;
    case FieldType::DateTime: return 19;
    case FieldType::Time: return 8;
    case FieldType::Decimal:
    case FieldType::ExactDecimal:
    case FieldType::Double: return 15;
    default: return 10;
    }
}

Field& Field::setDisplayWidth(int width) {
    displayWidth_ = width;
    return *this;
}

Field& Field::setDisplayFormat(std::string pattern) {
    displayFormat_ = std::move(pattern);
    return *this;
}

Field& Field::setEditMask(std::string mask) {
    editMask_ = std::move(mask);
    return *this;
}

Field& Field::setVisible(bool visible) {
    visible_ = visible;
    return *this;
}

Field& Field::setReadOnly(bool readOnly) {
    readOnly_ = readOnly;
    return *this;
}

Field& Field::setNeverWritten() {
    neverWritten_ = true;
    return *this;
}

Field& Field::setRequired(bool required) {
    required_ = required;
    return *this;
}

Datum Field::value() const { return ds_.fieldValue(*this); }
Datum Field::oldValue() const { return ds_.storedValue(*this); }
bool Field::isNull() const { return value().isNull(); }
std::string Field::asString() const { return textOf(value()); }
std::string Field::displayText() const { return displayOf(*this, value()); }

std::int64_t Field::asInt64() const {
    const Datum v = value();
    switch (v.kind) {
    case Datum::Kind::Null: return 0;
    case Datum::Kind::Integer:
    case Datum::Kind::Date: return v.num;
    case Datum::Kind::Text: {
        auto d = Decimal::parseBrazilian(v.bytes);
        if (!d) throw InvalidValue("\"" + v.bytes + "\" não é um número inteiro válido.");
        return d->rescaled(0).units;
    }
    default:
        if (auto d = decimalOf(v)) return d->rescaled(0).units;
        return 0;
    }
}

std::int32_t Field::asInteger() const { return static_cast<std::int32_t>(asInt64()); }

Decimal Field::asDecimal() const {
    const Datum v = value();
    if (v.isNull()) return Decimal{0, type_ == FieldType::Decimal ? scale_ : 0};
    if (auto d = decimalOf(v)) return *d;
    throw InvalidValue("\"" + textOf(v) + "\" não é um número válido.");
}

double Field::asDouble() const {
    const Datum v = value();
    if (v.kind == Datum::Kind::Double) return v.asDouble();
    return asDecimal().toDouble();
}

Date Field::asDate() const {
    const Datum v = value();
    switch (v.kind) {
    case Datum::Kind::Date: return Date{static_cast<std::int32_t>(v.num)};
    case Datum::Kind::DateTime:
    case Datum::Kind::Time: return DateTime{v.num}.date();
    case Datum::Kind::Text: {
        if (auto d = parseIsoDate(v.bytes)) return *d;
        auto d = parseDateText(v.bytes);
        return d ? *d : Date::zero();
    }
    default: return Date::zero();
    }
}

DateTime Field::asDateTime() const {
    const Datum v = value();
    switch (v.kind) {
    case Datum::Kind::Date: return DateTime::make(Date{static_cast<std::int32_t>(v.num)});
    case Datum::Kind::DateTime:
    case Datum::Kind::Time: return DateTime{v.num};
    case Datum::Kind::Text: {
        if (auto d = parseIsoDateTime(v.bytes)) return *d;
        auto d = parseDateTimeText(v.bytes);
        return d ? *d : DateTime{};
    }
    default: return DateTime{};
    }
}

std::string Field::asBytes() const {
    const Datum v = value();
    if (v.kind == Datum::Kind::Text || v.kind == Datum::Kind::Blob) return v.bytes;
    return textOf(v);
}

Datum Field::convert(Datum v) const {
    if (v.isNull()) return v;
    auto tooBig = [&]() {
        return InvalidValue("O valor " + textOf(v) + " está fora da faixa permitida para o campo " + title() + ".");
    };
    switch (type_) {
    case FieldType::Key:
    case FieldType::Integer:
    case FieldType::Int64: {
        std::int64_t n;
        if (v.kind == Datum::Kind::Integer) {
            n = v.num;
        } else if (auto d = decimalOf(v)) {
            n = d->rescaled(0).units;
        } else {
            throw InvalidValue("\"" + textOf(v) + "\" não é um número inteiro válido para o campo " + title() + ".");
        }
        if (type_ != FieldType::Int64 &&
            (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max()))
            throw tooBig();
        return Datum::integer(n);
    }
    case FieldType::Decimal: {
        auto d = decimalOf(v);
        if (!d) throw InvalidValue("\"" + textOf(v) + "\" não é um número válido para o campo " + title() + ".");
        const Decimal r = d->rescaled(scale_);
        if (r.units >= kDecimalUnitsLimit || r.units <= -kDecimalUnitsLimit) throw tooBig();
        return Datum::decimal(r);
    }
    case FieldType::ExactDecimal: {
        auto d = decimalOf(v);
        if (!d) throw InvalidValue("\"" + textOf(v) + "\" não é um número válido para o campo " + title() + ".");
        return Datum::decimalText(d->rescaled(0).text('.'));
    }
    case FieldType::Double: {
        if (v.kind == Datum::Kind::Double) return v;
        auto d = decimalOf(v);
        if (!d) throw InvalidValue("\"" + textOf(v) + "\" não é um número válido para o campo " + title() + ".");
        return Datum::real(d->toDouble());
    }
    case FieldType::Date:
        if (v.kind == Datum::Kind::Date) return v;
        if (v.kind == Datum::Kind::DateTime) return Datum::date(DateTime{v.num}.date());
        if (v.kind == Datum::Kind::Text) {
            auto d = parseDateText(v.bytes);
            return d ? Datum::date(*d) : Datum{};
        }
        break;
    case FieldType::DateTime:
        if (v.kind == Datum::Kind::DateTime) return v;
        if (v.kind == Datum::Kind::Date) return Datum::dateTime(DateTime::make(Date{static_cast<std::int32_t>(v.num)}));
        if (v.kind == Datum::Kind::Time) return Datum::dateTime(DateTime{v.num});
        if (v.kind == Datum::Kind::Text) {
            auto d = parseDateTimeText(v.bytes);
            return d ? Datum::dateTime(*d) : Datum{};
        }
        break;
    case FieldType::Time:
        if (v.kind == Datum::Kind::Time) return v;
        if (v.kind == Datum::Kind::DateTime) return Datum::time(DateTime{DateTime{v.num}.microsOfDay()});
        if (v.kind == Datum::Kind::Text) {
            auto d = parseTimeText(v.bytes);
            return d ? Datum::time(*d) : Datum{};
        }
        break;
    case FieldType::Text:
    case FieldType::FixedText: {
        Datum t = v.kind == Datum::Kind::Text ? std::move(v) : Datum::text(textOf(v));
        if (size_ > 0 && utf8Length(t.bytes) > static_cast<std::size_t>(size_))
            throw InvalidValue("O campo " + title() + " aceita no máximo " + std::to_string(size_) + " caracteres.");
        return t;
    }
    case FieldType::Blob:
        if (v.kind == Datum::Kind::Blob) return v;
        return Datum::blob(v.kind == Datum::Kind::Text ? std::move(v.bytes) : textOf(v));
    default: break;
    }
    throw InvalidValue("O valor " + textOf(v) + " não serve para o campo " + title() + ".");
}

void Field::setValue(Datum v) { ds_.assign(*this, convert(std::move(v))); }
void Field::setInteger(std::int64_t v) { setValue(Datum::integer(v)); }
void Field::setDecimal(const Decimal& v) { setValue(Datum::decimal(v)); }
void Field::setDouble(double v) { setValue(Datum::real(v)); }
void Field::setDate(Date v) { setValue(Datum::date(v)); }
void Field::setDateTime(DateTime v) { setValue(Datum::dateTime(v)); }
void Field::setBytes(std::string v) { setValue(Datum::blob(std::move(v))); }
void Field::clear() { setValue(Datum{}); }

void Field::setString(std::string_view text) {
    auto trimmed = [&]() {
        std::string_view t = text;
        while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
        while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
        return t;
    };
    auto notANumber = [&]() {
        return InvalidValue("\"" + std::string(text) + "\" não é um número válido para o campo " + title() + ".");
    };
    switch (type_) {
    case FieldType::Key:
    case FieldType::Integer:
    case FieldType::Int64: {
        const std::string_view t = trimmed();
        if (t.empty()) return clear();
        auto d = Decimal::parseBrazilian(t);
        if (!d || d->rescaled(0) != *d)
            throw InvalidValue("\"" + std::string(text) + "\" não é um número inteiro válido para o campo " + title() + ".");
        return setValue(Datum::integer(d->rescaled(0).units));
    }
    case FieldType::Decimal:
    case FieldType::ExactDecimal:
    case FieldType::Double: {
        const std::string_view t = trimmed();
        if (t.empty()) return clear();
        auto d = Decimal::parseBrazilian(t);
        if (!d) throw notANumber();
        const int places = type_ == FieldType::Decimal ? scale_ : type_ == FieldType::ExactDecimal ? 0 : 18;
        if (d->scale > places && d->rescaled(places) != *d)
            throw InvalidValue("O campo " + title() + " aceita no máximo " + std::to_string(places) +
                               " casas decimais.");
        return setValue(Datum::decimal(*d));
    }
    case FieldType::Date: {
        auto d = parseDateText(text);
        return setValue(d ? Datum::date(*d) : Datum{});
    }
    case FieldType::DateTime: {
        auto d = parseDateTimeText(text);
        return setValue(d ? Datum::dateTime(*d) : Datum{});
    }
    case FieldType::Time: {
        auto d = parseTimeText(text);
        return setValue(d ? Datum::time(*d) : Datum{});
    }
    case FieldType::Blob: return setValue(Datum::blob(std::string(text)));
    default:
        if (blankForMask(text, editMask_)) return clear();
        return setValue(Datum::text(std::string(text)));
    }
}

// ---------------------------------------------------------------------------------------------
// Dataset: declaration

Dataset::Dataset(std::shared_ptr<Pool> pool, std::string name)
    : pool_(std::move(pool)), name_(std::move(name)), impl_(std::make_unique<Impl>()) {}

Dataset::~Dataset() { clearRows(); }

void Dataset::requireClosed(const char* what) const {
    if (active()) throw UsageError(std::string("Feche o dataset ") + name_ + " antes de " + what + ".");
}

void Dataset::setSql(std::string text) {
    requireClosed("trocar o seu comando");
    ParsedSql parsed = parseSql(text);
    sqlText_ = std::move(text);
    parsed_ = std::move(parsed);
    params_.reshape(parsed_.names);
}

Field& Dataset::addField(std::string name, FieldType type, int size, int scale) {
    requireClosed("declarar campos");
    if (findField(name)) throw UsageError("O dataset " + name_ + " já tem o campo " + name + ".");
    declared_ = true;
    fields_.push_back(std::unique_ptr<Field>(new Field(*this, std::move(name), type, size, scale)));
    fields_.back()->index_ = fields_.size() - 1;
    if (type != FieldType::Lookup && type != FieldType::Count) fields_.back()->slot_ = 0;
    return *fields_.back();
}

Field& Dataset::addKey(std::string name) { return addField(std::move(name), FieldType::Key, 0, 0); }
Field& Dataset::addInteger(std::string name) { return addField(std::move(name), FieldType::Integer, 0, 0); }
Field& Dataset::addInt64(std::string name) { return addField(std::move(name), FieldType::Int64, 0, 0); }
Field& Dataset::addDate(std::string name) { return addField(std::move(name), FieldType::Date, 0, 0); }
Field& Dataset::addDateTime(std::string name) { return addField(std::move(name), FieldType::DateTime, 0, 0); }
Field& Dataset::addTime(std::string name) { return addField(std::move(name), FieldType::Time, 0, 0); }
Field& Dataset::addText(std::string name, int width) { return addField(std::move(name), FieldType::Text, width, 0); }
Field& Dataset::addFixedText(std::string name, int width) {
    return addField(std::move(name), FieldType::FixedText, width, 0);
}
Field& Dataset::addDecimal(std::string name, int scale) {
    return addField(std::move(name), FieldType::Decimal, 15, scale);
}
Field& Dataset::addExactDecimal(std::string name, int digits) {
    return addField(std::move(name), FieldType::ExactDecimal, digits, 0);
}
Field& Dataset::addBlob(std::string name) { return addField(std::move(name), FieldType::Blob, 0, 0); }

Field& Dataset::addLookup(std::string name, int width, std::string keyField, Dataset& source, std::string sourceKey,
                          std::string sourceResult) {
    Field& f = addField(std::move(name), FieldType::Lookup, width, 0);
    f.keyField_ = std::move(keyField);
    f.source_ = &source;
    f.sourceKey_ = std::move(sourceKey);
    f.sourceResult_ = std::move(sourceResult);
    return f;
}

Field& Dataset::addCount(std::string name, std::string fieldName) {
    Field& f = addField(std::move(name), FieldType::Count, 0, 0);
    f.keyField_ = std::move(fieldName);
    return f;
}

void Dataset::setUpdateTable(std::string table) { updateTable_ = std::move(table); }

void Dataset::setCachedUpdates(bool cached) {
    requireClosed("mudar o modo de gravação");
    cached_ = cached;
}

void Dataset::setReadOnly(bool readOnly) { readOnly_ = readOnly; }

Field* Dataset::findField(std::string_view name) {
    for (auto& f : fields_)
        if (equalsIgnoreCase(f->name(), name)) return f.get();
    return nullptr;
}

Field& Dataset::fieldByName(std::string_view name) {
    if (Field* f = findField(name)) return *f;
    throw UsageError("O dataset " + name_ + " não tem o campo \"" + std::string(name) + "\".");
}

const Field& Dataset::fieldByName(std::string_view name) const {
    return const_cast<Dataset*>(this)->fieldByName(name);
}

std::size_t Dataset::fieldIndex(std::string_view name) const { return fieldByName(name).index_; }

// ---------------------------------------------------------------------------------------------
// Dataset: opening and reading

namespace {

// Feeds a result into the dataset as it arrives.
struct Loader : RowSink {
    std::function<void(const std::vector<Column>&)> onColumns;
    std::function<void(const char* const*, const unsigned long*)> onRow;
    void columns(const std::vector<Column>& c) override { onColumns(c); }
    void row(const char* const* v, const unsigned long* l) override { onRow(v, l); }
};

FieldType typeOfColumn(const Column& c, int& size, int& scale) {
    size = 0;
    scale = 0;
    const bool binary = c.charset == 63;
    switch (c.type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_YEAR: return FieldType::Integer;
    case MYSQL_TYPE_LONG: return (c.flags & UNSIGNED_FLAG) ? FieldType::Int64 : FieldType::Integer;
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_BIT: return FieldType::Int64;
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
        if (c.decimals == 0 && c.length > 19) {
            size = static_cast<int>(c.length);
            return FieldType::ExactDecimal;
        }
        if (c.length <= 20 && c.decimals <= 6) {
            scale = static_cast<int>(c.decimals);
            return FieldType::Decimal;
        }
        size = static_cast<int>(c.length);
        return FieldType::ExactDecimal;
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE: return FieldType::Double;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE: return FieldType::Date;
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP: return FieldType::DateTime;
    case MYSQL_TYPE_TIME: return FieldType::Time;
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
        if (binary) return FieldType::Blob;
        size = 0;
        return FieldType::Text;
    default:
        if (binary && c.type != MYSQL_TYPE_NULL) return FieldType::Blob;
        size = static_cast<int>(c.length / 4);
        return FieldType::Text;
    }
}

}  // namespace

void Dataset::bindColumns(const std::vector<Column>& columns) {
    // A name repeated in the result gets "_1", "_2"... on its later columns.
    std::vector<std::string> names;
    names.reserve(columns.size());
    for (const Column& c : columns) {
        std::string n = c.name;
        for (int k = 1; std::any_of(names.begin(), names.end(), [&](const std::string& o) { return equalsIgnoreCase(o, n); });
             ++k)
            n = c.name + "_" + std::to_string(k);
        names.push_back(std::move(n));
    }
    if (!declared_) {
        fields_.clear();
        for (std::size_t i = 0; i < columns.size(); ++i) {
            int size, scale;
            const FieldType t = typeOfColumn(columns[i], size, scale);
            fields_.push_back(std::unique_ptr<Field>(new Field(*this, names[i], t, size, scale)));
            fields_.back()->index_ = i;
            fields_.back()->column_ = static_cast<int>(i);
            fields_.back()->slot_ = 0;
        }
    } else {
        for (auto& f : fields_) {
            if (f->isLookup() || f->isAggregate()) continue;
            f->column_ = -1;
            for (std::size_t i = 0; i < names.size() && f->column_ < 0; ++i)
                if (equalsIgnoreCase(names[i], f->name())) f->column_ = static_cast<int>(i);
            if (f->column_ < 0)
                throw UsageError("O comando do dataset " + name_ + " não traz o campo " + f->name() + ".");
        }
    }
    impl_->layout(fields_);
}

void Dataset::loadRow(const char* const* values, const unsigned long* lengths) {
    Impl& m = *impl_;
    std::size_t varBytes = 0;
    for (const Impl::Slot& s : m.slots)
        if (s.kind == Impl::Var && values[s.column]) varBytes += lengths[s.column];
    const std::uint8_t flags = Impl::offsetFlag(varBytes);
    const std::size_t w = (flags & Impl::kWide) ? 4 : (flags & Impl::kNarrow) ? 1 : 2;
    std::uint8_t* b = m.arena(m.header + m.varCount * w + varBytes);
    b[0] = flags;
    std::memset(b + 1, 0, m.nullBytes);
    std::uint8_t* fixed = b + 1 + m.nullBytes;
    std::uint8_t* offsets = b + m.header;
    std::uint8_t* var = offsets + m.varCount * w;
    std::uint32_t end = 0;
    for (std::size_t k = 0; k < m.slots.size(); ++k) {
        const Impl::Slot& s = m.slots[k];
        const char* v = values[s.column];
        auto setNull = [&]() { b[1 + k / 8] |= static_cast<std::uint8_t>(1u << (k % 8)); };
        if (s.kind == Impl::Var) {
            if (v) {
                std::memcpy(var + end, v, lengths[s.column]);
                end += static_cast<std::uint32_t>(lengths[s.column]);
            } else {
                setNull();
            }
            Impl::putOffset(offsets, s.pos, end, flags);
            continue;
        }
        std::int64_t n = 0;
        bool ok = v != nullptr;
        if (ok) {
            const std::string_view text(v, lengths[s.column]);
            switch (s.type) {
            case FieldType::Date:
                if (auto d = parseIsoDate(text)) n = d->serial;
                else ok = false;
                break;
            case FieldType::DateTime:
                if (auto d = parseIsoDateTime(text)) n = d->micros;
                else ok = false;
                break;
            case FieldType::Time:
                if (auto d = parseIsoTime(text)) n = d->micros;
                else ok = false;
                break;
            case FieldType::Decimal:
                if (auto d = Decimal::parse(text)) n = (d->scale == s.scale ? *d : d->rescaled(s.scale)).units;
                else ok = false;
                break;
            case FieldType::Double: {
                const double x = std::strtod(std::string(text).c_str(), nullptr);
                std::memcpy(&n, &x, 8);
                break;
            }
            default:
                if (auto i = parseInt64(text)) n = *i;
                else if (auto d = Decimal::parse(text)) n = d->rescaled(0).units;
                else ok = false;
                break;
            }
        }
        if (!ok) setNull();
        if (s.kind == Impl::I32) {
            const std::int32_t x = static_cast<std::int32_t>(n);
            std::memcpy(fixed + s.pos, &x, 4);
        } else {
            std::memcpy(fixed + s.pos, &n, 8);
        }
    }
    rows_.push_back(Row{b, 0, nextSeq_++});
}

std::uint8_t* Dataset::encode(const std::vector<Datum>& values) {
    Impl& m = *impl_;
    std::size_t varBytes = 0;
    for (const Impl::Slot& s : m.slots)
        if (s.kind == Impl::Var) varBytes += values[s.field].bytes.size();
    const std::uint8_t flags = Impl::offsetFlag(varBytes);
    const std::size_t w = (flags & Impl::kWide) ? 4 : (flags & Impl::kNarrow) ? 1 : 2;
    const std::size_t size = m.header + m.varCount * w + varBytes;
    std::uint8_t* b = new std::uint8_t[size];
    m.heapBytes += size;
    b[0] = static_cast<std::uint8_t>(Impl::kHeap | flags);
    std::memset(b + 1, 0, m.nullBytes);
    std::uint8_t* fixed = b + 1 + m.nullBytes;
    std::uint8_t* offsets = b + m.header;
    std::uint8_t* var = offsets + m.varCount * w;
    std::uint32_t end = 0;
    for (std::size_t k = 0; k < m.slots.size(); ++k) {
        const Impl::Slot& s = m.slots[k];
        const Datum& v = values[s.field];
        if (v.isNull()) b[1 + k / 8] |= static_cast<std::uint8_t>(1u << (k % 8));
        if (s.kind == Impl::Var) {
            if (!v.isNull()) {
                std::memcpy(var + end, v.bytes.data(), v.bytes.size());
                end += static_cast<std::uint32_t>(v.bytes.size());
            }
            Impl::putOffset(offsets, s.pos, end, flags);
        } else if (s.kind == Impl::I32) {
            const std::int32_t x = static_cast<std::int32_t>(v.isNull() ? 0 : v.num);
            std::memcpy(fixed + s.pos, &x, 4);
        } else {
            const std::int64_t x = v.isNull() ? 0 : v.num;
            std::memcpy(fixed + s.pos, &x, 8);
        }
    }
    return b;
}

void Dataset::freeBlock(std::uint8_t* block) {
    if (!block || !(block[0] & Impl::kHeap)) return;
    impl_->heapBytes -= impl_->blockSize(block);
    delete[] block;
}

std::vector<Datum> Dataset::decode(const std::uint8_t* block) const {
    std::vector<Datum> out(fields_.size());
    if (!block) return out;
    for (std::size_t k = 0; k < impl_->slots.size(); ++k) out[impl_->slots[k].field] = impl_->cell(block, k);
    return out;
}

void Dataset::clearRows() {
    for (Row& r : rows_) freeBlock(r.data);
    for (Row& r : deleted_) freeBlock(r.data);
    for (Change& c : changes_) freeBlock(c.original);
    rows_.clear();
    rows_.shrink_to_fit();
    deleted_.clear();
    changes_.clear();
    impl_->clearArena();
    impl_->heapBytes = 0;
    nextSeq_ = 0;
}

void Dataset::open() {
    if (active()) return;
    if (beforeOpen) beforeOpen(*this);
    if (parsed_.empty()) throw UsageError("O dataset " + name_ + " não tem comando.");
    for (auto& f : fields_)
        if (f->isLookup() || f->isAggregate()) fieldIndex(f->keyField_);
    Loader loader;
    loader.onColumns = [this](const std::vector<Column>& c) { bindColumns(c); };
    loader.onRow = [this](const char* const* v, const unsigned long* l) { loadRow(v, l); };
    try {
        Outcome out;
        {
            Pool::Lease lease = pool_->acquire();
            out = lease->run(parsed_, params_, &loader);
        }
        if (!out.resultSet) throw UsageError("O comando do dataset " + name_ + " não retorna registros.");
    } catch (...) {
        clearRows();
        if (!declared_) fields_.clear();
        throw;
    }
    if (rows_.capacity() > rows_.size() + rows_.size() / 4) rows_.shrink_to_fit();
    impl_->trimArena(rows_);
    state_ = DatasetState::Browse;
    current_ = rows_.empty() ? npos : 0;
    bof_ = true;
    eof_ = rows_.empty();
    modified_ = false;
    if (!indexName_.empty()) resort();
    notify(DatasetChange::Opened);
}

void Dataset::close() {
    if (!active()) return;
    buffer_.clear();
    clearRows();
    if (!declared_) fields_.clear();
    state_ = DatasetState::Inactive;
    current_ = npos;
    eof_ = bof_ = true;
    modified_ = false;
    notify(DatasetChange::Closed);
}

void Dataset::refresh() {
    std::optional<std::int64_t> key;
    if (active()) {
        checkBrowseMode();
        if (current_ != npos && keyIndex() != npos) key = fieldByName(fields_[keyIndex()]->name()).asInt64();
    }
    const std::size_t position = current_;
    close();
    open();
    if (key && locate(fields_[keyIndex()]->name(), *key)) return;
    if (position != npos && !rows_.empty()) setCurrent(std::min(position, rows_.size() - 1));
}

std::uint64_t Dataset::execute() {
    if (parsed_.empty()) throw UsageError("O dataset " + name_ + " não tem comando.");
    Pool::Lease lease = pool_->acquire();
    const Outcome out = lease->run(parsed_, params_, nullptr);
    rowsAffected_ = out.affectedRows;
    lastInsertId_ = out.insertId;
    return rowsAffected_;
}

// ---------------------------------------------------------------------------------------------
// Dataset: values

std::size_t Dataset::keyIndex() const {
    for (const auto& f : fields_)
        if (f->type() == FieldType::Key) return f->index_;
    return npos;
}

std::int64_t Dataset::keyOf(const std::uint8_t* block) const {
    const std::size_t k = keyIndex();
    if (k == npos) throw UsageError("O dataset " + name_ + " não tem campo chave para gravar.");
    const Datum v = impl_->cell(block, static_cast<std::size_t>(fields_[k]->slot_));
    if (v.isNull()) throw UsageError("O registro do dataset " + name_ + " não tem código.");
    return v.num;
}

Datum Dataset::cellAt(std::size_t row, const Field& f) const {
    if (f.isLookup() || f.isAggregate()) return computed(f, row);
    if (row == current_ && (state_ == DatasetState::Edit || state_ == DatasetState::Insert)) return buffer_[f.index_];
    if (row >= rows_.size() || !rows_[row].data) return Datum{};
    return impl_->cell(rows_[row].data, static_cast<std::size_t>(f.slot_));
}

Datum Dataset::fieldValue(const Field& f) const {
    if (f.isAggregate()) return computed(f, current_);
    if (current_ == npos) return Datum{};
    return cellAt(current_, f);
}

Datum Dataset::storedValue(const Field& f) const {
    if (f.isLookup() || f.isAggregate()) return fieldValue(f);
    if (current_ == npos || current_ >= rows_.size() || !rows_[current_].data) return Datum{};
    return impl_->cell(rows_[current_].data, static_cast<std::size_t>(f.slot_));
}

Datum Dataset::computed(const Field& f, std::size_t row) const {
    if (f.isAggregate()) {
        const Field& counted = fieldByName(f.keyField_);
        const bool key = counted.type() == FieldType::Key;
        std::int64_t n = 0;
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            if (!rows_[i].data) continue;
            if (key || !impl_->isNull(rows_[i].data, static_cast<std::size_t>(counted.slot_))) ++n;
        }
        return Datum::integer(n);
    }
    if (!f.source_ || !f.source_->active() || row == npos) return Datum{};
    const Datum key = cellAt(row, fieldByName(f.keyField_));
    if (key.isNull()) return Datum{};
    const Field& sourceKey = f.source_->fieldByName(f.sourceKey_);
    const std::size_t found = f.source_->findRow(sourceKey, key, false);
    if (found == npos) return Datum{};
    Datum v = f.source_->cellAt(found, f.source_->fieldByName(f.sourceResult_));
    if (v.isNull()) return v;
    return Datum::text(textOf(v));
}

Datum Dataset::valueAt(std::size_t row, std::size_t field) const { return cellAt(row, *fields_.at(field)); }

std::string Dataset::displayTextAt(std::size_t row, std::size_t field) const {
    const Field& f = *fields_.at(field);
    return displayOf(f, cellAt(row, f));
}

void Dataset::assign(Field& f, Datum value) {
    if (state_ != DatasetState::Edit && state_ != DatasetState::Insert)
        throw UsageError("O dataset " + name_ + " não está em edição nem inclusão.");
    if (f.readOnly()) throw UsageError("O campo " + f.name() + " do dataset " + name_ + " é somente leitura.");
    buffer_[f.index_] = std::move(value);
    modified_ = true;
    notify(DatasetChange::Value);
}

// ---------------------------------------------------------------------------------------------
// Dataset: moving

void Dataset::notify(DatasetChange change) {
    if (observers_.empty()) return;
    const auto list = observers_;
    for (const auto& [id, observer] : list) observer(*this, change);
}

int Dataset::subscribe(Observer observer) {
    observers_.emplace_back(nextObserver_, std::move(observer));
    return nextObserver_++;
}

void Dataset::unsubscribe(int id) {
    std::erase_if(observers_, [id](const auto& o) { return o.first == id; });
}

void Dataset::checkBrowseMode() {
    if (state_ != DatasetState::Edit && state_ != DatasetState::Insert) return;
    if (modified_) post();
    else cancel();
}

void Dataset::setCurrent(std::size_t index) {
    if (index == current_) return;
    current_ = index;
    notify(DatasetChange::CurrentRow);
}

void Dataset::first() {
    checkBrowseMode();
    bof_ = true;
    eof_ = rows_.empty();
    if (!rows_.empty()) setCurrent(0);
}

void Dataset::next() {
    checkBrowseMode();
    bof_ = false;
    if (current_ != npos && current_ + 1 < rows_.size()) {
        eof_ = false;
        setCurrent(current_ + 1);
    } else {
        eof_ = true;
    }
}

void Dataset::prior() {
    checkBrowseMode();
    eof_ = false;
    if (current_ != npos && current_ > 0) {
        bof_ = false;
        setCurrent(current_ - 1);
    } else {
        bof_ = true;
    }
}

void Dataset::last() {
    checkBrowseMode();
    eof_ = true;
    bof_ = rows_.empty();
    if (!rows_.empty()) setCurrent(rows_.size() - 1);
}

void Dataset::moveTo(std::size_t index) {
    if (index >= rows_.size()) throw UsageError("O dataset " + name_ + " não tem o registro " + std::to_string(index + 1) + ".");
    checkBrowseMode();
    if (index >= rows_.size()) index = rows_.size() - 1;
    eof_ = bof_ = false;
    setCurrent(index);
}

std::size_t Dataset::findRow(const Field& f, const Datum& value, bool caseInsensitive) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (sameValue(cellAt(i, f), value, caseInsensitive)) return i;
    return npos;
}

bool Dataset::locate(std::string_view fieldName, const Datum& value, bool caseInsensitive) {
    const Field& f = fieldByName(fieldName);
    checkBrowseMode();
    const std::size_t found = findRow(f, value, caseInsensitive);
    if (found == npos) return false;
    eof_ = bof_ = false;
    setCurrent(found);
    return true;
}

bool Dataset::locate(std::string_view fieldName, std::int64_t value) {
    return locate(fieldName, Datum::integer(value));
}

bool Dataset::locateText(std::string_view fieldName, std::string_view text, bool caseInsensitive) {
    return locate(fieldName, Datum::text(std::string(text)), caseInsensitive);
}

// ---------------------------------------------------------------------------------------------
// Dataset: editing

void Dataset::requireWritable() const {
    if (!active()) throw UsageError("O dataset " + name_ + " está fechado.");
    if (readOnly_) throw UsageError("O dataset " + name_ + " é somente leitura.");
}

void Dataset::append() {
    requireWritable();
    checkBrowseMode();
    rows_.push_back(Row{nullptr, 0, nextSeq_++});
    buffer_.assign(fields_.size(), Datum{});
    current_ = rows_.size() - 1;
    state_ = DatasetState::Insert;
    modified_ = false;
    eof_ = bof_ = false;
    notify(DatasetChange::Rows);
    notify(DatasetChange::State);
    if (afterInsert) afterInsert(*this);
}

void Dataset::insert() {
    requireWritable();
    checkBrowseMode();
    const std::size_t at = current_ == npos ? 0 : current_;
    rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(at), Row{nullptr, 0, nextSeq_++});
    buffer_.assign(fields_.size(), Datum{});
    current_ = at;
    state_ = DatasetState::Insert;
    modified_ = false;
    eof_ = bof_ = false;
    notify(DatasetChange::Rows);
    notify(DatasetChange::State);
    if (afterInsert) afterInsert(*this);
}

void Dataset::edit() {
    requireWritable();
    if (state_ == DatasetState::Edit || state_ == DatasetState::Insert) return;
    if (rows_.empty()) return append();
    buffer_ = decode(rows_[current_].data);
    state_ = DatasetState::Edit;
    modified_ = false;
    notify(DatasetChange::State);
}

void Dataset::cancel() {
    if (state_ == DatasetState::Insert) {
        rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(current_));
        if (rows_.empty()) current_ = npos;
        else if (current_ >= rows_.size()) current_ = rows_.size() - 1;
        eof_ = bof_ = rows_.empty();
    } else if (state_ != DatasetState::Edit) {
        return;
    }
    buffer_.clear();
    state_ = DatasetState::Browse;
    modified_ = false;
    notify(DatasetChange::State);
    notify(DatasetChange::Rows);
}

void Dataset::post() {
    if (state_ != DatasetState::Edit && state_ != DatasetState::Insert) return;
    if (beforePost) beforePost(*this);
    for (const auto& f : fields_)
        if (f->required() && buffer_[f->index_].isNull())
            throw InvalidValue("O campo " + f->title() + " precisa ser preenchido.");
    if (updateTable_.empty()) throw UsageError("O dataset " + name_ + " não grava em nenhuma tabela.");
    Row& row = rows_[current_];
    if (!cached_) {
        if (state_ == DatasetState::Insert) writeInsert(*pool_, buffer_);
        else writeUpdate(*pool_, row.data, buffer_);
        std::uint8_t* block = encode(buffer_);
        freeBlock(row.data);
        row.data = block;
    } else if (state_ == DatasetState::Insert) {
        row.data = encode(buffer_);
        changes_.push_back(Change{Change::Kind::Insert, nullptr, ++changeOrder_, {}});
        row.pending = static_cast<std::uint32_t>(changes_.size());
    } else if (decode(row.data) != buffer_) {
        std::uint8_t* block = encode(buffer_);
        if (row.pending == 0) {
            changes_.push_back(Change{Change::Kind::Update, row.data, ++changeOrder_, {}});
            row.pending = static_cast<std::uint32_t>(changes_.size());
        } else {
            freeBlock(row.data);
        }
        row.data = block;
    }
    buffer_.clear();
    state_ = DatasetState::Browse;
    modified_ = false;
    if (!indexName_.empty()) resort();
    notify(DatasetChange::State);
    notify(DatasetChange::Rows);
    if (afterPost) afterPost(*this);
}

void Dataset::remove() {
    if (state_ == DatasetState::Insert) return cancel();
    if (state_ == DatasetState::Edit) cancel();
    requireWritable();
    if (current_ == npos) throw UsageError("O dataset " + name_ + " não tem registro para excluir.");
    if (updateTable_.empty()) throw UsageError("O dataset " + name_ + " não grava em nenhuma tabela.");
    Row row = rows_[current_];
    if (!cached_) {
        writeDelete(*pool_, keyOf(row.data));
        freeBlock(row.data);
    } else if (row.pending && changes_[row.pending - 1].kind == Change::Kind::Insert) {
        changes_[row.pending - 1].kind = Change::Kind::None;
        freeBlock(row.data);
    } else {
        if (row.pending) {
            Change& c = changes_[row.pending - 1];
            c.kind = Change::Kind::Delete;
            freeBlock(row.data);
            row.data = nullptr;
        } else {
            changes_.push_back(Change{Change::Kind::Delete, row.data, ++changeOrder_, {}});
            row.pending = static_cast<std::uint32_t>(changes_.size());
            row.data = nullptr;
        }
        deleted_.push_back(row);
    }
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(current_));
    if (rows_.empty()) current_ = npos;
    else if (current_ >= rows_.size()) current_ = rows_.size() - 1;
    eof_ = bof_ = rows_.empty();
    notify(DatasetChange::Rows);
    notify(DatasetChange::CurrentRow);
}

// ---------------------------------------------------------------------------------------------
// Dataset: writing

void Dataset::runWrite(Pool& pool, const std::string& sql, std::vector<Datum> values, std::uint64_t* insertId) {
    ParsedSql statement;
    statement.sql = sql;
    Params params;
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::string name = "p" + std::to_string(i);
        statement.markers.push_back(name);
        params.add(name).set(std::move(values[i]));
    }
    Pool::Lease lease = pool.acquire();
    const Outcome out = lease->run(statement, params, nullptr);
    if (insertId) *insertId = out.insertId;
}

namespace {

bool writable(const Field& f) { return !f.readOnly() && !f.neverWritten(); }

}  // namespace

void Dataset::writeInsert(Pool& pool, std::vector<Datum>& values) {
    std::string columns, markers;
    std::vector<Datum> bound;
    for (const auto& f : fields_) {
        if (!writable(*f)) continue;
        if (!columns.empty()) {
            columns += ", ";
            markers += ", ";
        }
        columns += quoteName(f->name());
        markers += '?';
        bound.push_back(values[f->index_]);
    }
    std::uint64_t id = 0;
    runWrite(pool, "insert into " + quoteName(updateTable_) + " (" + columns + ") values (" + markers + ")",
             std::move(bound), &id);
    const std::size_t k = keyIndex();
    if (k != npos) values[k] = Datum::integer(static_cast<std::int64_t>(id));
}

bool Dataset::writeUpdate(Pool& pool, const std::uint8_t* original, const std::vector<Datum>& values) {
    const std::vector<Datum> before = decode(original);
    std::string sets;
    std::vector<Datum> bound;
    for (const auto& f : fields_) {
        if (!writable(*f) || values[f->index_] == before[f->index_]) continue;
        if (!sets.empty()) sets += ", ";
        sets += quoteName(f->name()) + " = ?";
        bound.push_back(values[f->index_]);
    }
    if (bound.empty()) return false;
    const std::size_t k = keyIndex();
    bound.push_back(Datum::integer(keyOf(original)));
    runWrite(pool, "update " + quoteName(updateTable_) + " set " + sets + " where " + quoteName(fields_[k]->name()) + " = ?",
             std::move(bound), nullptr);
    return true;
}

void Dataset::writeDelete(Pool& pool, std::int64_t key) {
    runWrite(pool, "delete from " + quoteName(updateTable_) + " where " + quoteName(fields_[keyIndex()]->name()) + " = ?",
             {Datum::integer(key)}, nullptr);
}

bool Dataset::updatesPending() const {
    return std::any_of(changes_.begin(), changes_.end(), [](const Change& c) { return c.kind != Change::Kind::None; });
}

ApplyResult Dataset::applyUpdates() {
    checkBrowseMode();
    ApplyResult result;
    struct Item {
        std::uint64_t order;
        std::size_t index;
        bool deleted;
    };
    std::vector<Item> items;
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].pending && changes_[rows_[i].pending - 1].kind != Change::Kind::None)
            items.push_back({changes_[rows_[i].pending - 1].order, i, false});
    for (std::size_t i = 0; i < deleted_.size(); ++i)
        if (changes_[deleted_[i].pending - 1].kind != Change::Kind::None)
            items.push_back({changes_[deleted_[i].pending - 1].order, i, true});
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.order < b.order; });

    for (const Item& item : items) {
        Row& row = item.deleted ? deleted_[item.index] : rows_[item.index];
        Change& c = changes_[row.pending - 1];
        ApplyResult::Failure::Kind kind = c.kind == Change::Kind::Insert   ? ApplyResult::Failure::Kind::Insert
                                          : c.kind == Change::Kind::Update ? ApplyResult::Failure::Kind::Update
                                                                           : ApplyResult::Failure::Kind::Delete;
        std::int64_t key = 0;
        try {
            if (c.kind == Change::Kind::Insert) {
                std::vector<Datum> values = decode(row.data);
                writeInsert(*pool_, values);
                std::uint8_t* block = encode(values);
                freeBlock(row.data);
                row.data = block;
            } else if (c.kind == Change::Kind::Update) {
                key = keyOf(c.original);
                writeUpdate(*pool_, c.original, decode(row.data));
            } else {
                key = keyOf(c.original);
                writeDelete(*pool_, key);
            }
            freeBlock(c.original);
            c.original = nullptr;
            c.kind = Change::Kind::None;
            c.error.clear();
            row.pending = 0;
            ++result.applied;
        } catch (const Error& e) {
            c.error = e.what();
            result.failures.push_back({kind, key, std::string("Falha na ") + kindName(kind) + ": " + e.what()});
        } catch (const UsageError& e) {
            c.error = e.what();
            result.failures.push_back({kind, key, e.what()});
        }
    }
    std::erase_if(deleted_, [](const Row& r) { return r.pending == 0; });
    if (!updatesPending()) {
        for (Change& c : changes_) freeBlock(c.original);
        changes_.clear();
        for (Row& r : rows_) r.pending = 0;
    }
    notify(DatasetChange::Rows);
    return result;
}

void Dataset::cancelUpdates() {
    if (state_ == DatasetState::Edit || state_ == DatasetState::Insert) cancel();
    std::vector<Row> kept;
    kept.reserve(rows_.size() + deleted_.size());
    for (Row& r : rows_) {
        if (r.pending) {
            Change& c = changes_[r.pending - 1];
            if (c.kind == Change::Kind::Insert) {
                freeBlock(r.data);
                continue;
            }
            if (c.kind == Change::Kind::Update) {
                freeBlock(r.data);
                r.data = c.original;
                c.original = nullptr;
            }
            r.pending = 0;
        }
        kept.push_back(r);
    }
    for (Row& r : deleted_) {
        Change& c = changes_[r.pending - 1];
        if (c.kind == Change::Kind::Delete) {
            r.data = c.original;
            c.original = nullptr;
            r.pending = 0;
            kept.push_back(r);
        }
    }
    for (Change& c : changes_) freeBlock(c.original);
    changes_.clear();
    deleted_.clear();
    rows_ = std::move(kept);
    resort();
    current_ = rows_.empty() ? npos : std::min(current_ == npos ? 0 : current_, rows_.size() - 1);
    eof_ = bof_ = rows_.empty();
    notify(DatasetChange::Rows);
}

// ---------------------------------------------------------------------------------------------
// Dataset: local indexes

void Dataset::addIndex(std::string name, std::string fieldName, bool descending) {
    if (hasIndex(name)) throw UsageError("O dataset " + name_ + " já tem o índice " + name + ".");
    indexes_.push_back(Index{std::move(name), std::move(fieldName), descending});
}

bool Dataset::hasIndex(std::string_view name) const {
    return std::any_of(indexes_.begin(), indexes_.end(), [&](const Index& i) { return equalsIgnoreCase(i.name, name); });
}

void Dataset::setIndexName(std::string_view name) {
    if (!name.empty() && !hasIndex(name))
        throw UsageError("O dataset " + name_ + " não tem o índice \"" + std::string(name) + "\".");
    checkBrowseMode();
    indexName_ = std::string(name);
    if (active()) resort();
}

void Dataset::resort() {
    if (rows_.empty()) return;
    const std::uint32_t currentSeq = current_ != npos ? rows_[current_].seq : 0;
    const Index* index = nullptr;
    for (const Index& i : indexes_)
        if (equalsIgnoreCase(i.name, indexName_)) index = &i;
    if (!index) {
        std::stable_sort(rows_.begin(), rows_.end(), [](const Row& a, const Row& b) { return a.seq < b.seq; });
    } else {
        const Field& f = fieldByName(index->field);
        struct Key {
            bool null;
            double real;
            std::int64_t num;
            std::string text;
        };
        const bool textual = f.type() == FieldType::Text || f.type() == FieldType::FixedText ||
                             f.type() == FieldType::Blob || f.isLookup();
        std::vector<Key> keys(rows_.size());
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            const Datum v = cellAt(i, f);
            Key& k = keys[i];
            k.null = v.isNull();
            if (k.null) continue;
            if (textual) k.text = fold(v.bytes, true) + '\0' + v.bytes;
            else if (v.kind == Datum::Kind::Double) k.real = v.asDouble();
            else if (v.kind == Datum::Kind::DecimalText) k.real = Decimal::parse(v.bytes).value_or(Decimal{}).toDouble();
            else k.num = v.num;
        }
        const bool real = f.type() == FieldType::Double || f.type() == FieldType::ExactDecimal;
        std::vector<std::size_t> order(rows_.size());
        std::iota(order.begin(), order.end(), 0);
        auto less = [&](std::size_t a, std::size_t b) {
            const Key &x = keys[a], &y = keys[b];
            if (x.null || y.null) return x.null && !y.null;
            if (textual) return x.text < y.text;
            if (real) return x.real < y.real;
            return x.num < y.num;
        };
        if (index->descending)
            std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return less(b, a); });
        else
            std::stable_sort(order.begin(), order.end(), less);
        std::vector<Row> sorted;
        sorted.reserve(rows_.size());
        for (std::size_t i : order) sorted.push_back(rows_[i]);
        rows_ = std::move(sorted);
    }
    if (current_ != npos)
        for (std::size_t i = 0; i < rows_.size(); ++i)
            if (rows_[i].seq == currentSeq) current_ = i;
    notify(DatasetChange::Rows);
}

std::size_t Dataset::memoryUsage() const {
    std::size_t bytes = impl_->arenaBytes + impl_->heapBytes + rows_.capacity() * sizeof(Row) +
                        deleted_.capacity() * sizeof(Row) + changes_.capacity() * sizeof(Change);
    return bytes;
}

}  // namespace db
