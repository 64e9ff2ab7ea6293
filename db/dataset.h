#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/statement.h"
#include "db/values.h"

namespace db {

class Pool;
class Dataset;
class Connection;
struct Column;
struct Outcome;
namespace detail {
struct Loader;
}

enum class FieldType : std::uint8_t {
    Key,           // auto-increment 32-bit key the database assigns; identifies the row when writing
    Integer,       // 32-bit
    Int64,
    Date,
    DateTime,
    Time,
    Text,          // up to size() characters
    FixedText,     // fixed width of size() characters
    Decimal,       // 15 digits, scale() places, exact
    ExactDecimal,  // up to size() digits, no places, exact (sums of integers)
    Double,        // only for columns of floating type in statements without declared fields
    Blob,
    Lookup,        // text taken from another dataset by key
    Count,         // the count aggregate over the rows in memory
};

// A field of a dataset: its declaration (type, width, display format, input mask, whether it is
// written) and typed access to its value in the current row.
class Field {
public:
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;

    const std::string& name() const { return name_; }
    FieldType type() const { return type_; }
    int size() const { return size_; }    // text width in characters, or digits of an exact decimal
    int scale() const { return scale_; }  // places of a decimal
    bool isLookup() const { return type_ == FieldType::Lookup; }
    bool isAggregate() const { return type_ == FieldType::Count; }

    // How a grid shows it.
    const std::string& title() const { return title_.empty() ? name_ : title_; }
    Field& setTitle(std::string title);
    int displayWidth() const;
    Field& setDisplayWidth(int width);
    const std::string& displayFormat() const { return displayFormat_; }
    Field& setDisplayFormat(std::string pattern);
    // Input mask in the "!99/99/0000;1;_" notation: 9 optional digit, 0 required digit,
    // ";1" keeps the punctuation with the value, "_" marks an empty position.
    const std::string& editMask() const { return editMask_; }
    Field& setEditMask(std::string mask);
    bool visible() const { return visible_; }
    Field& setVisible(bool visible);

    // Whether and how it is written.
    bool readOnly() const { return readOnly_ || type_ == FieldType::Key || isLookup() || isAggregate(); }
    Field& setReadOnly(bool readOnly = true);
    bool neverWritten() const { return neverWritten_; }
    Field& setNeverWritten();
    bool required() const { return required_; }
    Field& setRequired(bool required = true);

    // The value in the current row, or in the row being edited. A NULL reads as empty text,
    // 0 or the date 1899-12-30.
    bool isNull() const;
    std::string asString() const;  // Brazilian forms: 1234,56 and dd/mm/yyyy
    std::int32_t asInteger() const;
    std::int64_t asInt64() const;
    Decimal asDecimal() const;
    double asDouble() const;
    Date asDate() const;
    DateTime asDateTime() const;
    std::string asBytes() const;  // the raw bytes of a text or blob
    std::string displayText() const;
    Datum value() const;
    // The value the current row held before the edit under way began (NULL while inserting);
    // the same as value() while browsing.
    Datum oldValue() const;

    // Writes the value into the row being edited or inserted (UsageError while browsing, or on
    // a read-only field). Typed text is checked first: a bad date or number, or a text longer
    // than the field, throws InvalidValue with a Portuguese message and nothing changes. Text
    // made only of the input mask's blanks and punctuation clears the field.
    void setString(std::string_view text);
    void setInteger(std::int64_t value);
    void setDecimal(const Decimal& value);
    void setDouble(double value);
    void setDate(Date value);
    void setDateTime(DateTime value);
    void setBytes(std::string bytes);
    void clear();
    void setValue(Datum value);

private:
    friend class Dataset;
    Field(Dataset& dataset, std::string name, FieldType type, int size, int scale);
    Datum convert(Datum value) const;  // into this field's kind, or InvalidValue

