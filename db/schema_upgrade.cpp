/*
 * Brings an existing database up to the built-in schema, or reports what it lacks, without
 * discarding rows or columns. The schema text is parsed into table specs, the live layout is read
 * from information_schema, and planTable compares the two into ALTER clauses paired with messages.
 * upgradeSchema carries the plans out and prints each change once made; servableProblems builds
 * the same plans but only lists them, so both share one comparison. The seat table takes a further
 * path: the conflict table must exist and doubly sold seats be moved there before its unique key
 * can go on.
 */
#include "db/schema_upgrade.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>

#include "db/connection.h"
#include "db/history.h"
#include "db/schema.h"

namespace db {
namespace {

// ---------------------------------------------------------------------------------------------
// What schema.sql asks for.

std::string trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

std::string lower(std::string s) {
    // tolower needs the value of an unsigned char, so the bytes of an accented name are cast
    // first.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::vector<std::string> splitNames(const std::string& list) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    // With <= an empty list or a trailing comma gets one last turn, whose empty name is dropped;
    // pos then passes the end. typeInfo also splits "10,2" with it.
    while (pos <= list.size()) {
        std::size_t comma = list.find(',', pos);
        if (comma == std::string::npos) comma = list.size();
        const std::string name = trim(list.substr(pos, comma - pos));
        if (!name.empty()) out.push_back(name);
        pos = comma + 1;
    }
    return out;
}

// Takes one trimmed entry without its comma: "nome VARCHAR(30) NOT NULL" gives the name nome, the
// type VARCHAR(30) and not nullable. A space must follow the name, or the second substr throws.
ColumnSpec parseColumn(const std::string& line) {
    ColumnSpec c;
    const std::size_t space = line.find(' ');
    c.name = line.substr(0, space);
    c.definition = trim(line.substr(space));
    const std::string upper = c.definition;
    // The type ends at the first space, so the schema must write DECIMAL(10,2) closed up.
    c.type = upper.substr(0, upper.find(' '));
    c.nullable = upper.find("NOT NULL") == std::string::npos;
    c.autoIncrement = upper.find("AUTO_INCREMENT") != std::string::npos;
    const std::size_t comment = upper.find("COMMENT '");
    if (comment != std::string::npos) {
        const std::size_t start = comment + 9;
        c.comment = upper.substr(start, upper.rfind('\'') - start);
    }
    return c;
}

IndexSpec parseIndex(const std::string& line) {
    IndexSpec ix;
    const std::size_t open = line.find('('), close = line.rfind(')');
    ix.columns = splitNames(line.substr(open + 1, close - open - 1));
    if (line.rfind("PRIMARY KEY", 0) == 0) {
        ix.name = "PRIMARY";
        ix.unique = true;
        return ix;
    }
    ix.unique = line.rfind("UNIQUE", 0) == 0;
    // In "KEY x (a, b)" key is 4 and open is 6: the cut gives "x ", trimmed to "x".
    const std::size_t key = line.find("KEY ") + 4;
    ix.name = trim(line.substr(key, open - key));
    return ix;
}

}  // namespace

// Walks the text line by line with two pieces of state: current is the table being read, up to the
// line ending in ";", and body is true while lines hold columns or keys. Text outside a table is
// skipped; createSql gathers the table's lines as written, to be run later unchanged.
std::vector<TableSpec> parseTables(const std::string& text) {
    std::vector<TableSpec> out;
    const std::string opening = "CREATE TABLE IF NOT EXISTS ";
    TableSpec* current = nullptr;
    bool body = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.rfind(opening, 0) == 0) {
            out.push_back({});
            // The next push_back may move the elements and spoil this pointer, but it happens only
            // at a new opening line, where current is set again.
            current = &out.back();
            current->name = line.substr(opening.size(), line.find_first_of(" (", opening.size()) - opening.size());
            body = true;
        }
        if (!current) continue;
        current->createSql += line + "\n";
        const std::string item = trim(line);
        if (!item.empty() && item.back() == ';') {
            current = nullptr;
            continue;
        }
        // When table options run over several lines, the ")" line stops the reading of columns
        // while current stays set for createSql until the ";".
        if (line.rfind(")", 0) == 0) body = false;
        if (!body || line.rfind(opening, 0) == 0 || item.empty()) continue;
        std::string entry = item;
        if (entry.back() == ',') entry.pop_back();
        if (entry.rfind("PRIMARY KEY", 0) == 0 || entry.rfind("KEY ", 0) == 0 || entry.rfind("UNIQUE KEY", 0) == 0)
            current->indexes.push_back(parseIndex(entry));
        else
            current->columns.push_back(parseColumn(entry));
    }
    return out;
}

