// Field: a dataset field's declaration and typed access to its value.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "db/dataset_impl.h"

namespace db {

using namespace detail;

// ---------------------------------------------------------------------------------------------
// Field

Field::Field(Dataset& dataset, std::string name, FieldType type, int size, int scale)
    : ds_(dataset), name_(std::move(name)), type_(type), size_(size), scale_(scale) {}

// Returns the field itself, as every configuration setter here does, so that a declaration can be
// written as one chain of calls.
Field& Field::setTitle(std::string title) {
    title_ = std::move(title);
    return *this;
}

// A width set explicitly wins when it is positive; zero or less falls back to one chosen by type.
// The 19 of a DateTime is the 10 of a date, a space and the 8 of a time.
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

// This flag, neverWritten_ and required_ are only recorded here: convert and setValue do not
// consult them.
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

// The field holds only its declaration. Its value is fetched from the dataset on every call, and
// the typed readers below all start from value().
Datum Field::value() const { return ds_.fieldValue(*this); }
Datum Field::oldValue() const { return ds_.storedValue(*this); }
bool Field::isNull() const { return value().isNull(); }
std::string Field::asString() const { return textOf(value()); }
std::string Field::displayText() const { return displayOf(*this, value()); }

// Null reads as 0, so a caller that must tell it from a real zero asks isNull() first. Text that
// does not parse throws, while other kinds with no decimal reading give 0.
std::int64_t Field::asInt64() const {
    const Datum v = value();
    switch (v.kind) {
    case Datum::Kind::Null: return 0;
    // A date comes out as its raw stored count, the same number that asDate turns back into a
    // Date.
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

// Suits Key and Integer fields, whose values convert holds to the 32-bit range. An Int64 field
// with larger values has to be read with asInt64.
std::int32_t Field::asInteger() const { return static_cast<std::int32_t>(asInt64()); }

Decimal Field::asDecimal() const {
    const Datum v = value();
    // A null zero keeps the scale of a Decimal field: with scale_ 2 it is zero with two places.
    if (v.isNull()) return Decimal{0, type_ == FieldType::Decimal ? scale_ : 0};
    if (auto d = decimalOf(v)) return *d;
    throw InvalidValue("\"" + textOf(v) + "\" não é um número válido.");
}

double Field::asDouble() const {
    const Datum v = value();
    // A stored double is returned directly, without a detour through Decimal. Everything else
    // takes asDecimal's rules: null gives 0 and unreadable text throws.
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
        // The ISO form is tried first and the form users type second. Text that neither parser
        // turns into a date gives Date::zero(), as do null and numbers.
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

// Text and blobs come back byte for byte; other kinds are rendered as text.
std::string Field::asBytes() const {
    const Datum v = value();
    if (v.kind == Datum::Kind::Text || v.kind == Datum::Kind::Blob) return v.bytes;
    return textOf(v);
}

// Turns any value into the kind this field's type stores, or throws InvalidValue. Null passes for
// every type, so a required field is not enforced here.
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
            // A fraction is brought to zero places without complaint here. Typed text is stricter:
            // setString refuses 12,5 before it gets this far.
            n = d->rescaled(0).units;
        } else {
            throw InvalidValue("\"" + textOf(v) + "\" não é um número inteiro válido para o campo " + title() + ".");
        }
        // Key and Integer share the 32-bit range: 2147483648 is refused for them but accepted by
        // an Int64 field.
        if (type_ != FieldType::Int64 &&
            (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max()))
            throw tooBig();
        return Datum::integer(n);
    }
    case FieldType::Decimal: {
        auto d = decimalOf(v);
        if (!d) throw InvalidValue("\"" + textOf(v) + "\" não é um número válido para o campo " + title() + ".");
        // Rescaling comes before the limit check because the limit counts units at the field's own
        // scale: 12.5 is 125 units at scale 1 but 1250 at scale 2.
        const Decimal r = d->rescaled(scale_);
        if (r.units >= kDecimalUnitsLimit || r.units <= -kDecimalUnitsLimit) throw tooBig();
        return Datum::decimal(r);
    }
    case FieldType::ExactDecimal: {
        auto d = decimalOf(v);
        if (!d) throw InvalidValue("\"" + textOf(v) + "\" não é um número válido para o campo " + title() + ".");
        // Kept as text without decimal places, so this type does not go through the
        // kDecimalUnitsLimit check.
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
            // When the parser yields no date the field becomes null instead of raising an error;
            // DateTime and Time treat text the same way.
            return d ? Datum::date(*d) : Datum{};
        }
        // Kinds that cannot become a date, such as an integer or a bare time, leave the switch and
        // reach the throw at the end.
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
        // Only the microseconds since midnight are kept, so the day does not leak into the time.
        if (v.kind == Datum::Kind::DateTime) return Datum::time(DateTime{DateTime{v.num}.microsOfDay()});
        if (v.kind == Datum::Kind::Text) {
            auto d = parseTimeText(v.bytes);
            return d ? Datum::time(*d) : Datum{};
        }
        break;
    case FieldType::Text:
    case FieldType::FixedText: {
        Datum t = v.kind == Datum::Kind::Text ? std::move(v) : Datum::text(textOf(v));
        // The limit is in characters, not bytes: "ção" counts as 3 although it takes 5 bytes in
        // UTF-8. A size_ of zero or less means no limit.
        if (size_ > 0 && utf8Length(t.bytes) > static_cast<std::size_t>(size_))
            throw InvalidValue("O campo " + title() + " aceita no máximo " + std::to_string(size_) + " caracteres.");
        return t;
    }
    case FieldType::Blob:
        if (v.kind == Datum::Kind::Blob) return v;
        return Datum::blob(v.kind == Datum::Kind::Text ? std::move(v.bytes) : textOf(v));
    // Types without a case, Lookup among them, accept nothing but null, which has already returned
    // above.
    default: break;
    }
    throw InvalidValue("O valor " + textOf(v) + " não serve para o campo " + title() + ".");
}