    Dataset& ds_;
    std::size_t index_ = 0;
    std::string name_;
    FieldType type_;
    int size_;
    int scale_;
    std::string title_;
    int displayWidth_ = 0;
    std::string displayFormat_;
    std::string editMask_;
    bool visible_ = true;
    bool readOnly_ = false;
    bool neverWritten_ = false;
    bool required_ = false;
    // Where the value lives in a stored row: -1 for lookups and aggregates.
    int slot_ = -1;
    int column_ = -1;  // in the last result
    // Lookup: keyField_ of this row matches sourceKey_ of `source_`, whose sourceResult_ is the value.
    // Count: keyField_ names the counted field.
    std::string keyField_;
    Dataset* source_ = nullptr;
    std::string sourceKey_;
    std::string sourceResult_;
};

enum class DatasetState : std::uint8_t { Inactive, Browse, Edit, Insert };

// What a dataset tells its observers (a grid, a bound editor).
enum class DatasetChange : std::uint8_t {
    Opened,      // new rows and fields
    Closed,
    Rows,        // rows added, removed, reordered or rewritten
    CurrentRow,  // another row became current
    State,       // browse, edit or insert began
    Value,       // a field of the row being edited changed
    Destroyed,   // the dataset is going away: let go of it
};

// A named query of a session: its statement and named parameters, a declared list of typed
// fields (only those can be reached), all rows in memory with a current row, browse/edit/insert
// states, optional cached updates, the count aggregate and local sort indexes. A dataset that
// names its update table writes one row at a time keyed by the `codigo` key: INSERT (reading the
// new key from the insert itself), UPDATE of the changed fields, DELETE.
//
// A dataset borrows a pooled connection only for one operation (open, execute, post, apply), or
// uses the connection of the calling thread's open db::Transaction: posts and deletes made inside
// one are undone in memory, the typing kept, when it rolls back. It belongs to one session and is
// not shared between threads; when it goes, its observers hear Destroyed.
class Dataset {
public:
    Dataset(std::shared_ptr<Pool> pool, std::string name);
    ~Dataset();
    Dataset(const Dataset&) = delete;
    Dataset& operator=(const Dataset&) = delete;

    const std::string& name() const { return name_; }

    // The statement; replaceable only while the dataset is closed.
    void setSql(std::string text);
    const std::string& sql() const { return sqlText_; }
    Params& params() { return params_; }
    Param& paramByName(std::string_view name) { return params_.byName(name); }

    // Declaring fields, in order, while closed. Without declared fields a dataset makes its
    // fields from each result's columns (the scratch queries).
    Field& addKey(std::string name);
    Field& addInteger(std::string name);
    Field& addInt64(std::string name);
    Field& addDate(std::string name);
    Field& addDateTime(std::string name);
    Field& addTime(std::string name);
    Field& addText(std::string name, int width);
    Field& addFixedText(std::string name, int width);
    Field& addDecimal(std::string name, int scale);
    Field& addExactDecimal(std::string name, int digits);
    Field& addBlob(std::string name);
    // A text taken from `source`: the `sourceResult` of its row whose `sourceKey` equals this
    // row's `keyField`; empty while `source` is closed.
    Field& addLookup(std::string name, int width, std::string keyField, Dataset& source, std::string sourceKey,
                     std::string sourceResult);
    // The number of rows in memory whose `fieldName` has a value (every row, for the key).
    Field& addCount(std::string name, std::string fieldName);

    // How it writes.
    void setUpdateTable(std::string table);
    const std::string& updateTable() const { return updateTable_; }
    void setCachedUpdates(bool cached);
    bool cachedUpdates() const { return cached_; }
    void setReadOnly(bool readOnly);
    bool readOnly() const { return readOnly_; }

    // Events, run on the session's thread; an exception from one stops the operation.
    std::function<void(Dataset&)> beforeOpen;
    std::function<void(Dataset&)> afterInsert;
    std::function<void(Dataset&)> beforePost;
    // After a post succeeded (the row is written, or waits for the apply when updates are cached).
    std::function<void(Dataset&)> afterPost;
    // Runs a post's whole work (`write`: beforePost, the checks, the statement) inside what the
    // screen needs around it, such as a transaction deciding a rule first; it may throw instead
    // of calling `write`, and the row stays as typed.
    std::function<void(Dataset&, const std::function<void()>& write)> aroundPost;

    // Reading by the page, for grids over tables that grow: open() reads only `rows` rows of the
    // result and the count of all of them; readPageAt() reads another stretch. The statement has
    // no ORDER BY of its own: `order` (the program's own text, a total order: end it with the key)
    // is appended, behind the field of the chosen index when there is one, so that sorting and
    // searching stay in the database. Set while closed; 0 rows reads everything again.
    // `countSql`, when given, is a statement of the same parameters that returns the result's
    // count, from totals the database keeps, in place of counting the result.
    void setPageReading(std::size_t rows, std::string order, std::string countSql = {});
    bool pagedReading() const { return pageRows_ > 0; }
    std::size_t pageRows() const { return pageRows_; }
    // The rows of the whole result (what was counted, plus rows added since, less rows removed);
    // recordCount() when the dataset is not read by the page.
    std::size_t totalCount() const;
    // Where the rows in memory begin within the whole result (0 when not read by the page).
    std::size_t pageStart() const { return pageStart_; }
    // Reads the rows from position `start` of the whole result (the last stretch when the result
    // has since become shorter) and makes the first of them current; a row being edited is posted
    // first.
    void readPageAt(std::size_t start);
    // Makes the row whose key is `key` current, reading its page when it is not in memory; false
    // when the result has no such row.
    bool locateKey(std::int64_t key);
    // After rows were read (open, refresh, another page), e.g. to compute values of the new rows.
    std::function<void(Dataset&)> afterRead;