const std::vector<TableSpec>& schemaTables() {
    // Parsed on the first call and kept to the end of the program, so references into it stay
    // valid.
    static const std::vector<TableSpec> tables = parseTables(schemaSql());
    return tables;
}

const ColumnSpec* TableSpec::column(const std::string& wanted) const {
    // MySQL ignores case in column names, so the comparison does too. The pointer leads into
    // columns and holds only while that vector is unchanged.
    for (const ColumnSpec& c : columns)
        if (lower(c.name) == lower(wanted)) return &c;
    return nullptr;
}

namespace {

// ---------------------------------------------------------------------------------------------
// What the database holds.

struct ExistingColumn {
    std::string name;
    std::string type;  // COLUMN_TYPE, "varchar(30)"
    bool nullable = true;
    bool autoIncrement = false;
    // A generated column takes no inserted values, so it is left out of the conflict table and the
    // row copy.
    bool generated = false;
    std::optional<std::string> defaultValue;  // as information_schema gives it
    std::optional<std::string> charset, collation;
    std::string comment;
};

struct ExistingIndex {
    std::string name;
    bool unique = false;
    std::vector<std::string> columns;
    bool prefix = false;  // some column indexed by its first characters only
};

// The table as it was when read; after an ALTER it is out of date, which is why upgradeSchema
// reads the seat table again.
struct ExistingTable {
    std::string engine;
    std::vector<ExistingColumn> columns;
    std::vector<ExistingIndex> indexes;

