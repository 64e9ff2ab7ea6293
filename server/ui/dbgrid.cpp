// The data grid (pages, sorting, drawing, check box and password columns, the row editor) and
// the record navigator.
#include "server/ui/dbcontrols.h"

#include <algorithm>
#include <exception>
#include <functional>

#include "db/errors.h"
#include "server/ui/form.h"

namespace ui {

using db::DatasetChange;
using db::DatasetState;

namespace {

// Null gives false, so a true result also tells the event handlers below that the dataset pointer
// can be used.
bool editingState(const db::Dataset* ds) {
    return ds && (ds->state() == DatasetState::Edit || ds->state() == DatasetState::Insert);
}

// A stored value as the user would type it: text as stored, numbers in digits.
std::string rawText(const db::Datum& d) {
    switch (d.kind) {
    case db::Datum::Kind::Null: return {};
    case db::Datum::Kind::Integer: return std::to_string(d.num);
    case db::Datum::Kind::Text:
    case db::Datum::Kind::Blob:
    case db::Datum::Kind::DecimalText: return d.bytes;
    default: return {};
    }
}

// What a password column shows for a stored value, whatever its length.
constexpr const char* kSecretMask = "••••••";

constexpr const char* kLoading = "Carregando dados...";

// Any alignment other than right or centre becomes "left".
const char* alignName(TAlignment a) { return a == taRightJustify ? "right" : a == taCenter ? "center" : "left"; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Grid

DBGridBase::DBGridBase() {
    set("loadText", kLoading);
    set("options", Json{{"titles", true}, {"indicator", true}, {"colLines", true}, {"rowLines", true}, {"colResize", true}});
}

DBGridBase::~DBGridBase() = default;

void DBGridBase::SetDataSource(TDataSource* source) {
    link_.bind(source, [this](DatasetChange c) { changed(c); });
    // The page is reset first because followCurrent leaves page_ as it is when the dataset is
    // closed, there is no page size, or no row is current in a dataset held whole.
    page_ = 0;
    followCurrent();
}

void DBGridBase::changed(DatasetChange c) {
    // Refused texts belong to one edit. Once a post or cancel has left Edit and Insert they are
    // dropped, so they cannot turn up in the next row's editor.
    if (!editingState(link_.dataset())) rejected_.clear();
    if (c == DatasetChange::Opened || c == DatasetChange::Closed) page_ = 0;
    // Only these changes move the page to the current row; a changed value redraws the rows where
    // they are.
    if (c == DatasetChange::CurrentRow || c == DatasetChange::State || c == DatasetChange::Opened) followCurrent();
    dataDirty_ = true;
    touch();
}

// The rows of a dataset read by the page are one page of the whole result: the grid's pages and
// row numbers count in the whole result, and its page is the dataset's.
namespace {
bool readByPage(const db::Dataset* ds) { return ds && ds->active() && ds->pagedReading(); }
// What must be added to a row's index in memory to get its number in the whole result. With
// pageStart 40, row 5 in memory is row 45; a dataset held whole has base 0.
std::size_t rowBase(const db::Dataset* ds) { return readByPage(ds) ? ds->pageStart() : 0; }
}  // namespace

// Zero means no paging, with all rows on one page. A dataset read by the page dictates its own
// size and pageSize_ is then ignored.
std::size_t DBGridBase::rowsPerPage() const {
    const db::Dataset* ds = link_.dataset();
    if (readByPage(ds)) return ds->pageRows();
    return pageSize_ > 0 ? static_cast<std::size_t>(pageSize_) : 0;
}

void DBGridBase::followCurrent() {
    const db::Dataset* ds = link_.dataset();
    const std::size_t size = rowsPerPage();
    if (ds && ds->active() && size > 0) {
        // With base 40, recNo 5 and size 20 this gives 45 / 20, page 2 counted from zero.
        if (ds->recNo() != db::Dataset::npos) page_ = static_cast<int>((rowBase(ds) + ds->recNo()) / size);
        else if (readByPage(ds)) page_ = static_cast<int>(ds->pageStart() / size);
    }
    dataDirty_ = true;
    touch();
}

TUniDBGridColumn& DBGridBase::AddColumn(std::string field, std::string title, int width) {
    TUniDBGridColumn c;
    c.FieldName = std::move(field);
    c.Title = std::move(title);
    c.Width = width;
    columns_.push_back(std::move(c));
    // The flags go up before the caller has finished with the returned column. Settings made
    // before the next render are sent; a change made later through a kept reference raises no
    // flag.
    columnsDirty_ = dataDirty_ = true;
    touch();
    return columns_.back();
}

// A column may change how its cells read (a check box, a password), so the rows go again too.
TUniDBGridColumn& DBGridBase::Columns(std::size_t index) {
    columnsDirty_ = dataDirty_ = true;
    touch();
    // An index past the end throws std::out_of_range.
    return columns_.at(index);
}

// The first column with that name, or null. The flags go up only on a match, on the assumption
// that the caller will change the column.
TUniDBGridColumn* DBGridBase::ColumnByField(const std::string& field) {
    for (auto& c : columns_)
        if (c.FieldName == field) {
            columnsDirty_ = dataDirty_ = true;
            touch();
            return &c;
        }
    return nullptr;
}

// The stock English text is swapped for the Portuguese one; any other text is used as given.
void DBGridBase::SetLoadMask(std::string text) { set("loadText", text == "Loading data..." ? std::string(kLoading) : std::move(text)); }

void DBGridBase::setOption(const std::string& key, Json value) {
    // The options are a single property, so one key is changed in a copy and the whole object is
    // set again.
    Json o = get("options");
    o[key] = std::move(value);
    set("options", std::move(o));
}

void DBGridBase::SetReadOnly(bool r) {
    readOnly_ = r;
    // The browser's "editing" option depends on both readOnly_ and rowEditor_, so both setters
    // work it out afresh.
    setOption("editing", editable());
}

void DBGridBase::SetRowEditor(bool on) {
    rowEditor_ = on;
    setOption("editing", editable());
}

void DBGridBase::SetLines(bool columns, bool rows) {
    setOption("colLines", columns);
    setOption("rowLines", rows);
}

void DBGridBase::SetPageSize(int rows) {
    // Negative sizes become 0, which rowsPerPage reads as no paging.
    pageSize_ = std::max(0, rows);
    page_ = 0;
    followCurrent();
}

// This covers the grid as a whole; read-only columns, fields and datasets are tested separately
// where values are written.
bool DBGridBase::editable() const { return rowEditor_ && !readOnly_; }

void DBGridBase::events(std::vector<std::string>& list) const {
    TUniControl::events(list);
    // The browser is told of sorting only when a handler is set; columnsJson marks columns
    // sortable by the same condition.
    if (OnColumnSort) list.push_back("sort");
}

// The row is an index into the rows in memory, not a number in the whole result, and the dataset
// must not be null. dataJson keeps both rules, since it has no rows to draw without an active
// dataset.
std::string DBGridBase::cellText(std::size_t row, const TUniDBGridColumn& c) const {
    const db::Dataset* ds = link_.dataset();
    const db::Field* f = const_cast<db::Dataset*>(ds)->findField(c.FieldName);
    if (!f) return {};
    const std::size_t idx = ds->fieldIndex(c.FieldName);
    // Tested before CheckBox, so a column with both flags still shows the mask and not its value.
    if (c.Password) return rawText(ds->valueAt(row, idx)).empty() ? std::string() : std::string(kSecretMask);
    if (c.CheckBox) {
        const std::string raw = rawText(ds->valueAt(row, idx));
        if (raw == c.ValueChecked) return c.DisplayChecked;
        if (raw == c.ValueUnchecked) return c.DisplayUnchecked;
        // A value that matches neither state is shown as stored, so unexpected data stays visible.
        return raw;
    }
    return ds->displayTextAt(row, idx);
}

Json DBGridBase::columnsJson() const {
    Json cols = Json::array();
    const db::Dataset* ds = link_.dataset();
    for (const auto& c : columns_) {
        const db::Field* f = ds ? const_cast<db::Dataset*>(ds)->findField(c.FieldName) : nullptr;
        // A column whose field is not found is still sent, but as read-only.
        Json j{{"field", c.FieldName}, {"title", c.Title}, {"width", c.Width}, {"titleAlign", alignName(c.TitleAlignment)},
               {"align", alignName(c.Alignment)}, {"readOnly", c.ReadOnly || !f || f->readOnly()},
               {"sortable", c.Sortable && static_cast<bool>(OnColumnSort)}, {"visible", c.Visible}};
        if (!c.Color.empty()) j["color"] = c.Color;
        if (f && !f->editMask().empty()) j["mask"] = f->editMask();
        // This comes after the field's own mask and replaces it, so date columns all take the same
        // typing format.
        if (f && f->type() == db::FieldType::Date) j["mask"] = "!99/99/0000;1;_";
        if (c.CheckBox) j["check"] = Json{{"on", c.DisplayChecked}, {"off", c.DisplayUnchecked}};
        if (c.Password) j["password"] = true;
        cols.push_back(std::move(j));
    }
    return cols;
}

// More than a read: it corrects page_ and runs the draw handlers, which may change column widths.
// That is why render calls it before it looks at columnsDirty_.
Json DBGridBase::dataJson() {
    db::Dataset* ds = link_.dataset();
    const bool active = ds && ds->active();
    const std::size_t base = rowBase(ds);
    const std::size_t n = active ? ds->totalCount() : 0;
    // Without paging the size is the row count, but at least 1, so the division below cannot be by
    // zero on an empty dataset.
    const std::size_t size = rowsPerPage() > 0 ? rowsPerPage() : std::max<std::size_t>(n, 1);
    // Rounded up: 45 rows at 20 a page give (45 + 19) / 20 = 3 pages. An empty result still has
    // one.
    const std::size_t pages = std::max<std::size_t>(1, (n + size - 1) / size);
    // Read by the page, the rows in memory are the page (and a row being added after them).
    std::size_t first = 0, last = 0;
    if (readByPage(ds)) {
        // Taken from the base and not from the current row, because a row being added sits after
        // the page. With base 40, size 20 and recNo 20, followCurrent arrives at page 3, while the
        // rows in memory are page 2.
        page_ = static_cast<int>(base / size);
        first = base;
        last = base + ds->recordCount();
    } else {
        // The result may have shrunk since page_ was set: on page 2 with size 20, going from 41
        // rows to 40 leaves two pages, so page_ drops to 1.
        if (static_cast<std::size_t>(page_) >= pages) page_ = static_cast<int>(pages - 1);
        first = static_cast<std::size_t>(page_) * size;
        last = std::min(n, first + size);
    }
    Json rows = Json::array(), fonts = Json::array();
    bool anyFont = false;
    // first and last count in the whole result; taking off the base turns them into indexes in
    // memory.
    for (std::size_t r = first - base; r < last - base; ++r) {
        Json row = Json::array(), font = Json::array();
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            TUniDBGridColumn& c = columns_[i];
            row.push_back(cellText(r, c));
            if (!OnDrawColumnCell) continue;
            TUniCellAttribs a;
            a.Row = r;
            // The handler gets stored values by field name, not display text. The row is captured
            // by value, so each cell's reader keeps to its own row.
            a.Value = [ds, r](const std::string& field) { return rawText(ds->valueAt(r, ds->fieldIndex(field))); };
            const int widthBefore = c.Width;
            OnDrawColumnCell(static_cast<int>(i), &c, a);
            // A width set by the handler must reach the browser too, so the columns are sent again
            // in the same render.
            if (c.Width != widthBefore) columnsDirty_ = true;
            font.push_back(a.FontColor.empty() ? Json() : Json(a.FontColor));
            anyFont = anyFont || !a.FontColor.empty();
        }
        rows.push_back(std::move(row));
        fonts.push_back(std::move(font));
    }
    // "total", "first" and "current" count in the whole result, while "rows" holds just the page.
    // A "current" of -1 means no row is selected.
    Json data{{"total", n}, {"page", page_}, {"pages", pages}, {"first", first}, {"rows", std::move(rows)},
              {"current", active && ds->recNo() != db::Dataset::npos ? Json(base + ds->recNo()) : Json(-1)},
              {"active", ds && ds->active()}};
    // Fonts go out only if some cell was given a colour, which keeps the usual answer small.
    if (anyFont) data["fonts"] = std::move(fonts);
    data["editing"] = nullptr;
    // The editor is sent only when the row being edited lies on the page shown; otherwise
    // "editing" stays null.
    if (editable() && editingState(ds) && base + ds->recNo() >= first && base + ds->recNo() < last) {
        Json values = Json::object();
        for (const auto& c : columns_) {
            db::Field* f = ds->findField(c.FieldName);
            if (!f) continue;
            // The stored secret is not sent to the browser. applyValue reads an empty password as
            // unchanged, so the blank does not wipe it. This test comes first, ahead of the
            // refused texts and the field's value.
            if (c.Password) values[c.FieldName] = std::string();
            else if (auto r = rejected_.find(c.FieldName); r != rejected_.end()) values[c.FieldName] = r->second;
            else if (c.CheckBox) values[c.FieldName] = f->asString() == c.ValueChecked;
            else if (f->type() == db::FieldType::Date) values[c.FieldName] = f->isNull() ? std::string() : f->asDate().text();
            else values[c.FieldName] = f->isNull() ? std::string() : f->asString();
        }
        data["editing"] = Json{{"row", base + ds->recNo()}, {"insert", ds->state() == DatasetState::Insert}, {"values", std::move(values)}};
    }
    return data;
}

void DBGridBase::render(Json& props, bool full) {
    if (full || dataDirty_) {
        props["data"] = dataJson();  // draw handlers run here and may change columns
        // Cleared after drawing, so a flag raised by a draw handler that calls Columns does not
        // send the same rows again next time.
        dataDirty_ = false;
    }
    if (full || columnsDirty_) {
        props["columns"] = columnsJson();
        columnsDirty_ = false;
    }
    props["pageSize"] = pageSize_;
}

// The out parameter is written only on success; on false the caller's row keeps its old value.
bool DBGridBase::rowValid(const Json& event, std::size_t& row) const {
    const db::Dataset* ds = link_.dataset();
    if (!ds || !ds->active() || !event.contains("row") || !event["row"].is_number_integer()) return false;
    // The browser counts rows in the whole result; the dataset, in the rows it holds.
    const auto r = event["row"].get<std::int64_t>() - static_cast<std::int64_t>(rowBase(ds));
    // With a base of 40, browser row 45 becomes 5 and row 39 becomes -1, which is refused. The
    // subtraction is signed so that such rows come out negative and do not wrap to a huge index.
    if (r < 0 || static_cast<std::size_t>(r) >= ds->recordCount()) return false;
    row = static_cast<std::size_t>(r);
    return true;
}

// Whether the request carrying the typing cancels this grid's editing (its own cancel, or the
// cancel button of a navigator on the same dataset): the typing is then dropped unread, so a
// bad value cannot stand in the way of the cancel.
bool DBGridBase::cancelledNow() const {
    const Json* e = ui().pendingEvent();
    if (!e || !e->is_object()) return false;
    const std::string type = e->value("type", std::string());
    const std::string target = e->value("id", std::string());
    if (type == "rowcancel") return target == id();
    if (type != "nav" || e->value("button", std::string()) != "cancel") return false;
    // The cast gives null when the id belongs to some other control, and a navigator on another
    // dataset does not count as a cancel here.
    const auto* nav = dynamic_cast<const DBNavigatorBase*>(ui().find(target));
    return nav && nav->DataSet() == link_.dataset();
}

void DBGridBase::applyValue(const Json& value) {
    // What the user typed into the row editor, field by field; a bad value stops the event.
    db::Dataset* ds = link_.dataset();
    if (!editable() || !editingState(ds) || !value.is_object() || !value.contains("edit") || !value["edit"].is_object()) return;
    if (cancelledNow()) return;
    // Each submission is judged afresh, so a text refused last time and corrected now is not shown
    // again.
    rejected_.clear();
    // An error does not end the loop. The remaining fields are still stored, and the first error
    // is thrown at the end.
    std::exception_ptr firstError;
    for (const auto& [name, v] : value["edit"].items()) {
        const TUniDBGridColumn* c = nullptr;
        for (const auto& col : columns_)
            if (col.FieldName == name) c = &col;
        db::Field* f = ds->findField(name);
        // The names come from the request, so a field is written only if it has a visible column
        // and neither the column nor the field is read-only.
        if (!c || c->ReadOnly || !f || f->readOnly() || !c->Visible) continue;
        if (c->CheckBox) {
            if (!v.is_boolean()) continue;
            const std::string s = v.get<bool>() ? c->ValueChecked : c->ValueUnchecked;
            if (f->asString() != s) f->setString(s);
            continue;
        }
        if (!v.is_string()) continue;
        const std::string text = v.get<std::string>();
        // Nothing longer than the field (a text) or than any number or date is kept, even as
        // the refused text shown again.
        const std::size_t limit = f->size() > 0 && (f->type() == db::FieldType::Text || f->type() == db::FieldType::FixedText)
                                      ? static_cast<std::size_t>(f->size())
                                      : EditBase::kNumberLimit;
        // The limit is in characters but size() is in bytes, and a UTF-8 character takes at most
        // 4. With limit 10, up to 10 bytes surely fit, 41 are surely too many, and only sizes
        // between are counted: six "ã" are 12 bytes but 6 characters, and pass.
        if (text.size() > limit && (text.size() > 4 * limit || db::utf8Length(text) > limit)) {
            if (!firstError)
                firstError = std::make_exception_ptr(db::InvalidValue("O campo " + f->title() + " aceita no máximo " +
                                                                      std::to_string(limit) + " caracteres."));
            // Not put into rejected_, so the editor comes back with the field's own value and not
            // the overlong text.
            continue;
        }
        if (c->Password) {
            // Nothing typed keeps the stored secret; a typed one is never shown again.
            if (text.empty()) continue;
            try {
                f->setString(text);
            } catch (const db::InvalidValue&) {
                if (!firstError) firstError = std::current_exception();
            }
            continue;
        }
        // Built the same way as the value dataJson sends, so a cell the user did not touch
        // compares equal and is not written.
        const std::string now = f->isNull() ? std::string() : f->type() == db::FieldType::Date ? f->asDate().text() : f->asString();
        if (text == now) continue;
        try {
            // Empty text, and date text that yields no date, are stored as null.
            if (text.empty() || (f->type() == db::FieldType::Date && !db::parseDateText(text))) f->clear();
            else f->setString(text);
        } catch (const db::InvalidValue&) {
            // The editor shows the refused text again, so that it can be corrected.
            rejected_[name] = text;
            if (!firstError) firstError = std::current_exception();
        }
    }
    // Marked before the rethrow below; after it, the refused texts would not reach the browser
    // along with the error.
    dataDirty_ = true;
    touch();
    // The good values are kept (the editor is drawn again from them); the first bad one stops
    // the event with its message.
    if (firstError) std::rethrow_exception(firstError);
}

void DBGridBase::handleEvent(const std::string& type, const Json& event) {
    db::Dataset* ds = link_.dataset();
    std::size_t row = 0;
    if (type == "select") {
        // While a row is being edited, a click on another row is ignored, so selecting cannot end
        // or move the edit.
        if (editingState(ds) || !rowValid(event, row)) return;
        ds->moveTo(row);
        return;
    }
    if (type == "dblclick") {
        if (editingState(ds)) return;
        if (rowValid(event, row)) ds->moveTo(row);
        if (OnDblClick) OnDblClick();
        TUniForm* f = form();
        // The handler has just run and may have hidden the form, closed the dataset or started an
        // edit itself, so everything is tested again before editing starts here.
        if (f && f->Showing() && editable() && ds && ds->active() && !ds->readOnly() && !ds->isEmpty() && !editingState(ds)) ds->edit();
        return;
    }
    if (type == "sort") {
        if (editingState(ds)) return;
        const std::string field = event.value("field", std::string());
        for (auto& c : columns_)
            if (c.FieldName == field && c.Sortable && OnColumnSort) {
                // Any direction but "desc", a missing one included, sorts ascending. The page then
                // follows the current row to its new place.
                OnColumnSort(&c, event.value("dir", std::string()) != "desc");
                followCurrent();
            }
        return;
    }
    if (type == "page") {
        const std::size_t size = rowsPerPage();
        if (editingState(ds) || !ds || !ds->active() || size == 0) return;
        const int p = event.value("page", 0);
        const std::size_t first = static_cast<std::size_t>(std::max(0, p)) * size;
        // A page past the end is ignored: with 45 rows at 20 a page, page 2 starts at 40 and is
        // allowed, page 3 starts at 60 and is not.
        if (first >= ds->totalCount()) return;
        page_ = p;
        // A dataset read by the page fetches the new rows. One held whole moves its current row to
        // the top of the page, so the selection stays on the page shown.
        if (readByPage(ds)) ds->readPageAt(first);
        else ds->moveTo(first);
        dataDirty_ = true;
        touch();
        return;
    }
    if (type == "check") {
        // A valid row also means the dataset is there and active, so it needs no null test of its
        // own.
        if (!editable() || !rowValid(event, row) || ds->readOnly()) return;
        const std::string field = event.value("field", std::string());
        for (const auto& c : columns_) {
            if (c.FieldName != field || !c.CheckBox || c.ReadOnly) continue;
            db::Field* f = ds->findField(field);
            if (!f || f->readOnly()) return;
            // A click writes the change at once.
            if (!editingState(ds)) ds->moveTo(row);
            else if (ds->recNo() != row) return;
            // If this row was already being edited, the post below also saves its other pending
            // changes.
            ds->edit();
            // Any value other than ValueChecked, null or unexpected ones included, turns into
            // ValueChecked on the first click.
            f->setString(f->asString() == c.ValueChecked ? c.ValueUnchecked : c.ValueChecked);
            ds->post();
            return;
        }
        return;
    }
    if (type == "colresize") {
        const std::string field = event.value("field", std::string());
        const int width = event.value("width", 0);
        // Widths from 1 to 4999 are taken; a missing width reads as 0 and changes nothing.
        for (auto& c : columns_)
            if (c.FieldName == field && width > 0 && width < 5000) c.Width = width;
        columnsDirty_ = dataDirty_ = true;
        touch();
        return;
    }
    if (type == "rowpost") {
        if (editable() && editingState(ds)) ds->post();
        return;
    }
    if (type == "rowcancel") {
        // Unlike rowpost, this does not ask for editable(), so an open edit can still be dropped
        // after the grid has become read-only.
        if (editingState(ds)) ds->cancel();
        return;
    }
    TUniControl::handleEvent(type, event);
}

// ---------------------------------------------------------------------------------------------
// Navigator

DBNavigatorBase::DBNavigatorBase() : buttons_{"insert", "edit", "post", "cancel", "refresh"} {}

void DBNavigatorBase::SetDataSource(TDataSource* source) {
    // Any change may switch a button on or off, so each one asks for a redraw, and render works
    // out all the states again.
    link_.bind(source, [this](DatasetChange) { touch(); });
    touch();
}

void DBNavigatorBase::SetVisibleButtons(std::vector<std::string> names) {
    buttons_ = std::move(names);
    touch();
}

bool DBNavigatorBase::ButtonEnabled(const std::string& name) const {
    const db::Dataset* ds = link_.dataset();
    // With no open dataset every button is off. handleEvent relies on this when it uses the
    // dataset without a null test.
    if (!ds || !ds->active()) return false;
    const bool editing = editingState(ds);
    const bool writable = !ds->readOnly();
    if (name == "insert") return writable && !editing;
    if (name == "edit") return writable && !editing && !ds->isEmpty();
    // Delete, unlike insert and edit, stays available while a row is being edited.
    if (name == "delete") return writable && !ds->isEmpty();
    if (name == "post" || name == "cancel") return editing;
    if (name == "refresh") return !editing;
    if (name == "first" || name == "prior") return !ds->isEmpty() && ds->recNo() > 0;
    // Record numbers start at zero: with 3 rows and recNo 2, 3 < 3 is false, so next and last are
    // off.
    if (name == "next" || name == "last") return !ds->isEmpty() && ds->recNo() + 1 < ds->recordCount();
    return false;
}

void DBNavigatorBase::render(Json& props, bool) {
    static const std::pair<const char*, const char*> titles[] = {
        {"first", "Primeiro"}, {"prior", "Anterior"}, {"next", "Próximo"}, {"last", "Último"}, {"insert", "Inserir"},
        {"delete", "Excluir"}, {"edit", "Editar"},    {"post", "Salvar"},  {"cancel", "Cancelar"}, {"refresh", "Atualizar"}};
    Json list = Json::array();
    for (const auto& b : buttons_) {
        // A name missing from the table is shown as its own title, and ButtonEnabled returns false
        // for it.
        std::string title = b;
        for (const auto& [n, t] : titles)
            if (b == n) title = t;
        list.push_back(Json{{"name", b}, {"title", title}, {"enabled", ButtonEnabled(b)}});
    }
    props["buttons"] = std::move(list);
}

void DBNavigatorBase::events(std::vector<std::string>& list) const {
    TUniControl::events(list);
    list.push_back("nav");
}

void DBNavigatorBase::handleEvent(const std::string& type, const Json& event) {
    if (type != "nav") return TUniControl::handleEvent(type, event);
    const std::string b = event.value("button", std::string());
    // A button the user cannot use does nothing, whatever the request says.
    if (std::find(buttons_.begin(), buttons_.end(), b) == buttons_.end() || !ButtonEnabled(b)) return;
    // Not null here, because ButtonEnabled has already required an active dataset.
    db::Dataset* ds = link_.dataset();
    // A new row is appended, which fits the grid's rule that a row being added comes after the
    // rows in memory.
    if (b == "insert") ds->append();
    else if (b == "edit") ds->edit();
    else if (b == "post") ds->post();
    else if (b == "cancel") ds->cancel();
    else if (b == "refresh") ds->refresh();
    else if (b == "delete") ds->remove();
    else if (b == "first") ds->first();
    else if (b == "prior") ds->prior();
    else if (b == "next") ds->next();
    else if (b == "last") ds->last();
}

}  // namespace ui
