// The dataset's row storage (encoding rows into blocks, loading a result) and the value
// helpers its other source files share.
#include <mysql.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "db/dataset_impl.h"

namespace db {
namespace detail {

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
        // Fifteen significant digits keep binary noise out of the text: 0.1 gives 0,1 once the
        // point is replaced, where seventeen digits would give 0,10000000000000001.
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

// Gives the value as a number, or nothing for nulls, dates, times, blobs and text that does not
// parse. sameValue and displayOf rely on that empty result to fall back to textOf. A double is
// converted with 6 places, so smaller differences are lost here.
std::optional<Decimal> decimalOf(const Datum& v) {
    switch (v.kind) {
    case Datum::Kind::Integer: return Decimal{v.num, 0};
    case Datum::Kind::Decimal: return Decimal{v.num, v.scale};
    case Datum::Kind::DecimalText: return Decimal::parse(v.bytes);
    case Datum::Kind::Double: return Decimal::fromDouble(v.asDouble(), 6);
    case Datum::Kind::Text: {
        // The Brazilian reading comes first, so a text that both parsers accept takes its
        // Brazilian value.
        auto d = Decimal::parseBrazilian(v.bytes);
        return d ? d : Decimal::parse(v.bytes);
    }
    default: return std::nullopt;
    }
}

// A null shows as empty whatever the format, and a field without a format shows the plain textOf
// text. Texts and blobs ignore the format, as does a number that decimalOf cannot read.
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

bool collationLess(const std::u32string& a, const std::u32string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return a[i] < b[i];
    // Here the common part is equal and the longer key's tail is compared with blanks. "ab" and
    // "ab  " come out equal (false both ways), while "ab" followed by a tab sorts before "ab",
    // since 9 is below 32.
    for (std::size_t i = n; i < b.size(); ++i)
        if (b[i] != ' ') return b[i] > ' ';
    for (std::size_t i = n; i < a.size(); ++i)
        if (a[i] != ' ') return a[i] < ' ';
    return false;
}

// Whether typed text holds nothing but the mask's own punctuation and blanks, as an untouched
// "999\.999\.999\-99;1;_" entry does ("___.___.___-__").
bool blankForMask(std::string_view text, std::string_view mask) {
    // An empty text is not reported as a blank entry, so callers have to test for it themselves.
    if (mask.empty() || text.empty()) return false;
    const std::size_t semi = mask.find(';');
    const std::string_view picture = mask.substr(0, semi);
    // The mask is picture;flag;blank. The blank character is the first one after the second
    // semicolon, and stays '_' when that part is absent or empty.
    char blank = '_';
    if (semi != std::string_view::npos) {
        const std::size_t second = mask.find(';', semi + 1);
        if (second != std::string_view::npos && second + 1 < mask.size()) blank = mask[second + 1];
    }
    std::string literals;
    for (std::size_t i = 0; i < picture.size(); ++i) {
        // A backslash makes the next character a literal, even one that is otherwise a mask
        // symbol, and both are consumed together. For 999\.999\.999\-99 the literals collected are
        // two points and a hyphen.
        if (picture[i] == '\\' && i + 1 < picture.size()) literals += picture[++i];
        else if (std::string_view("90#LlAaCc!<>").find(picture[i]) == std::string_view::npos) literals += picture[i];
    }
    // One typed character is enough to fail: in "1__.___.___-__" the 1 is neither the blank, a
    // space nor a literal.
    for (char c : text)
        if (c != blank && c != ' ' && literals.find(c) == std::string::npos) return false;
    return true;
}

// Two nulls are equal and a null never equals a value. Values of different kinds are compared as
// numbers when both can be read as such, otherwise by their textOf text, so a date matches a text
// holding the same dd/mm/yyyy.
bool sameValue(const Datum& a, const Datum& b, bool caseInsensitive) {
    if (a.isNull() || b.isNull()) return a.isNull() && b.isNull();
    if (caseInsensitive && a.kind == Datum::Kind::Text && b.kind == Datum::Kind::Text)
        return caseFolded(a.bytes) == caseFolded(b.bytes);
    if (a.kind == b.kind) return a == b;
    auto x = decimalOf(a), y = decimalOf(b);
    if (x && y) return *x == *y;
    return textOf(a) == textOf(b);
}

FieldType typeOfColumn(const Column& c, int& size, int& scale) {
    size = 0;
    scale = 0;
    // 63 is MySQL's "binary" character set, which is what tells a BLOB from a TEXT column, as both
    // arrive with the same type codes.
    const bool binary = c.charset == 63;
    switch (c.type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_YEAR: return FieldType::Integer;
    // An unsigned INT goes up to 4294967295, beyond the 32-bit slot of an Integer field, so it
    // takes a 64-bit one.
    case MYSQL_TYPE_LONG: return (c.flags & UNSIGNED_FLAG) ? FieldType::Int64 : FieldType::Integer;
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_BIT: return FieldType::Int64;
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
        // The length counts the sign and the decimal point as well as the digits. A signed
        // DECIMAL(18,2) reports 20 and its 18 digits fit 64-bit units; a signed DECIMAL(19,0) also
        // reports 20 but has 19 digits, so with no decimals the limit is one lower. Wider ones are
        // kept as text.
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
        // The length is in bytes and is taken at four per character, as in utf8mb4: a VARCHAR(60)
        // reporting 240 gets size 60.
        size = static_cast<int>(c.length / 4);
        return FieldType::Text;
    }
}

}  // namespace detail

using namespace detail;

// Ties fields to result columns, then has the slots laid out. It must run before loadRow, which
// reads each slot's column number, and with no rows still stored, because existing blocks can be
// read only with the layout they were written in.
void Dataset::bindColumns(const std::vector<Column>& columns) {
    // A name repeated in the result gets "_1", "_2"... on its later columns.
    std::vector<std::string> names;
    names.reserve(columns.size());
    for (const Column& c : columns) {
        std::string n = c.name;
        // Each candidate is checked against all the names already taken, ignoring case: ID, id, Id
        // become ID, id_1, Id_2.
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
            // Any value that is not negative marks the field as stored; layout skips negative ones
            // and replaces this 0 with the real slot number.
            fields_.back()->slot_ = 0;
        }
    } else {
        // Declared fields are matched by name, so the column order is free and extra columns are
        // ignored. Lookup and aggregate fields expect no column.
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

// Encodes one row in two passes: the first adds up the variable bytes, since their total decides
// the offset width and the block must be taken at its exact size; the second fills it. Text that
// does not parse as the slot's type is stored as null.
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
            // The offset is written for a null too, because the next value starts where this one
            // ends. "ab", null, "xyz" give 2, 2, 5, so the third runs from 2 to 5.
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
                // Units are stored without their scale, and cell reads them back with the slot's,
                // so they must be brought to it here: 1.5 at scale 2 is stored as 150.
                if (auto d = Decimal::parse(text)) n = (d->scale == s.scale ? *d : d->rescaled(s.scale)).units;
                else ok = false;
                break;
            case FieldType::Double: {
                const double x = std::strtod(std::string(text).c_str(), nullptr);
                // The double's bit pattern goes into the 64-bit slot, not its rounded value; cell
                // puts the same bits back.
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

// Builds a heap block that the caller must release through freeBlock. Values are indexed by field,
// not by slot, and copied without conversion: they must already have the field's type and, for
// decimals, its scale. A null must carry no bytes, as the size sum counts them regardless.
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

// Ignores null pointers and arena blocks, whose memory goes with their chunk. The size is worked
// out from the block itself, so this must happen before the delete and under the layout the block
// was encoded with.
void Dataset::freeBlock(std::uint8_t* block) {
    if (!block || !(block[0] & Impl::kHeap)) return;
    impl_->heapBytes -= impl_->blockSize(block);
    delete[] block;
}

// Returns one value per field, in field order, which is the form encode takes. Fields without a
// slot stay null, and a null block gives all nulls.
std::vector<Datum> Dataset::decode(const std::uint8_t* block) const {
    std::vector<Datum> out(fields_.size());
    if (!block) return out;
    for (std::size_t k = 0; k < impl_->slots.size(); ++k) out[impl_->slots[k].field] = impl_->cell(block, k);
    return out;
}

void Dataset::clearRows() {
    ++generation_;
    // Blocks are freed before the arena is cleared because freeBlock reads the flag byte of arena
    // rows too. A heap block must belong to just one of the three lists, or it would be deleted
    // twice.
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

std::size_t Dataset::memoryUsage() const {
    // Arena chunks count in full, including any end not yet trimmed, and the lists count by
    // capacity rather than by length. Field objects and the slot table are left out.
    std::size_t bytes = impl_->arenaBytes + impl_->heapBytes + rows_.capacity() * sizeof(Row) +
                        deleted_.capacity() * sizeof(Row) + changes_.capacity() * sizeof(Change);
    return bytes;
}

}  // namespace db