    const ExistingColumn* column(const std::string& name) const {
        for (const auto& c : columns)
            if (lower(c.name) == lower(name)) return &c;
        return nullptr;
    }
    const ExistingIndex* index(const std::string& name) const {
        for (const auto& i : indexes)
            if (lower(i.name) == lower(name)) return &i;
        return nullptr;
    }
};

// Keeps a copy of each row of a result. columns() must come before row(), since it sets how many
// values a row has.
class Collect : public RowSink {
public:
    std::vector<Row> rows;
    void columns(const std::vector<Column>& columns) override { width_ = columns.size(); }
    void row(const char* const* values, const unsigned long* lengths) override {
        Row r;
        // A null pointer is SQL NULL and becomes nullopt, apart from an empty string; passing the
        // length keeps values with zero bytes whole.
        for (std::size_t i = 0; i < width_; ++i)
            r.push_back(values[i] ? Value(std::string(values[i], lengths[i])) : std::nullopt);
        rows.push_back(std::move(r));
    }

private:
    std::size_t width_ = 0;
};

std::vector<Row> select(Connection& conn, const std::string& sql, const Params& params = {}) {
    Collect sink;
    conn.run(sql, params, &sink);
    return std::move(sink.rows);
}

// Reads engine, columns and indexes of one table in the connection's current database. nullopt
// means that no base table has the name, which planTable takes as a table to create.
std::optional<ExistingTable> readTable(Connection& conn, const std::string& table) {
    Params p;
    p.add("t").setString(table);
    const auto found = select(conn,
                              "SELECT engine FROM information_schema.tables WHERE table_schema = DATABASE() AND "
                              "table_name = :t AND table_type = 'BASE TABLE'",
                              p);
    if (found.empty()) return std::nullopt;
    ExistingTable t;
    t.engine = found[0][0].value_or("");
    for (const Row& r : select(conn,
                               "SELECT column_name, column_type, is_nullable, extra, column_default, "
                               "character_set_name, collation_name, column_comment FROM information_schema.columns "
                               "WHERE table_schema = DATABASE() AND table_name = :t ORDER BY ordinal_position",
                               p)) {
        ExistingColumn c;
        c.name = r[0].value_or("");
        c.type = lower(r[1].value_or(""));
        c.nullable = r[2].value_or("") == "YES";
        const std::string extra = lower(r[3].value_or(""));
        c.autoIncrement = extra.find("auto_increment") != std::string::npos;
        c.generated = extra.find("generated") != std::string::npos;
        c.defaultValue = r[4];
        c.charset = r[5];
        c.collation = r[6];
        c.comment = r[7].value_or("");
        t.columns.push_back(std::move(c));
    }
    for (const Row& r : select(conn,
                               "SELECT index_name, non_unique, column_name, sub_part FROM information_schema.statistics "
                               "WHERE table_schema = DATABASE() AND table_name = :t ORDER BY index_name, seq_in_index",
                               p)) {
        const std::string name = r[0].value_or("");
        // Rows come sorted by index and position, so a new name starts a new index and its columns
        // land in key order. non_unique is "0" for a unique index, the primary key included.
        if (t.indexes.empty() || t.indexes.back().name != name) t.indexes.push_back({name, r[1].value_or("1") == "0", {}, false});
        t.indexes.back().columns.push_back(r[2].value_or(""));
        // sub_part is set when only the first characters are indexed. A unique index of that sort
        // refuses more than one on whole values, so served does not accept it for a unique key.
        if (r[3]) t.indexes.back().prefix = true;
    }
    return t;
}

// ---------------------------------------------------------------------------------------------
// Comparing column types: a column is changed only to hold more than it does.

enum class Family { Integer, Text, Decimal, Blob, Date, Time, Other };

struct TypeInfo {
    Family family = Family::Other;
    unsigned long long size = 0;  // integer bytes, text characters, blob rank, decimal precision
    unsigned scale = 0;
};

// Reduces a type to numbers that can be compared: "varchar(30)" becomes Text 30, "decimal(10,2)"
// Decimal 10 with scale 2, and "int(11)" Integer 4, its display width ignored.
TypeInfo typeInfo(const std::string& text) {
    const std::string t = lower(text);
    const std::size_t open = t.find('(');
    // The base name ends at "(" or a space, whichever comes first; with neither, both are npos and
    // the whole text is taken.
    const std::string base = t.substr(0, std::min(open, t.find(' ')));
    std::vector<std::string> args;
    if (open != std::string::npos) args = splitNames(t.substr(open + 1, t.find(')') - open - 1));
    auto arg = [&](std::size_t i, unsigned long long fallback) {
        return i < args.size() ? std::stoull(args[i]) : fallback;
    };
    static const std::map<std::string, unsigned> integers = {
        {"tinyint", 1}, {"smallint", 2}, {"mediumint", 3}, {"int", 4}, {"integer", 4}, {"bigint", 8}};
    static const std::map<std::string, unsigned long long> texts = {
        {"tinytext", 255}, {"text", 65535}, {"mediumtext", 16777215}, {"longtext", 4294967295ULL}};
    static const std::map<std::string, unsigned> blobs = {{"tinyblob", 1}, {"blob", 2}, {"mediumblob", 3}, {"longblob", 4}};
    if (auto i = integers.find(base); i != integers.end()) return {Family::Integer, i->second, 0};
    if (base == "char" || base == "varchar") return {Family::Text, arg(0, 1), 0};
    if (auto i = texts.find(base); i != texts.end()) return {Family::Text, i->second, 0};
    if (base == "decimal" || base == "numeric") return {Family::Decimal, arg(0, 10), static_cast<unsigned>(arg(1, 0))};
    if (auto i = blobs.find(base); i != blobs.end()) return {Family::Blob, i->second, 0};
    if (base == "date") return {Family::Date, 0, 0};
    if (base == "time") return {Family::Time, 0, 0};
    // widerType does not change a column to or from Other, so a DATETIME keeps its type whatever
    // the schema asks for.
    if (base == "datetime" || base == "timestamp") return {Family::Other, 0, 0};
    return {};
}

// The type a column should take so that it holds what it holds now and what the schema asks
// for; empty when it already does, or when its type is of another kind that no change could
// turn into the schema's without losing something (a DATETIME where a DATE is asked, text
// where a number is asked): such columns stay as they are.
std::string widerType(const std::string& existing, const std::string& wanted) {
    const TypeInfo have = typeInfo(existing), want = typeInfo(wanted);
    if (have.family != want.family || want.family == Family::Other) return {};
    if (want.family == Family::Decimal) {
        // Digits before and after the point are widened apart. DECIMAL(10,2) against a wanted
        // DECIMAL(8,4) has 8 and 4 whole digits, so the result is DECIMAL(12,4), neither of the
        // two; DECIMAL(10,4) would hold only 6 whole digits.
        const unsigned long long whole = std::max(have.size - have.scale, want.size - want.scale);
        const unsigned scale = std::max(have.scale, want.scale);
        if (have.size - have.scale >= whole && have.scale >= scale) return {};
        return "DECIMAL(" + std::to_string(whole + scale) + "," + std::to_string(scale) + ")";
    }
    // "varchar(30)" against "VARCHAR(255)" gives the latter; the other way round the longer column
    // stays.
    return have.size >= want.size ? std::string() : wanted;
}

// ---------------------------------------------------------------------------------------------
// The plan for one table.

std::string quoteName(const std::string& name) {
    std::string out = "`";
    for (char c : name) {
        if (c == '`') out += '`';
        out += c;
    }
    return out + "`";
}

std::string quoteText(const std::string& text) {
    // Backslashes are doubled like quotes, because MySQL reads them as escapes in a string by
    // default.
    std::string out = "'";
    for (char c : text) {
        if (c == '\'' || c == '\\') out += c == '\'' ? '\'' : '\\';
        out += c;
    }
    return out + "'";
}

std::string joined(const std::vector<std::string>& names, const char* separator = ", ") {
    // Quotes nothing: names meant for SQL pass through quoteName first, names for messages go in
    // as they are.
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : separator) + n;
    return out;
}

