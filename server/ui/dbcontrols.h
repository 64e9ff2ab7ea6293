#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "db/dataset.h"
#include "server/ui/controls.h"

// Controls bound to a db::Dataset: the grid with its row editor, the navigator, the editors
// and the lookup box.
namespace ui {

// The data link of the screens (DataSource1 ...): which dataset a control shows.
class TDataSource {
public:
    TDataSource() = default;
    explicit TDataSource(db::Dataset& ds) : DataSet(&ds) {}
    db::Dataset* DataSet = nullptr;
    // Typing into a bound editor while the dataset browses puts it into edit mode.
    bool AutoEdit = true;
};

// A subscription to a dataset's changes, dropped with the control.
class DataLink {
public:
    DataLink() = default;
    ~DataLink() { unbind(); }
    DataLink(const DataLink&) = delete;
    DataLink& operator=(const DataLink&) = delete;
    void bind(TDataSource* source, std::function<void(db::DatasetChange)> onChange);
    void unbind();
    TDataSource* source() const { return source_; }
    db::Dataset* dataset() const { return dataset_; }
    bool active() const { return dataset_ && dataset_->active(); }

private:
    TDataSource* source_ = nullptr;
    db::Dataset* dataset_ = nullptr;
    int subscription_ = 0;
};

// What a bound editor shares: the data source and field, and writing typed values.
class FieldLink {
public:
    void SetDataSource(TDataSource* source);
    void SetDataField(std::string field);
    const std::string& DataField() const { return field_; }
    db::Field* Field() const;

protected:
    FieldLink() = default;
    virtual ~FieldLink() = default;
    FieldLink(const FieldLink&) = delete;
    FieldLink& operator=(const FieldLink&) = delete;
    // The field's value changed, or the row, or the dataset opened or closed.
    virtual void fieldChanged() = 0;
    bool writable() const;
    bool readOnlyNow() const { return userReadOnly_ || !writable(); }
    bool userReadOnly_ = false;
    // Puts the dataset into edit mode if it browses, as typing does.
    bool beginEdit();
    void rebind();
    DataLink link_;

private:
    std::string field_;
};

// A control of kind `Base` bound to a field, with a read-only switch of its own on top of what
// the field allows.
template <class Base>
class DBControl : public Base, public FieldLink {
public:
    void SetReadOnly(bool r) {
        userReadOnly_ = r;
        fieldChanged();
    }
};

// A text box or memo showing and writing a field's text.
template <class Base>
class DBTextBase : public DBControl<Base> {
public:
    void applyValue(const Json& value) override;
    // The field's width when it is a text.
    std::size_t textLimit() const override;

protected:
    void fieldChanged() override;
};
extern template class DBTextBase<EditBase>;
extern template class DBTextBase<MemoBase>;
class TUniDBEdit : public With<TUniDBEdit, DBTextBase<EditBase>> {};
class TUniDBMemo : public With<TUniDBMemo, DBTextBase<MemoBase>> {};

class DBNumberEditBase : public DBControl<NumberEditBase> {
public:
    void applyValue(const Json& value) override;

protected:
    void fieldChanged() override;
};
class TUniDBNumberEdit : public With<TUniDBNumberEdit, DBNumberEditBase> {};
class TUniDBFormattedNumberEdit : public With<TUniDBFormattedNumberEdit, DBNumberEditBase> {
public:
    TUniDBFormattedNumberEdit() { SetThousandSeparator('.'); }
};

class DBDateEditBase : public DBControl<DateEditBase> {
public:
    void applyValue(const Json& value) override;

protected:
    void fieldChanged() override;
};
class TUniDBDateTimePicker : public With<TUniDBDateTimePicker, DBDateEditBase> {};

// A check box over a flag field: checked is ValueChecked ("S"), unchecked ValueUnchecked ("N").
class DBCheckBoxBase : public DBControl<CheckBoxBase> {
public:
    std::string ValueChecked = "S";
    std::string ValueUnchecked = "N";
    void applyValue(const Json& value) override;

protected:
    void fieldChanged() override;
};
class TUniDBCheckBox : public With<TUniDBCheckBox, DBCheckBoxBase> {};

// The picture held in a blob field; or, with a loader, the picture whose MD5 (hex) the field
// holds, read by the loader only when no session has kept it yet and sent by an address the
// browser caches, so that the dataset never holds the bytes.
class DBImageBase : public ImageBase, public FieldLink {
public:
    DBImageBase() {}
    // `load` gives the bytes of the dataset's current row.
    void SetPictureLoader(std::function<std::string()> load) {
        load_ = std::move(load);
        fieldChanged();
    }

protected:
    void fieldChanged() override;

private:
    std::size_t shownHash_ = 0;
    std::function<std::string()> load_;
};
class TUniDBImage : public With<TUniDBImage, DBImageBase> {};

// A drop-down list of the rows of ListSource: KeyField identifies, ListField is shown. Bound to
// a DataSource/DataField it reads and writes that field; otherwise it keeps its own key.
class LookupBase : public TUniControl, public FieldLink {
public:
    LookupBase();
    ~LookupBase() override;
    const char* kind() const override { return "lookup"; }
    void SetListSource(TDataSource* source);
    void SetKeyField(std::string f);
    void SetListField(std::string f);
    bool HasKey() const;
    std::int64_t KeyValueInt() const;  // 0 when none
    std::string KeyValueText() const;  // empty when none
    Json KeyValue() const;             // null when none
    void SetKeyValue(const Json& key);
    void ClearKeyValue() { SetKeyValue(Json()); }
    // The shown text of the chosen entry.
    std::string Text() const;
    void SetReadOnly(bool r) {
        userReadOnly_ = r;
        set("readOnly", readOnlyNow());
    }
    void applyValue(const Json& value) override;

protected:
    void fieldChanged() override;

private:
    void refillItems();
    Json keyOfRow(std::size_t row) const;
    DataLink listLink_;
    std::string keyField_ = "codigo";
    std::string listField_;
};
class TUniDBLookupComboBox : public With<TUniDBLookupComboBox, LookupBase> {};

// A grid column.
struct TUniDBGridColumn {
    std::string FieldName;
    std::string Title;
    int Width = 64;
    TAlignment TitleAlignment = taLeftJustify;
    TAlignment Alignment = taLeftJustify;
    TColor Color;
    bool ReadOnly = false;
    bool Sortable = false;
    bool Visible = true;
    // A check box column: the stored values and the texts shown for them.
    bool CheckBox = false;
    std::string ValueChecked = "S", ValueUnchecked = "N";
    std::string DisplayChecked = "Sim", DisplayUnchecked = "Não";
    // A secret (a password): a stored value shows as "••••••", the row editor starts empty and
    // hides the typing, and an editor left empty keeps the stored value. The stored value
    // never reaches the page.
    bool Password = false;
};

// What a draw handler may change for one cell.
struct TUniCellAttribs {
    std::size_t Row = 0;  // the row of the dataset being drawn
    TColor FontColor;
    TColor Color;
    // The drawn row's value of any field, as text ("" for NULL), without moving the dataset.
    std::function<std::string(const std::string& field)> Value;
};

// The data grid: columns, 50 rows a page (of a dataset that holds every row, or one read by the
// page, when only the page is in memory), the current row, double click, the sort event, a
// draw event per cell, check box columns, and the row editor.
class DBGridBase : public TUniControl {
public:
    DBGridBase();
    ~DBGridBase() override;
    const char* kind() const override { return "grid"; }
    void SetDataSource(TDataSource* source);
    db::Dataset* DataSet() const { return link_.dataset(); }