// The single way in for the setters below. Conversion finishes before assign is called, so a
// refused value never reaches the dataset.
void Field::setValue(Datum v) { ds_.assign(*this, convert(std::move(v))); }
void Field::setInteger(std::int64_t v) { setValue(Datum::integer(v)); }
void Field::setDecimal(const Decimal& v) { setValue(Datum::decimal(v)); }
void Field::setDouble(double v) { setValue(Datum::real(v)); }
void Field::setDate(Date v) { setValue(Datum::date(v)); }
void Field::setDateTime(DateTime v) { setValue(Datum::dateTime(v)); }
void Field::setBytes(std::string v) { setValue(Datum::blob(std::move(v))); }
void Field::clear() { setValue(Datum{}); }

// Takes text as a user types it and is stricter than setValue: digits that the field cannot hold
// are refused instead of being rescaled away.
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
        // A blank number becomes null, not zero.
        if (t.empty()) return clear();
        auto d = Decimal::parseBrazilian(t);
        // A number that changes when brought to zero places has a fraction: 12,5 is refused.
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
        // Decimal allows its declared scale, ExactDecimal no places and Double up to 18.
        const int places = type_ == FieldType::Decimal ? scale_ : type_ == FieldType::ExactDecimal ? 0 : 18;
        // The rescaled value is compared only when more places were typed than allowed. With
        // scale_ 2, 1,255 is refused because no two-place number equals it.
        if (d->scale > places && d->rescaled(places) != *d)
            throw InvalidValue("O campo " + title() + " aceita no máximo " + std::to_string(places) +
                               " casas decimais.");
        // Still at the scale the user typed; convert brings it to the field's own type and scale.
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
    // Blob text is taken as it stands, with no trimming or blank test.
    case FieldType::Blob: return setValue(Datum::blob(std::string(text)));
    default:
        // Text that counts as blank under the edit mask is stored as null, so an untouched masked
        // input does not save its filler.
        if (blankForMask(text, editMask_)) return clear();
        return setValue(Datum::text(std::string(text)));
    }
}

}  // namespace db