std::string quotedList(const std::vector<std::string>& names) {
    std::vector<std::string> q;
    for (const auto& n : names) q.push_back(quoteName(n));
    return joined(q);
}

// Runs one ALTER TABLE; a refusal names the table, since the server's message may not.
void alter(Connection& conn, const std::string& table, const std::vector<std::string>& clauses) {
    try {
        conn.execute("ALTER TABLE " + quoteName(table) + " " + joined(clauses));
    } catch (const Error& e) {
        // The server's code is kept, so a caller that decides by it sees the same one.
        throw Error(e.code(), "Não foi possível atualizar a tabela " + table + ": " + e.what());
    }
}

// One change: the line printed once it is made, and the short item naming what is missing.
struct Change {
    // Both texts are written at planning time, while the old state is known: upgradeSchema prints
    // done after the ALTER, servableProblems returns missing.
    std::string done;
    std::string missing;
};

// What one table needs, before SQL is run for it. With create set, clauses stay empty and the
// schema's own CREATE statement is used.
struct TablePlan {
    bool create = false;
    std::vector<std::string> clauses;  // of one ALTER TABLE
    std::vector<Change> changes;
    // The seat key goes on after the seats sold twice have been moved away.
    std::optional<IndexSpec> seatKey;
    bool dropBeforeSeatKey = false;  // an index of that name is in the way
};

std::string describeColumn(const std::string& type, bool nullable, bool autoIncrement) {
    return lower(type) + (nullable ? "" : " NOT NULL") + (autoIncrement ? " AUTO_INCREMENT" : "");
}

// A column definition that keeps the column's character set, default and comment.
std::string columnDefinition(const ExistingColumn& c, const std::string& type, bool nullable, bool autoIncrement,
                             const std::string& comment) {
    // MODIFY replaces the whole definition, so an attribute left out here would be lost from the
    // column.
    std::string def = quoteName(c.name) + " " + type;
    if (c.charset && c.collation && typeInfo(type).family == Family::Text)
        def += " CHARACTER SET " + *c.charset + " COLLATE " + *c.collation;
    // NULL is spelled out because a TIMESTAMP without it becomes NOT NULL where
    // explicit_defaults_for_timestamp is off.
    def += nullable ? " NULL" : " NOT NULL";
    // MySQL allows no default on an auto-increment column. The text "NULL" is treated as no
    // default.
    if (autoIncrement) def += " AUTO_INCREMENT";
    else if (c.defaultValue && *c.defaultValue != "NULL") def += " DEFAULT " + *c.defaultValue;
    if (!comment.empty()) def += " COMMENT " + quoteText(comment);
    return def;
}