    // Columns: add in order; change through Columns(i) so the browser hears of it.
    TUniDBGridColumn& AddColumn(std::string field, std::string title, int width);
    TUniDBGridColumn& Columns(std::size_t index);
    TUniDBGridColumn* ColumnByField(const std::string& field);
    std::size_t ColumnCount() const { return columns_.size(); }

    // Options.
    void SetReadOnly(bool r);
    bool ReadOnly() const { return readOnly_; }
    // The row editor (a row opens as one line of editors, with confirm and cancel).
    void SetRowEditor(bool on);
    void SetRowSelect(bool on) { setOption("rowSelect", on); }
    void SetTitles(bool on) { setOption("titles", on); }
    void SetIndicator(bool on) { setOption("indicator", on); }
    void SetLines(bool columns, bool rows);
    void SetColumnResize(bool on) { setOption("colResize", on); }
    void SetColumnMove(bool on) { setOption("colMove", on); }
    void SetTitleFontSize(int px) { setOption("titleFont", px); }
    void SetCellFontSize(int px) { setOption("cellFont", px); }
    // Rows a page; 0 shows every row at once.
    void SetPageSize(int rows);
    int PageSize() const { return pageSize_; }
    int Page() const { return page_; }
    // The text shown while a page or a sort loads; the original platform's English default
    // ("Loading data...") shows in Portuguese.
    void SetLoadMask(std::string text);

    std::function<void(TUniDBGridColumn* Column, bool Direction)> OnColumnSort;
    std::function<void(int ACol, TUniDBGridColumn* Column, TUniCellAttribs& Attribs)> OnDrawColumnCell;

    void applyValue(const Json& value) override;
    void handleEvent(const std::string& type, const Json& event) override;

protected:
    void render(Json& props, bool full) override;
    void events(std::vector<std::string>& list) const override;

private:
    void changed(db::DatasetChange change);
    void setOption(const std::string& key, Json value);
    bool editable() const;
    bool rowValid(const Json& event, std::size_t& row) const;
    Json columnsJson() const;
    Json dataJson();
    std::string cellText(std::size_t row, const TUniDBGridColumn& c) const;
    void followCurrent();
    bool cancelledNow() const;
    // Rows a page: the dataset's own when it is read by the page; 0 when every row shows.
    std::size_t rowsPerPage() const;

    DataLink link_;
    std::vector<TUniDBGridColumn> columns_;
    int pageSize_ = 50;
    int page_ = 0;
    bool readOnly_ = false;
    bool rowEditor_ = false;
    bool dataDirty_ = true;
    bool columnsDirty_ = true;
    std::map<std::string, std::string> rejected_;  // typed texts the fields refused, by field
};
class TUniDBGrid : public With<TUniDBGrid, DBGridBase> {};

// The record navigator: insert, edit, post, cancel, refresh (and, when asked, the others).
class DBNavigatorBase : public TUniControl {
public:
    DBNavigatorBase();
    const char* kind() const override { return "navigator"; }
    void SetDataSource(TDataSource* source);
    // Buttons by name: first, prior, next, last, insert, delete, edit, post, cancel, refresh.
    void SetVisibleButtons(std::vector<std::string> names);
    void handleEvent(const std::string& type, const Json& event) override;
    bool ButtonEnabled(const std::string& name) const;
    db::Dataset* DataSet() const { return link_.dataset(); }

protected:
    void render(Json& props, bool full) override;
    void events(std::vector<std::string>& list) const override;

private:
    DataLink link_;
    std::vector<std::string> buttons_;
};
class TUniDBNavigator : public With<TUniDBNavigator, DBNavigatorBase> {};

}  // namespace ui