    void open();
    void close();
    bool active() const { return state_ != DatasetState::Inactive; }
    // Reads the rows again with the same statement, staying on the same `codigo` when it is still there.
    void refresh();
    // Runs a statement that returns no rows; returns the rows it touched.
    std::uint64_t execute();
    std::uint64_t rowsAffected() const { return rowsAffected_; }
    std::uint64_t lastInsertId() const { return lastInsertId_; }

    std::size_t fieldCount() const { return fields_.size(); }
    Field& field(std::size_t index) { return *fields_.at(index); }
    const Field& field(std::size_t index) const { return *fields_.at(index); }
    // Throws UsageError naming the dataset when it has no such field.
    Field& fieldByName(std::string_view name);
    const Field& fieldByName(std::string_view name) const;
    Field* findField(std::string_view name);
    std::size_t fieldIndex(std::string_view name) const;  // throws UsageError

    // Moving through the rows in memory. Leaving a row that is being edited posts it first.
    std::size_t recordCount() const { return rows_.size(); }
    bool isEmpty() const { return rows_.empty(); }
    bool eof() const { return eof_; }
    bool bof() const { return bof_; }
    void first();
    void next();
    void prior();
    void last();
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    std::size_t recNo() const { return current_; }  // 0-based; npos when there is no row
    void moveTo(std::size_t index);
    bool locate(std::string_view fieldName, const Datum& value, bool caseInsensitive = false);
    bool locate(std::string_view fieldName, std::int64_t value);
    bool locateText(std::string_view fieldName, std::string_view text, bool caseInsensitive = false);

    // Changing the current row. post writes at once unless updates are cached.
    DatasetState state() const { return state_; }
    bool modified() const { return modified_; }
    void append();
    void insert();
    void edit();
    void post();
    void cancel();
    void remove();

    // Cached updates: changes wait in memory until applied, in the order they were made, all
    // together or none: when the database refuses one, the whole apply is rolled back, every
    // change stays pending and db::Error names the refused one. Inside an open transaction they
    // count as saved only once it commits. Returns the number of changes written.
    bool updatesPending() const;
    std::size_t applyUpdates();
    void cancelUpdates();

    // Local indexes: orders of the rows in memory, chosen by name; "" is the order of the result.
    // Read by the page, the database orders by the index's field instead, from the first page.
    void addIndex(std::string name, std::string fieldName, bool descending);
    bool hasIndex(std::string_view name) const;
    void setIndexName(std::string_view name);
    const std::string& indexName() const { return indexName_; }

    // The current row read again by `sql`, for a list that reads less than opening a row needs
    // (long texts no grid shows): one row, its parameter :codigo the row's key, its columns named
    // as fields of this dataset. Their values take the place of the stored ones, as if read with
    // the row (so an edit begun after writes only what the user then changes); the other fields
    // keep theirs. False when the row is no longer there. The dataset must be browsing.
    bool rereadCurrentRow(const std::string& sql);

    // A value the program computes for a row (a description, say), kept in memory only: never
    // written, and gone when the rows are read again. The dataset must be browsing.
    void setComputedValue(std::size_t row, std::string_view fieldName, const Datum& value);

    // For grids: any row's value without moving the current row.
    Datum valueAt(std::size_t row, std::size_t field) const;
    std::string displayTextAt(std::size_t row, std::size_t field) const;

    using Observer = std::function<void(Dataset&, DatasetChange)>;
    int subscribe(Observer observer);
    void unsubscribe(int id);

    // Bytes held for the rows (blocks, row table, pending originals).
    std::size_t memoryUsage() const;

private:
    friend class Field;
    struct Impl;
    struct Row {
        std::uint8_t* data;     // null while a new row has not been posted
        std::uint32_t pending;  // 1-based index into the change list, 0 when unchanged
        std::uint32_t seq;      // position in the order of arrival
    };
    struct Change {
        enum class Kind : std::uint8_t { None, Insert, Update, Delete } kind;
        std::uint8_t* original;  // the row as it was read, for updates and deletes
        std::uint64_t order;
    };
    // A change written by applyUpdates, to be marked saved when its transaction commits.
    struct Applied {
        bool deleted;  // the row waits in deleted_
        std::uint32_t seq;
        std::vector<Datum> inserted;  // an insert's values with the new key
    };