bool sameColumns(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

bool sameColumnSet(std::vector<std::string> a, std::vector<std::string> b) {
    // For uniqueness the order does not matter: (a, b) and (b, a) refuse the same duplicates.
    // Lowering and sorting work on copies.
    for (auto& s : a) s = lower(s);
    for (auto& s : b) s = lower(s);
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return a == b;
}

// Whether the table already has an index that serves as `want`.
bool served(const ExistingTable& t, const IndexSpec& want) {
    // An index is matched by what it covers, not by its name, except for PRIMARY; a unique key may
    // be served by the primary key too.
    for (const ExistingIndex& have : t.indexes) {
        if (want.name == "PRIMARY") {
            if (have.name == "PRIMARY" && sameColumns(have.columns, want.columns)) return true;
        } else if (want.unique) {
            if (have.unique && !have.prefix && sameColumnSet(have.columns, want.columns)) return true;
        } else if (have.columns.size() >= want.columns.size() &&
                   sameColumns({have.columns.begin(), have.columns.begin() + static_cast<std::ptrdiff_t>(want.columns.size())},
                               want.columns)) {
            // A longer index serves a shorter key from its left end: (a, b) does for (a), (b, a)
            // does not.
            return true;
        }
    }
    return false;
}

// Compares the spec with the live table and writes down SQL and messages, running nothing itself.
// No column is dropped, and a change of type or NULL goes only towards accepting more.
TablePlan planTable(const TableSpec& spec, const std::optional<ExistingTable>& existing) {
    TablePlan plan;
    if (!existing) {
        plan.create = true;
        plan.changes.push_back({"Tabela " + spec.name + " criada.", "falta a tabela " + spec.name});
        return plan;
    }
    const ExistingTable& t = *existing;
    std::vector<std::string> drops, modifies, adds, keys;

    // moveSeatConflicts relies on ROLLBACK, which engines such as MyISAM do not carry out.
    if (lower(t.engine) != "innodb") {
        plan.clauses.push_back("ENGINE=InnoDB");
        plan.changes.push_back({"Tabela " + spec.name + " passada de " + t.engine + " para InnoDB.",
                                "tabela " + spec.name + " em " + t.engine + ", precisa de InnoDB"});
    }

    // A table holds one auto-increment column: one of the installation's gives way to the schema's.
    bool newAutoIncrement = false;
    // Must be known before the installation's own columns are looked at: true when the schema's
    // auto-increment column is missing or lacks the attribute.
    for (const ColumnSpec& s : spec.columns) {
        const ExistingColumn* c = t.column(s.name);
        newAutoIncrement = newAutoIncrement || (s.autoIncrement && !(c && c->autoIncrement));
    }
    for (const ExistingColumn& c : t.columns) {
        const bool inSchema = std::any_of(spec.columns.begin(), spec.columns.end(),
                                          [&](const ColumnSpec& s) { return lower(s.name) == lower(c.name); });
        if (inSchema || c.generated) continue;
        // The installation's own columns stay, but must not refuse the program's inserts, which
        // name only the schema's columns.
        const bool dropAuto = c.autoIncrement && newAutoIncrement;
        // An own column "x varchar(20) NOT NULL" without default becomes NULL, or an INSERT that
        // leaves it out would fail in strict mode. An auto-increment column fills itself and may
        // stay NOT NULL, unless it loses the attribute here.
        const bool letNull = !c.nullable && !c.defaultValue && (!c.autoIncrement || dropAuto);
        if (!dropAuto && !letNull) continue;
        const bool nullable = c.nullable || letNull;
        const std::string before = describeColumn(c.type, c.nullable, c.autoIncrement);
        const std::string after = describeColumn(c.type, nullable, false);
        modifies.push_back("MODIFY " + columnDefinition(c, c.type, nullable, false, c.comment));
        plan.changes.push_back({"Coluna " + spec.name + "." + c.name + " alterada de " + before + " para " + after + ".",
                                "coluna " + spec.name + "." + c.name + " é " + before + ", precisa de " + after});
    }

    // Puts a new column where the schema has it. If previous is itself new, its ADD COLUMN stands
    // earlier in the same ALTER, so AFTER can name it.
    std::string previous;
    for (const ColumnSpec& s : spec.columns) {
        const ExistingColumn* c = t.column(s.name);
        if (!c) {
            adds.push_back("ADD COLUMN " + quoteName(s.name) + " " + s.definition +
                           (previous.empty() ? " FIRST" : " AFTER " + quoteName(previous)));
            plan.changes.push_back({"Coluna " + spec.name + "." + s.name + " criada.",
                                    "falta a coluna " + spec.name + "." + s.name});
        } else {
            const std::string wider = widerType(c->type, s.type);
            // NULL is added but not taken away: a nullable column stays so where the schema says
            // NOT NULL, since its rows may hold NULLs.
            const bool nullable = c->nullable || (s.nullable && !s.autoIncrement);
            const bool autoIncrement = c->autoIncrement || s.autoIncrement;
            // A difference in comment or default alone changes nothing.
            if (!wider.empty() || nullable != c->nullable || autoIncrement != c->autoIncrement) {
                const std::string type = wider.empty() ? c->type : wider;
                const std::string before = describeColumn(c->type, c->nullable, c->autoIncrement);
                const std::string after = describeColumn(type, nullable, autoIncrement);
                modifies.push_back("MODIFY " + columnDefinition(*c, type, nullable, autoIncrement,
                                                                s.comment.empty() ? c->comment : s.comment));
                plan.changes.push_back(
                    {"Coluna " + spec.name + "." + s.name + " alterada de " + before + " para " + after + ".",
                     "coluna " + spec.name + "." + s.name + " é " + before + ", precisa de " + after});
            }
        }
        previous = s.name;
    }

    const ExistingIndex* oldPrimary = t.index("PRIMARY");
    for (const IndexSpec& ix : spec.indexes) {
        if (served(t, ix)) continue;
        const std::string cols = quotedList(ix.columns);
        const std::string shown = "(" + joined(ix.columns) + ")";
        if (ix.name == "PRIMARY") {
            // A different primary key gives way, its columns staying unique.
            if (oldPrimary) {
                // Dropping and adding in one ALTER matters: MySQL refuses to leave an
                // auto-increment column without a key, even for a moment.
                const std::string kept = spec.name + "_chave_anterior";
                drops.push_back("DROP PRIMARY KEY");
                keys.push_back("ADD UNIQUE KEY " + quoteName(kept) + " (" + quotedList(oldPrimary->columns) + ")");
                plan.changes.push_back({"Chave primária (" + joined(oldPrimary->columns) + ") de " + spec.name +
                                            " mantida como chave única " + kept + ".",
                                        "chave primária de " + spec.name + " é (" + joined(oldPrimary->columns) +
                                            "), precisa de " + shown});
            }
            keys.push_back("ADD PRIMARY KEY (" + cols + ")");
            plan.changes.push_back({"Chave primária " + shown + " criada em " + spec.name + ".",
                                    "falta a chave primária " + shown + " em " + spec.name});
            continue;
        }
        // An index of this name that served did not accept has to be dropped before the name can
        // be used again.
        const bool nameTaken = t.index(ix.name) != nullptr;
        // The seat key waits until the seats sold twice have been moved aside.
        if (ix.unique && spec.name == "modeloonibus_contrato" && ix.name == "modeloonibus_contrato_poltrona") {
            // Among the clauses it would make the ALTER fail on doubled seats. It gets no entry in
            // changes either, so both callers report it through seatKeyChange.
            plan.seatKey = ix;
            plan.dropBeforeSeatKey = nameTaken;
            continue;
        }
        if (nameTaken) drops.push_back("DROP INDEX " + quoteName(ix.name));
        keys.push_back(std::string(ix.unique ? "ADD UNIQUE KEY " : "ADD KEY ") + quoteName(ix.name) + " (" + cols + ")");
        plan.changes.push_back({std::string(ix.unique ? "Chave única " : "Índice ") + ix.name + " " + shown +
                                    (ix.unique ? " criada em " : " criado em ") + spec.name + ".",
                                std::string(ix.unique ? "falta a chave única " : "falta o índice ") + ix.name + " em " +
                                    spec.name});
    }
    // Drops come first to free the names, and columns are changed and added before the keys that
    // may name them.
    for (auto* part : {&drops, &modifies, &adds, &keys})
        plan.clauses.insert(plan.clauses.end(), part->begin(), part->end());
    return plan;
}

Change seatKeyChange(const std::string& table, const IndexSpec& ix) {
    return {"Chave única " + ix.name + " (" + joined(ix.columns) + ") criada em " + table + ": uma poltrona, um contrato.",
            "falta a chave única " + ix.name + " em " + table};
}

// ---------------------------------------------------------------------------------------------
// Seats sold twice.

// The conflict table mirrors the seat table's columns as they are, so that a moved row keeps
// every value (the installation's own columns too).
void ensureConflictTable(Connection& conn, const ExistingTable& seats, std::ostream& out, std::size_t& count) {
    const std::string table = kSeatConflictTable;
    const std::optional<ExistingTable> existing = readTable(conn, table);
    // Without NOT NULL, default or auto-increment a column accepts whatever the seat row holds;
    // id_conflito alone numbers the rows.
    auto columnDef = [](const ExistingColumn& c) {
        std::string def = quoteName(c.name) + " " + c.type;
        if (c.charset && c.collation) def += " CHARACTER SET " + *c.charset + " COLLATE " + *c.collation;
        return def + " NULL";
    };
    if (!existing) {
        std::string sql = "CREATE TABLE " + quoteName(table) + " (\n  id_conflito INT NOT NULL AUTO_INCREMENT,\n";
        for (const ExistingColumn& c : seats.columns)
            if (!c.generated) sql += "  " + columnDef(c) + ",\n";
        sql += "  movido_em DATETIME NOT NULL COMMENT 'when vialuna --setup moved the row here',\n"
               "  PRIMARY KEY (id_conflito)\n"
               ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci "
               "COMMENT='seats another contract held first: re-seat these passengers'";
        conn.execute(sql);
        out << "Tabela " << table << " criada.\n";
        ++count;
        return;
    }
    std::vector<std::string> clauses, lines;
    for (const ExistingColumn& c : seats.columns) {
        if (c.generated) continue;
        const ExistingColumn* mine = existing->column(c.name);
        if (!mine) {
            clauses.push_back("ADD COLUMN " + columnDef(c));
            lines.push_back("Coluna " + table + "." + c.name + " criada.");
        } else if (const std::string wider = widerType(mine->type, c.type); !wider.empty()) {
            // Takes the seat column's character set with the wider type, which for DECIMAL can
            // differ from both.
            ExistingColumn widened = c;
            widened.type = wider;
            clauses.push_back("MODIFY " + columnDef(widened));
            lines.push_back("Coluna " + table + "." + c.name + " alterada de " + mine->type + " para " + lower(wider) + ".");
        }
    }
    if (clauses.empty()) return;
    alter(conn, table, clauses);
    for (const auto& line : lines) out << line << "\n";
    count += lines.size();
}

std::string orNothing(const Value& v) { return v.value_or("nenhum"); }

// Keeps, of every seat held more than once, its earliest assignment (by date, then time, then
// contract; an unknown date or time counts as the latest) and moves the other rows, whole, to
// the conflict table. Prints one line per moved row.
void moveSeatConflicts(Connection& conn, const ExistingTable& seats, std::ostream& out, std::size_t& count) {
    // The inner query finds the seats with more than one row; a NULL in one of the four columns
    // leaves a row out. LEFT JOIN is used because the names only serve the printed line, and a
    // missing contract must not hide its seat. In the ORDER BY an IS NULL test gives 0 for known
    // values and so sorts them first; m.id settles the last ties.
    const auto rows = select(
        conn,
        "SELECT m.id, m.pacote, m.modelo_onibus, m.numero_onibus, m.poltrona, m.contrato, p.pacote, c.cliente, "
        "cl.nome FROM modeloonibus_contrato m "
        "JOIN (SELECT pacote, modelo_onibus, numero_onibus, poltrona FROM modeloonibus_contrato "
        "      WHERE pacote IS NOT NULL AND modelo_onibus IS NOT NULL AND numero_onibus IS NOT NULL "
        "        AND poltrona IS NOT NULL "
        "      GROUP BY pacote, modelo_onibus, numero_onibus, poltrona HAVING count(*) > 1) d "
        "  ON d.pacote = m.pacote AND d.modelo_onibus = m.modelo_onibus AND d.numero_onibus = m.numero_onibus "
        "     AND d.poltrona = m.poltrona "
        "LEFT JOIN pacote p ON p.codigo = m.pacote "
        "LEFT JOIN contrato c ON c.codigo = m.contrato "
        "LEFT JOIN cliente cl ON cl.codigo = c.cliente "
        "ORDER BY m.pacote, m.modelo_onibus, m.numero_onibus, m.poltrona, "
        "  (m.data IS NULL OR m.data = '1899-12-30'), m.data, m.hora IS NULL, m.hora, m.contrato IS NULL, "
        "  m.contrato, m.id");
    // Without this return the IN lists below could be empty, which is not valid SQL.
    if (rows.empty()) return;
    std::vector<std::string> moved, lines;
    const Row* keeper = nullptr;
    for (const Row& r : rows) {
        // Columns 1 to 4 make up the seat. For three sorted rows of one seat with contracts 10, 12
        // and 15, the first becomes keeper and the other two are moved.
        if (!keeper || !std::equal(r.begin() + 1, r.begin() + 5, keeper->begin() + 1)) {
            keeper = &r;
            continue;
        }
        // Going through a number lets nothing but an integer reach the SQL text.
        moved.push_back(std::to_string(std::stoll(*r[0])));
        lines.push_back("Poltrona " + *r[4] + " do pacote " + *r[1] + (r[6] ? " (" + *r[6] + ")" : "") +
                        ", modelo de ônibus " + *r[2] + ", veículo " + *r[3] + ", vendida também ao contrato " +
                        orNothing(r[5]) + " (cliente " + orNothing(r[7]) + (r[8] ? ", " + *r[8] : "") +
                        "): registro movido para " + kSeatConflictTable + "; a poltrona fica com o contrato " +
                        orNothing((*keeper)[5]) + ".");
    }
    std::vector<std::string> columns;
    for (const ExistingColumn& c : seats.columns)
        if (!c.generated) columns.push_back(quoteName(c.name));
    const std::string ids = joined(moved, ",");
    // Copy and delete count together or not at all, so no row is lost or held in both tables. The
    // plan's ALTER has seen to it that the seat table is InnoDB by now.
    conn.execute("START TRANSACTION");
    try {
        conn.execute("INSERT INTO " + quoteName(kSeatConflictTable) + " (" + joined(columns) + ", movido_em) SELECT " +
                     joined(columns) + ", now() FROM modeloonibus_contrato WHERE id IN (" + ids + ")");
        conn.execute("DELETE FROM modeloonibus_contrato WHERE id IN (" + ids + ")");
        conn.execute("COMMIT");
    } catch (...) {
        // A failing ROLLBACK must not hide the error that led here.
        try { conn.execute("ROLLBACK"); } catch (const Error&) { }
        throw;
    }
    for (const auto& line : lines) out << line << "\n";
    count += lines.size();
}

// ---------------------------------------------------------------------------------------------

constexpr const char* kMissingDatabase = "o banco de dados não existe";

bool databaseExists(const config::Database& settings) {
    // The database asked about may not exist, hence the connection with false.
    Connection server(settings, false);
    Params p;
    p.add("n").setString(settings.name);
    return !select(server, "SELECT 1 FROM information_schema.schemata WHERE schema_name = :n", p).empty();
}

}  // namespace

