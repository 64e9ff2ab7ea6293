#pragma once
// What the dataset's source files share: the row storage and the value helpers. Not for use
// outside db/.
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "db/dataset.h"
#include "db/text.h"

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

namespace detail {

// Text of a value the Brazilian way, without grouping: 1234,56; dd/mm/yyyy.
std::string textOf(const Datum& v);
std::optional<Decimal> decimalOf(const Datum& v);
std::string displayOf(const Field& f, const Datum& v);
// Compares two collation keys (db/text.h) as the text columns' collation orders the texts, the
// shorter as if padded with blanks, so that rows sorted in memory come in the database's order.
bool collationLess(const std::u32string& a, const std::u32string& b);
// Whether typed text holds nothing but the input mask's own punctuation and blanks.
bool blankForMask(std::string_view text, std::string_view mask);
bool sameValue(const Datum& a, const Datum& b, bool caseInsensitive);
inline std::string quoteName(const std::string& name) { return "`" + name + "`"; }
inline 
// A DECIMAL(15,s) holds fewer than 15 digits of units, whatever its places.
constexpr std::int64_t kDecimalUnitsLimit = 1'000'000'000'000'000LL;

// Feeds a result into the dataset as it arrives.
struct Loader : RowSink {
    std::function<void(const std::vector<Column>&)> onColumns;
    std::function<void(const char* const*, const unsigned long*)> onRow;
    void columns(const std::vector<Column>& c) override { onColumns(c); }
    void row(const char* const* v, const unsigned long* l) override { onRow(v, l); }
};

// The field type a result column reads into when the dataset declares no fields.
FieldType typeOfColumn(const Column& c, int& size, int& scale);

}  // namespace detail
}  // namespace db