    Field& addField(std::string name, FieldType type, int size, int scale);
    void requireClosed(const char* what) const;
    void requireWritable() const;
    void notify(DatasetChange change);
    void checkBrowseMode();
    void setCurrent(std::size_t index);
    Datum fieldValue(const Field& field) const;
    Datum storedValue(const Field& field) const;
    Datum cellAt(std::size_t row, const Field& field) const;
    Datum computed(const Field& field, std::size_t row) const;
    void assign(Field& field, Datum value);
    void bindColumns(const std::vector<Column>& columns);
    // Runs the statement (a page of it when read by the page) into the rows, counting the result.
    void readRows(std::size_t start);
    Outcome readPage(Connection& conn, std::size_t& start, detail::Loader& loader);
    // The page's order, one term (an expression, descending or not) after another.
    struct OrderTerm {
        std::string expression;
        bool descending;
    };
    std::vector<OrderTerm> pageOrderTerms() const;
    std::string pageOrder() const;
    // Where the row of key `key` stands in the whole result; npos when it is not there.
    std::size_t positionOf(std::int64_t key, bool exact);
    // Reads the page holding the row of key `key` and makes it current; false when the result
    // has no such row.
    bool readPageOf(std::int64_t key);
    void loadRow(const char* const* values, const unsigned long* lengths);
    std::uint8_t* encode(const std::vector<Datum>& values);
    void freeBlock(std::uint8_t* block);
    void clearRows();
    void resort();
    std::vector<Datum> decode(const std::uint8_t* block) const;
    std::size_t keyIndex() const;
    std::int64_t keyOf(const std::uint8_t* block) const;
    std::size_t findRow(const Field& field, const Datum& value, bool caseInsensitive) const;
    void writeInsert(Pool& pool, std::vector<Datum>& values);
    bool writeUpdate(Pool& pool, const std::uint8_t* original, const std::vector<Datum>& values);
    void writeDelete(Pool& pool, std::int64_t key);
    void runWrite(Pool& pool, const std::string& sql, std::vector<Datum> values, std::uint64_t* insertId);
    void markApplied(const std::vector<Applied>& applied);
    // Rows written inside a transaction are put back if it rolls back.
    void undoPost(std::uint32_t seq, DatasetState before, std::vector<Datum> typed, std::uint8_t* old);
    void postNow();
    void undoRemove(Row row, std::size_t at);
    std::size_t rowBySeq(std::uint32_t seq) const;
    // The block when it was allocated on its own (and so must be freed), else null.
    static std::uint8_t* ownBlock(std::uint8_t* block);

    std::shared_ptr<Pool> pool_;
    std::string name_;
    std::string sqlText_;
    ParsedSql parsed_;
    Params params_;
    std::vector<std::unique_ptr<Field>> fields_;
    bool declared_ = false;  // fields were declared, not made from the result
    std::string updateTable_;
    bool cached_ = false;
    bool readOnly_ = false;

    std::unique_ptr<Impl> impl_;  // storage layout and row memory
    std::vector<Row> rows_;
    std::vector<Change> changes_;
    std::vector<Row> deleted_;  // rows deleted while updates are cached, waiting for apply
    std::uint64_t changeOrder_ = 0;
    std::uint32_t nextSeq_ = 0;

    DatasetState state_ = DatasetState::Inactive;
    std::size_t current_ = npos;
    bool eof_ = true;
    bool bof_ = true;
    bool modified_ = false;
    std::vector<Datum> buffer_;  // the row being edited or inserted

    struct Index {
        std::string name;
        std::string field;
        bool descending;
    };
    std::vector<Index> indexes_;
    std::string indexName_;

    std::size_t pageRows_ = 0;  // 0: every row in memory
    std::string pageOrderText_;
    std::string countSqlText_;  // empty: the result is counted
    std::size_t pageStart_ = 0;
    std::size_t counted_ = 0;   // rows of the whole result when it was read
    bool countKnown_ = false;   // counted_ holds for the search read: another page or order keeps it
    std::size_t rowsRead_ = 0;  // of which in memory

    std::vector<std::pair<int, Observer>> observers_;
    // Lets a transaction's after-actions know whether the dataset and its rows are still there.
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
    std::uint64_t generation_ = 0;  // counts the times the rows were dropped
    int nextObserver_ = 1;
    std::uint64_t rowsAffected_ = 0;
    std::uint64_t lastInsertId_ = 0;
};

}  // namespace db