// Returns the number of changes made. Plans come from the tables as they stand, so after an error
// the next run takes up what is left; changes already printed remain.
std::size_t upgradeSchema(const config::Database& settings, std::ostream& out) {
    requirePlainName(settings.name);
    std::size_t count = 0;
    if (!databaseExists(settings)) {
        Connection server(settings, false);
        server.execute("CREATE DATABASE IF NOT EXISTS `" + settings.name +
                       "` CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci");
        out << "Banco de dados " << settings.name << " criado em " << describe(settings) << ".\n";
        ++count;
    }
    Connection conn(settings);
    // A row whose auto-increment key is 0 (the bus model "none") keeps it through every ALTER.
    conn.execute(std::string("SET SESSION sql_mode = '") + kSqlMode + ",NO_AUTO_VALUE_ON_ZERO'");
    for (const TableSpec& spec : schemaTables()) {
        const TablePlan plan = planTable(spec, readTable(conn, spec.name));
        if (plan.create) {
            conn.execute(spec.createSql);
        } else if (!plan.clauses.empty()) {
            // All changes of a table share one ALTER; only the seat key needs a second.
            alter(conn, spec.name, plan.clauses);
        }
        for (const Change& c : plan.changes) out << c.done << "\n";
        count += plan.changes.size();
        if (spec.name != "modeloonibus_contrato") continue;
        // Read again, because the ALTER may have added or widened columns that the conflict table
        // must mirror.
        const std::optional<ExistingTable> seats = readTable(conn, spec.name);
        ensureConflictTable(conn, *seats, out, count);
        if (!plan.seatKey) continue;
        // Committed before the key goes on: if that ALTER fails, the moved rows stay moved and the
        // next run tries the key again.
        moveSeatConflicts(conn, *seats, out, count);
        std::vector<std::string> clauses;
        if (plan.dropBeforeSeatKey) clauses.push_back("DROP INDEX " + quoteName(plan.seatKey->name));
        clauses.push_back("ADD UNIQUE KEY " + quoteName(plan.seatKey->name) + " (" + quotedList(plan.seatKey->columns) + ")");
        alter(conn, spec.name, clauses);
        out << seatKeyChange(spec.name, *plan.seatKey).done << "\n";
        ++count;
    }
    count += ensureHistory(conn, &out);
    out.flush();
    return count;
}

