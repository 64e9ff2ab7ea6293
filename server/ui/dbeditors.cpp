// The data links and the bound editors: edit, memo, number, date, check box, image, lookup box.
#include "server/ui/dbcontrols.h"

#include <algorithm>
#include <functional>

#include "db/errors.h"
#include "server/session.h"
#include "server/ui/form.h"

namespace ui {

using db::DatasetChange;
using db::DatasetState;

namespace {

// Edit and Insert both count, since a new row holds unposted values just as a changed one does. A
// null dataset gives false, so callers can pass link_.dataset() unchecked.
bool editingState(const db::Dataset* ds) {
    return ds && (ds->state() == DatasetState::Edit || ds->state() == DatasetState::Insert);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Links

void DataLink::bind(TDataSource* source, std::function<void(DatasetChange)> onChange) {
    // The old subscription goes first, so a link never holds two. The dataset pointer is copied
    // from the source here and kept until the next bind, unbind or Destroyed. The callback below
    // captures this, so the link must stay at its address while subscribed.
    unbind();
    source_ = source;
    dataset_ = source ? source->DataSet : nullptr;
    if (!dataset_) return;
    subscription_ = dataset_->subscribe([this, f = std::move(onChange)](db::Dataset&, DatasetChange c) {
        if (c != DatasetChange::Destroyed) return f(c);
        // A screen's own dataset may go before the controls that show it.
        dataset_ = nullptr;
        source_ = nullptr;
        subscription_ = 0;
        // Destroyed reaches the handler as Closed, and only after the pointers are cleared, so the
        // control reads an empty link and not a dataset that is going away.
        f(DatasetChange::Closed);
    });
}

// A zero subscription_ means there is none. The Destroyed branch sets it to zero, so a later
// unbind does not call into a dataset that is gone.
void DataLink::unbind() {
    if (dataset_ && subscription_) dataset_->unsubscribe(subscription_);
    dataset_ = nullptr;
    source_ = nullptr;
    subscription_ = 0;
}

// Every kind of change redraws the editor. The direct call is needed as well: binding to null
// makes no subscription, yet the old value must leave the screen.
void FieldLink::SetDataSource(TDataSource* source) {
    link_.bind(source, [this](DatasetChange) { fieldChanged(); });
    fieldChanged();
}

void FieldLink::SetDataField(std::string field) {
    field_ = std::move(field);
    fieldChanged();
}

// The field is looked up by name on each call and no pointer is kept, so rebinding the link or
// renaming the field needs no extra bookkeeping.
db::Field* FieldLink::Field() const {
    db::Dataset* ds = link_.dataset();
    return ds && !field_.empty() ? ds->findField(field_) : nullptr;
}

bool FieldLink::writable() const {
    const db::Field* f = Field();
    const db::Dataset* ds = link_.dataset();
    return f && ds && ds->active() && !ds->readOnly() && !f->readOnly();
}

// True means the caller may write to the field now. An edit already under way passes before
// AutoEdit is looked at, so AutoEdit off only stops typing from starting an edit.
bool FieldLink::beginEdit() {
    db::Dataset* ds = link_.dataset();
    if (!writable()) return false;
    if (editingState(ds)) return true;
    if (link_.source() && !link_.source()->AutoEdit) return false;
    ds->edit();
    return true;
}

// The text a bound editor shows: nothing while the dataset is closed or has no row.
static std::string fieldText(const db::Field* f, const db::Dataset* ds) {
    // A row being inserted may have no record number yet, so npos means "no row" only outside Edit
    // and Insert.
    if (!f || !ds || !ds->active() || (ds->recNo() == db::Dataset::npos && !editingState(ds))) return {};
    // Null and empty text both come out as an empty string; the editors below use that as their
    // single test for a blank.
    return f->isNull() ? std::string() : f->asString();
}

template <class Base>
void DBTextBase<Base>::fieldChanged() {
    this->SetText(fieldText(this->Field(), this->link_.dataset()));
    this->set("readOnly", this->readOnlyNow());
}

template <class Base>
void DBTextBase<Base>::applyValue(const Json& value) {
    if (!value.is_string()) return;
    const std::string text = this->normalise(value.get<std::string>());
    db::Field* f = this->Field();
    // Text equal to what is already shown stops before beginEdit, so passing through an editor
    // without typing does not put the dataset into edit mode.
    if (!f || text == fieldText(f, this->link_.dataset()) || !this->beginEdit()) return;
    // The control's text is set before the field's, so if the field reports its change,
    // fieldChanged has the last word with the field's own form of the text.
    this->setQuiet("text", text);
    f->setString(text);
}

// A field's size limits typing only when MaxLength is not positive: with MaxLength 0 a Text field
// of size 40 gives 40, while MaxLength 10 leaves the answer to the base class.
template <class Base>
std::size_t DBTextBase<Base>::textLimit() const {
    const db::Field* f = this->Field();
    if (this->MaxLength() <= 0 && f && f->size() > 0 &&
        (f->type() == db::FieldType::Text || f->type() == db::FieldType::FixedText))
        return static_cast<std::size_t>(f->size());
    return Base::textLimit();
}

// The member definitions live in this .cpp, so each base in use needs its own instantiation here
// or the program will not link.
template class DBTextBase<EditBase>;
template class DBTextBase<MemoBase>;

void DBNumberEditBase::fieldChanged() {
    const db::Field* f = Field();
    const db::Dataset* ds = link_.dataset();
    // An empty result also covers a null f, which is why the other branch may use f without a
    // test.
    if (fieldText(f, ds).empty()) SetText("");
    else SetDecimalValue(f->asDecimal());
    set("readOnly", readOnlyNow());
}

void DBNumberEditBase::applyValue(const Json& value) {
    NumberEditBase::applyValue(value);
    db::Field* f = Field();
    if (!f) return;
    const std::string text = Text();
    const bool blank = IsBlank();
    // Blank is matched with null and a number with a number, not text with text, so only a change
    // of value starts an edit.
    if (blank ? f->isNull() : (!f->isNull() && DecimalValue() == f->asDecimal())) return;
    if (!beginEdit()) return;
    if (blank) f->clear();
    else f->setDecimal(DecimalValue());
}

void DBDateEditBase::fieldChanged() {
    const db::Field* f = Field();
    const db::Dataset* ds = link_.dataset();
    if (fieldText(f, ds).empty()) SetText("");
    else SetDateTime(f->asDate());
    set("readOnly", readOnlyNow());
}

void DBDateEditBase::applyValue(const Json& value) {
    DateEditBase::applyValue(value);  // throws a Portuguese message for a bad date
    db::Field* f = Field();
    if (!f) return;
    // No parsed date stands for null: it clears a field that holds a date and counts as unchanged
    // on one already null.
    const auto typed = db::parseDateText(getStr("text"));
    const bool same = typed ? (!f->isNull() && f->asDate() == *typed) : f->isNull();
    if (same || !beginEdit()) return;
    if (typed) f->setDate(*typed);
    else f->clear();
}

void DBCheckBoxBase::fieldChanged() {
    const db::Field* f = Field();
    // A value that is neither ValueChecked nor ValueUnchecked shows as unchecked.
    SetChecked(!fieldText(f, link_.dataset()).empty() && f->asString() == ValueChecked);
    set("readOnly", readOnlyNow());
}

void DBCheckBoxBase::applyValue(const Json& value) {
    if (!value.is_boolean()) return;
    db::Field* f = Field();
    const bool on = value.get<bool>();
    // The new state is compared with the box, not with the field, so switching "off" a null field
    // leaves it null and does not write ValueUnchecked.
    if (!f || on == Checked() || !beginEdit()) return;
    setQuiet("checked", on);
    f->setString(on ? ValueChecked : ValueUnchecked);
}

void DBImageBase::fieldChanged() {
    const db::Field* f = Field();
    const db::Dataset* ds = link_.dataset();
    // The same row rule as fieldText, repeated because the picture is read as bytes.
    const bool hasRow = f && ds && ds->active() && (ds->recNo() != db::Dataset::npos || editingState(ds));
    const std::string bytes = hasRow && !f->isNull() ? f->asBytes() : std::string();
    if (load_) {
        server::Session* s = ui().session();
        const std::string url = s && !bytes.empty() ? s->pictureUrl(bytes, load_) : std::string();
        if (url != Url()) SetUrl(url);
        return;
    }
    const std::size_t h = std::hash<std::string>{}(bytes) ^ bytes.size();
    // An equal hash alone is not enough: the second test reloads when the control has a URL but
    // the field has no bytes, or the reverse.
    if (h == shownHash_ && !Url().empty() == !bytes.empty()) return;
    shownHash_ = h;
    LoadFromBytes(bytes);
}

// ---------------------------------------------------------------------------------------------
// Lookup box

LookupBase::LookupBase() { set("key", nullptr); }
LookupBase::~LookupBase() = default;

void LookupBase::SetListSource(TDataSource* source) {
    listLink_.bind(source, [this](DatasetChange c) {
        // A refill walks all the list's rows, so cursor moves, value changes and state changes are
        // left out.
        if (c != DatasetChange::CurrentRow && c != DatasetChange::Value && c != DatasetChange::State) refillItems();
    });
    refillItems();
}

void LookupBase::SetKeyField(std::string f) {
    keyField_ = std::move(f);
    refillItems();
}

void LookupBase::SetListField(std::string f) {
    listField_ = std::move(f);
    refillItems();
}

// The caller must have checked the dataset and the key field, as refillItems does. Integers stay
// JSON numbers so that they equal the integer key set by fieldChanged; 5 and "5" would not match.
Json LookupBase::keyOfRow(std::size_t row) const {
    const db::Dataset* ds = listLink_.dataset();
    const db::Datum d = ds->valueAt(row, ds->fieldIndex(keyField_));
    if (d.kind == db::Datum::Kind::Integer) return d.num;
    if (d.isNull()) return nullptr;
    return ds->displayTextAt(row, ds->fieldIndex(keyField_));
}

void LookupBase::refillItems() {
    Json items = Json::array();
    db::Dataset* ds = listLink_.dataset();
    if (ds && ds->active() && !keyField_.empty() && !listField_.empty() && ds->findField(keyField_) && ds->findField(listField_)) {
        const std::size_t listIndex = ds->fieldIndex(listField_);
        for (std::size_t r = 0; r < ds->recordCount(); ++r) items.push_back(Json::array({keyOfRow(r), ds->displayTextAt(r, listIndex)}));
    }
    set("items", std::move(items));
}

void LookupBase::fieldChanged() {
    db::Field* f = Field();
    set("readOnly", readOnlyNow() && f);
    // Without a bound field the key is left alone, so the box also works unbound and keeps the
    // user's choice.
    if (!f) return;
    if (fieldText(f, link_.dataset()).empty() || f->isNull()) return set("key", nullptr);
    if (f->type() == db::FieldType::Integer || f->type() == db::FieldType::Key || f->type() == db::FieldType::Int64)
        set("key", f->asInt64());
    else
        set("key", f->asString());
    set("readOnly", readOnlyNow());
}

bool LookupBase::HasKey() const { return !get("key").is_null(); }

// Null and text that does not parse both give 0, so use HasKey to tell them from a real key of 0.
std::int64_t LookupBase::KeyValueInt() const {
    const Json k = get("key");
    if (k.is_number_integer()) return k.get<std::int64_t>();
    if (k.is_string()) {
        auto d = db::Decimal::parseBrazilian(k.get<std::string>());
        return d ? d->rescaled(0).units : 0;
    }
    return 0;
}

std::string LookupBase::KeyValueText() const {
    const Json k = get("key");
    if (k.is_null()) return {};
    return k.is_string() ? k.get<std::string>() : k.dump();
}

Json LookupBase::KeyValue() const { return get("key"); }

void LookupBase::SetKeyValue(const Json& key) {
    set("key", key.is_number() || key.is_string() ? key : Json());
}

std::string LookupBase::Text() const {
    const Json k = get("key");
    // The first item with the key wins; a key that is not in the list shows as empty text.
    for (const auto& item : get("items"))
        if (item[0] == k) return item[1].get<std::string>();
    return {};
}

void LookupBase::applyValue(const Json& value) {
    // Only a key the list offers (or none).
    bool known = value.is_null();
    for (const auto& item : get("items")) known = known || item[0] == value;
    if (!known) return;
    // The key is stored before the field is looked for, so an unbound box takes the choice too.
    setQuiet("key", value);
    db::Field* f = Field();
    if (!f || !beginEdit()) return;
    if (value.is_null()) f->clear();
    else if (value.is_number_integer()) f->setInteger(value.get<std::int64_t>());
    else f->setString(value.get<std::string>());
}

}  // namespace ui