// Builds the plans but carries none out. An empty list means ready to serve; a missing database
// gives one marker text that refusalToServe recognises.
std::vector<std::string> servableProblems(const config::Database& settings) {
    requirePlainName(settings.name);
    if (!databaseExists(settings)) return {kMissingDatabase};
    Connection conn(settings);
    std::vector<std::string> problems;
    for (const TableSpec& spec : schemaTables()) {
        const TablePlan plan = planTable(spec, readTable(conn, spec.name));
        for (const Change& c : plan.changes) problems.push_back(c.missing);
        if (plan.seatKey) problems.push_back(seatKeyChange(spec.name, *plan.seatKey).missing);
    }
    // The history's triggers read the program's tables: they go on once those are in shape.
    if (problems.empty())
        for (std::string& p : historyProblems(conn)) problems.push_back(std::move(p));
    return problems;
}

std::string refusalToServe(const config::Database& settings, const std::vector<std::string>& problems) {
    if (problems.empty()) return {};
    if (problems.front() == kMissingDatabase)
        return "O banco de dados " + settings.name + " não existe em " + describe(settings) +
               ": crie-o com vialuna --setup.";
    // Six problems give four items and "; e mais 2".
    constexpr std::size_t shown = 4;
    std::string items;
    for (std::size_t i = 0; i < problems.size() && i < shown; ++i) items += (i ? "; " : "") + problems[i];
    if (problems.size() > shown) items += "; e mais " + std::to_string(problems.size() - shown);
    return "O banco de dados " + settings.name + " precisa ser atualizado antes de servir: " + items +
           ". Faça uma cópia dele com mysqldump e execute vialuna --setup.";
}

}  // namespace db
