/*
 * Runs one server session inside a test and plays the browser's part. Acting methods build an
 * event, submit() hands it to the session and blocks until the outcome comes, and apply() folds
 * the reply into page_ and into the lists of messages, questions, downloads and the like, which
 * the reading methods then look at. Typed text waits in values_, and row editor text in editors_,
 * until an event carries it. The constructor starts the session and sends "ready", so a page can
 * be examined as soon as it returns.
 */
#include "server/testing/driver.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <stdexcept>

#include "db/text.h"
#include "server/random.h"
#include "server/ui/form.h"
#include "server/ui/text.h"

namespace ui::testing {

namespace {
constexpr const char* kRun = "driver-run";

// Gives an empty string for a missing property and for one that is not a string, so callers need
// not test first.
std::string str(const Json& props, const char* key) {
    auto it = props.find(key);
    return it != props.end() && it->is_string() ? it->get<std::string>() : std::string();
}
}  // namespace

// The dispatch hook captures this object, so the session's thread must have ended before the
// driver goes away; the destructor sees to that.
Driver::Driver(DriverSetup setup) : hooks_(std::make_shared<server::SessionHooks>()) {
    hooks_->createModule = std::move(setup.module);
    hooks_->loginForm = std::move(setup.loginForm);
    hooks_->mainForm = std::move(setup.mainForm);
    // Code the test runs on the session's thread arrives as an event only this driver sends;
    // no browser request can reach it.
    hooks_->dispatch = [this](server::Session& s, const server::Event& e) {
        // The test for an object comes first because flush() sends a null event, on which value()
        // would throw.
        if (e.event.is_object() && e.event.value("type", std::string()) == kRun) {
            // Taken out before it runs, so one run() calls the function once and a later run() can
            // store its own.
            auto f = std::move(pending_);
            pending_ = nullptr;
            try {
                if (f) f();
            } catch (const std::exception&) {
                // run() may already have returned if the session replied before the function
                // ended. Nobody would then pick up error_, so the exception goes on to the session
                // instead.
                if (!runWaiting_) throw;
                error_ = std::current_exception();
            }
            return;
        }
        ui::dispatchEvent(s, e);
    };
    // The random part keeps drivers running at the same time out of each other's folders.
    cacheFolder_ = std::filesystem::temp_directory_path() / ("vialuna-driver-" + server::randomHex(8));
    // Remembered for the destructor, which deletes the application folder only when the driver
    // chose it and leaves a folder given by the test alone.
    ownAppFolder_ = setup.appFolder.empty();
    hooks_->appFolder = ownAppFolder_ ? std::filesystem::path(cacheFolder_.string() + "-app") : setup.appFolder;
    std::filesystem::create_directories(hooks_->appFolder);
    cookies_ = std::move(setup.cookies);
    session_ = std::make_shared<server::Session>(server::randomHex(16), server::randomHex(16), cacheFolder_, hooks_,
                                                 server::SessionTimes{}, setup.address);
    // Nothing needs doing when the session ends, as the driver holds it itself and joins its
    // thread in the destructor.
    session_->start(nullptr, [](server::Session&, server::EndReason) {});
    send(Json{{"type", "ready"}});
}

// The order matters: ask for the end, wait up to 30 s, join, and only then delete the folders the
// session may still be using.
Driver::~Driver() {
    session_->requestEnd(server::EndReason::Shutdown);
    session_->waitFinished(std::chrono::seconds(30));
    session_->joinThread();
    // The error code keeps a failed deletion from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(cacheFolder_, ec);
    if (ownAppFolder_) std::filesystem::remove_all(hooks_->appFolder, ec);
}

// Blocks until the session has answered this event, then updates cookies, page and row editors
// before returning the operations. A session that ended, or found the event out of order, throws
// before anything of the reply is used.
Json Driver::submit(server::Event e) {
    // Shared with the callback, because that may still be called after a time-out has made this
    // method leave; std::function also needs something it can copy.
    auto promise = std::make_shared<std::promise<server::EventOutcome>>();
    auto future = promise->get_future();
    // Joined as a browser sends them: a=1 and b=2 become "a=1; b=2".
    for (const auto& [name, value] : cookies_) e.cookies += (e.cookies.empty() ? "" : "; ") + name + "=" + value;
    session_->submit(std::move(e), [promise](server::EventOutcome o) { promise->set_value(std::move(o)); });
    // A session that hangs fails the test instead of blocking it forever.
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
        throw std::runtime_error("a sessão não respondeu em 60 s");
    const server::EventOutcome outcome = future.get();
    if (outcome.kind == server::EventOutcome::Ended) throw std::runtime_error("a sessão terminou");
    if (outcome.kind == server::EventOutcome::OutOfOrder) throw std::runtime_error("requisição fora de ordem");
    for (const std::string& c : outcome.cookies) {
        // Only the name and value are kept: "sid=abc; Path=/" is cut to "sid=abc" and stored as
        // cookies_["sid"] = "abc". Splitting at the first equals sign leaves later ones in the
        // value.
        const std::string pair = c.substr(0, c.find(';'));
        const auto eq = pair.find('=');
        cookies_[pair.substr(0, eq)] = pair.substr(eq + 1);
    }
    const Json body = Json::parse(outcome.body);
    lastOps_ = body.value("ops", Json::array());
    apply(lastOps_);
    // Typed row text is dropped once its grid is gone or no longer shows an open editor; otherwise
    // it would go out again with later events and turn up in the next row edited.
    for (auto it = editors_.begin(); it != editors_.end();) {
        auto c = page_.controls.find(it->first);
        const bool open = c != page_.controls.end() && c->second.props.value("data", Json::object()).value("editing", Json()).is_object();
        it = open ? std::next(it) : editors_.erase(it);
    }
    return lastOps_;
}

// Collects what the event carries by precedence: the values passed in win, then what was typed
// since the last event, then the open row editors.
Json Driver::send(const Json& ev, const Json& values) {
    server::Event e;
    // Each event takes the next number, by which the session can tell one that is out of order.
    e.seq = ++seq_;
    e.values = values;
    for (const auto& [k, v] : values_.items())
        if (!e.values.contains(k)) e.values[k] = v;
    // Typed values go out once; emptying them here keeps old text from overwriting what the
    // session sets later.
    values_ = Json::object();
    // An open row editor sends everything typed into it with every event, as the browser does.
    for (const auto& [id, edit] : editors_)
        if (!e.values.contains(id)) e.values[id] = Json{{"edit", edit}};
    e.event = ev;
    return submit(std::move(e));
}

// Runs the function on the session's thread and waits for the reply. The function travels in
// pending_, as an event can hold only data, and its exception comes back through error_ to be
// thrown in the test's own thread.
void Driver::run(std::function<void()> f) {
    pending_ = std::move(f);
    error_ = nullptr;
    runWaiting_ = true;
    send(Json{{"type", kRun}});
    runWaiting_ = false;
    // The exchange empties error_ while throwing, so the failure is not reported a second time.
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

// ---------------------------------------------------------------------------------------------
// The replies

void Driver::apply(const Json& ops) {
    for (const auto& op : ops) {
        // page_ takes the operations that change forms and controls and says whether it did; what
        // is left are things a browser does outside them. Kinds not listed below are passed over.
        if (page_.apply(op)) continue;
        const std::string kind = op.value("op", std::string());
        const std::string id = op.value("id", std::string());
        if (kind == "message" || kind == "alert") {
            Message m;
            m.id = id;
            m.text = op.value("text", std::string());
            m.title = op.value("title", std::string());
            // An alert has the error icon whatever the operation says.
            m.icon = kind == "alert" ? "error" : op.value("icon", std::string());
            for (const auto& b : op.value("buttons", Json::array())) m.buttons.push_back(b.get<std::string>());
            // Only a message with an id waits for an answer; the others are just recorded.
            if (!m.id.empty()) questions_.push_back(m.id);
            messages_.push_back(std::move(m));
        } else if (kind == "focus") {
            focused_ = id;
            selectAll_ = false;
        } else if (kind == "select") {
            // Like "focus", but with the text selected; the two differ only in selectAll_.
            focused_ = id;
            selectAll_ = true;
        } else if (kind == "open") {
            opened_.push_back(op.value("url", std::string()));
        } else if (kind == "copy") {
            copied_.push_back(op.value("text", std::string()));
        } else if (kind == "download") {
            downloads_.push_back(Download{op.value("url", std::string()), op.value("name", std::string())});
        } else if (kind == "upload") {
            uploads_.push_back(id);
        } else if (kind == "leave") {
            left_ = op.value("url", std::string());
        }
    }
}

// Null when no such control is there, for tests that check its absence; control() throws instead.
const ControlView* Driver::find(const std::string& name) const { return page_.find(name); }

const ControlView& Driver::control(const std::string& name) const {
    if (const ControlView* c = find(name)) return *c;
    // The open forms are listed in the error, since a missing control often means that another
    // form is showing.
    throw std::runtime_error("nenhum controle \"" + name + "\" nos formulários abertos: " + [&] {
        std::string s;
        for (const auto& f : forms()) s += f + " ";
        return s;
    }());
}

// Finds a control by what a person reads, its label or else its hint, for tests that should not
// depend on control names.
const ControlView& Driver::byLabel(const std::string& label) const {
    if (const ControlView* c = page_.findWhere(
            [&](const ControlView& v) { return str(v.props, "label") == label || str(v.props, "hint") == label; }))
        return *c;
    throw std::runtime_error("nenhum controle com o nome acessível \"" + label + "\"");
}

std::string Driver::text(const std::string& name) const {
    const ControlView& c = control(name);
    // An empty date reads as its blank mask, two, two and four spaces between the slashes, and not
    // as an empty string.
    if (c.type == "date" && str(c.props, "text").empty()) return "  /  /    ";
    return str(c.props, "text");
}

std::string Driver::caption(const std::string& name) const { return str(control(name).props, "caption"); }

bool Driver::checked(const std::string& name) const { return control(name).props.value("checked", false); }

bool Driver::visible(const std::string& name) const { return visibleView(control(name)); }

// Climbs from the control through its parents until one is not on the page. A single hidden level
// hides everything below it, and a level without the property counts as visible.
bool Driver::visibleView(const ControlView& view) const {
    for (const ControlView* c = &view; c;) {
        if (!c->props.value("visible", true)) return false;
        auto p = page_.controls.find(c->parent);
        if (p == page_.controls.end()) break;
        // Inside a page control only the active page shows. Without an activeId that is the first
        // child: with pages A and B and none active, a control on B is not visible.
        if (p->second.type == "pagecontrol") {
            const std::string active = str(p->second.props, "activeId");
            const std::string first = p->second.children.empty() ? std::string() : p->second.children.front();
            if (c->id != (active.empty() ? first : active)) return false;
        }
        c = &p->second;
    }
    return true;
}

bool Driver::enabled(const std::string& name) const { return enabledView(control(name)); }

// A disabled parent disables everything inside it, so the whole chain up to the form must be
// enabled.
bool Driver::enabledView(const ControlView& view) const {
    for (const ControlView* c = &view; c;) {
        if (!c->props.value("enabled", true)) return false;
        auto p = page_.controls.find(c->parent);
        c = p == page_.controls.end() ? nullptr : &p->second;
    }
    return true;
}

Json Driver::prop(const std::string& name, const std::string& key) const {
    const Json& p = control(name).props;
    // Reading a missing key of a constant Json is undefined, hence the test; the caller gets a
    // null value instead.
    return p.contains(key) ? p[key] : Json();
}

std::vector<std::string> Driver::forms() const { return page_.formNames(); }

std::string Driver::topForm() const { return page_.topForm(); }

bool Driver::showing(const std::string& formName) const { return page_.showing(formName); }

std::string Driver::focused() const {
    // The control last focused may have gone with its form, which then reads as no focus.
    auto it = page_.controls.find(focused_);
    return it == page_.controls.end() ? std::string() : it->second.name;
}

// ---------------------------------------------------------------------------------------------
// Acting

Json Driver::event(const std::string& type, const ControlView& c, Json extra) const {
    // Set after the extra fields, so these two win over anything of the same name in extra.
    extra["type"] = type;
    extra["id"] = c.id;
    return extra;
}

// Sends nothing: the text waits in values_ for the next event, as typing alone does not reach the
// server. A test that needs it there at once calls flush().
void Driver::type(const std::string& name, const std::string& text) {
    const ControlView& c = control(name);
    std::string t = text;
    // The browser's own limits: upper case as typed, the maximum length.
    if (str(c.props, "charCase") == "upper") t = db::upperCase(t);
    values_[c.id] = t;
    // The local copy changes too, so text() shows what was typed before any reply.
    page_.controls[c.id].props["text"] = t;
}

void Driver::check(const std::string& name, bool on) {
    const ControlView& c = control(name);
    // Stored before the click is sent, so the click handler already sees the new state.
    values_[c.id] = on;
    page_.controls[c.id].props["checked"] = on;
    send(event("click", c));
}

// This and the methods below throw when the control is not on the page, before anything is sent.
// They do not ask whether it is visible or enabled; a test checks that with visible() and
// enabled().
void Driver::click(const std::string& name) { send(event("click", control(name))); }
void Driver::dblclick(const std::string& name) { send(event("dblclick", control(name))); }
void Driver::enter(const std::string& name) { send(event("enter", control(name))); }
void Driver::exit(const std::string& name) { send(event("exit", control(name))); }
void Driver::change(const std::string& name) { send(event("change", control(name))); }
void Driver::timer(const std::string& name) { send(event("timer", control(name))); }
void Driver::mouseEnter(const std::string& name) { send(event("mouseenter", control(name))); }
void Driver::mouseLeave(const std::string& name) { send(event("mouseleave", control(name))); }

namespace {
// The number after an id's first character, giving creation order. Compared as numbers, "c9" comes
// before "c10", which as text would be the other way round. An id of one character or none gives
// 0.
long order(const std::string& id) { return id.size() > 1 ? std::stol(id.substr(1)) : 0; }
}  // namespace

// The move of focus is made here and only then is the key sent, still naming the control it was
// pressed in. A focus operation in the reply comes later and so wins over the move.
void Driver::key(const std::string& name, int key) {
    const ControlView& c = control(name);
    const ControlView& f = page_.controls.at(c.form);
    // Enter moves to the next control the person can reach, in the order the screen made them.
    if (key == 13 && f.props.value("enterNext", false) && c.type != "memo" && c.type != "button") {
        static const std::vector<std::string> inputs{"edit", "number", "date", "memo", "check", "combo", "lookup", "button"};
        const ControlView* next = nullptr;
        // The map is not in creation order, so all controls are looked at and the lowest number
        // above the current one wins: from 9, with 12 and 10 reachable, it is 10. With none left
        // the focus stays.
        for (const auto& [id, v] : page_.controls) {
            if (v.form != c.form || order(id) <= order(c.id) || std::find(inputs.begin(), inputs.end(), v.type) == inputs.end()) continue;
            if (!v.props.value("tabStop", true) || !visibleView(v) || !enabledView(v)) continue;
            if (!next || order(id) < order(next->id)) next = &v;
        }
        if (next) {
            focused_ = next->id;
            selectAll_ = false;
        }
    }
    // The browser sends the key to the form when it previews keys, naming the control.
    if (f.props.value("keyPreview", false)) send(Json{{"type", "keydown"}, {"id", f.id}, {"key", key}, {"target", c.id}});
    else send(event("keydown", c, Json{{"key", key}}));
}

// The page is not changed locally; the new tab shows once the reply has set it.
void Driver::selectTab(const std::string& pageControl, int index) {
    send(event("tab", control(pageControl), Json{{"index", index}}));
}

// For a combo the value sent is the position in its list, whereas selectKey() sends the key of a
// lookup's item.
void Driver::selectItem(const std::string& combo, int index) {
    const ControlView& c = control(combo);
    values_[c.id] = index;
    send(event("change", c));
}

void Driver::selectKey(const std::string& lookup, const Json& key) {
    const ControlView& c = control(lookup);
    values_[c.id] = key;
    send(event("change", c));
}

void Driver::selectText(const std::string& lookup, const std::string& text) {
    const ControlView& c = control(lookup);
    // Items are pairs of key and text. The first one whose text is exactly equal is chosen by its
    // key; entries of another shape are skipped.
    for (const auto& item : c.props.value("items", Json::array()))
        if (item.is_array() && item.size() == 2 && item[1] == text) return selectKey(lookup, item[0]);
    throw std::runtime_error("a lista \"" + lookup + "\" não tem \"" + text + "\"");
}

// A null event carries just the waiting values to the session, with no action of its own.
void Driver::flush() { send(Json()); }

void Driver::answer(int result) {
    if (questions_.empty()) throw std::runtime_error("nenhuma pergunta aberta");
    // Questions are answered newest first: with A open and B asked over it, the answer goes to B.
    // The id is removed before sending, because the reply may bring a new question.
    const std::string id = questions_.back();
    questions_.pop_back();
    send(Json{{"type", "answer"}, {"dialog", id}, {"result", result}});
}

void Driver::upload(const std::string& name, const std::string& fileName, const std::string& bytes) {
    const ControlView& c = control(name);
    // The request for a file is met by this upload, so it no longer counts as waiting.
    std::erase(uploads_, c.id);
    server::Event e;
    e.seq = ++seq_;
    // The event is built here and not by send() because it also carries the raw bytes in data;
    // typed values are taken along and emptied just as there.
    e.values = std::exchange(values_, Json::object());
    e.event = Json{{"type", "upload"}, {"control", c.id}, {"name", fileName}, {"size", bytes.size()}};
    e.data = bytes;
    submit(std::move(e));
}

// ---------------------------------------------------------------------------------------------
// Grids

const ControlView& Driver::grid(const std::string& name) const {
    const ControlView& c = control(name);
    if (c.type != "grid") throw std::runtime_error(name + " não é uma grade");
    return c;
}

// The column's position from 0, which is also the place of its cell in each row. The methods that
// edit call it only for the exception on an unknown field.
int Driver::fieldIndex(const ControlView& g, const std::string& field) const {
    const Json cols = g.props.value("columns", Json::array());
    for (std::size_t i = 0; i < cols.size(); ++i)
        if (cols[i].value("field", std::string()) == field) return static_cast<int>(i);
    throw std::runtime_error("a grade " + g.name + " não tem a coluna " + field);
}

// Gives the rows of the page the grid now holds, not of the whole result; total() tells how many
// there are in all.
std::vector<std::vector<std::string>> Driver::rows(const std::string& name) const {
    std::vector<std::vector<std::string>> out;
    const Json data = grid(name).props.value("data", Json::object());
    for (const auto& r : data.value("rows", Json::array())) {
        std::vector<std::string> row;
        // Cells that are not strings are written as JSON, so 3 reads "3" and null reads "null".
        for (const auto& cell : r) row.push_back(cell.is_string() ? cell.get<std::string>() : cell.dump());
        out.push_back(std::move(row));
    }
    return out;
}

std::vector<std::string> Driver::column(const std::string& name, const std::string& field) const {
    const int i = fieldIndex(grid(name), field);
    std::vector<std::string> out;
    // at() throws when a row has fewer cells than the grid has columns.
    for (const auto& r : rows(name)) out.push_back(r.at(static_cast<std::size_t>(i)));
    return out;
}

std::vector<std::string> Driver::titles(const std::string& name) const {
    std::vector<std::string> out;
    for (const auto& c : grid(name).props.value("columns", Json::array())) out.push_back(c.value("title", std::string()));
    return out;
}

int Driver::total(const std::string& name) const { return grid(name).props.value("data", Json::object()).value("total", 0); }
int Driver::page(const std::string& name) const { return grid(name).props.value("data", Json::object()).value("page", 0); }
int Driver::currentRow(const std::string& name) const {
    // -1 means that no row is current, as 0 is the first row.
    return grid(name).props.value("data", Json::object()).value("current", -1);
}

std::string Driver::fontColor(const std::string& name, int rowOnPage, const std::string& field) const {
    const ControlView& g = grid(name);
    const Json fonts = g.props.value("data", Json::object()).value("fonts", Json::array());
    // A negative row becomes a huge unsigned number and fails the range test below, so it gives an
    // empty colour like any row beyond the page. An unknown field throws.
    const auto r = static_cast<std::size_t>(rowOnPage), c = static_cast<std::size_t>(fieldIndex(g, field));
    if (r >= fonts.size() || !fonts[r].is_array() || c >= fonts[r].size() || !fonts[r][c].is_string()) return {};
    return fonts[r][c].get<std::string>();
}

// Row numbers, here and in the methods below, go to the session as given, without a check against
// the rows shown.
void Driver::selectRow(const std::string& name, int row) { send(event("select", grid(name), Json{{"row", row}})); }
void Driver::dblclickRow(const std::string& name, int row) { send(event("dblclick", grid(name), Json{{"row", row}})); }
void Driver::sort(const std::string& name, const std::string& field, bool ascending) {
    send(event("sort", grid(name), Json{{"field", field}, {"dir", ascending ? "asc" : "desc"}}));
}
void Driver::gotoPage(const std::string& name, int p) { send(event("page", grid(name), Json{{"page", p}})); }
void Driver::clickCheck(const std::string& name, int row, const std::string& field) {
    send(event("check", grid(name), Json{{"row", row}, {"field", field}}));
}
void Driver::resizeColumn(const std::string& name, const std::string& field, int width) {
    send(event("colresize", grid(name), Json{{"field", field}, {"width", width}}));
}

// Whether the editor is open is read from the last reply, so it changes only after an event.
bool Driver::editing(const std::string& name) const {
    const Json data = grid(name).props.value("data", Json::object());
    return data.contains("editing") && data["editing"].is_object();
}

std::string Driver::editorText(const std::string& name, const std::string& field) const {
    const ControlView& g = grid(name);
    // What the test typed comes before what the session sent, as on the screen; a field not
    // touched yet shows the session's value.
    if (auto it = editors_.find(g.id); it != editors_.end() && it->second.contains(field))
        return it->second[field].get<std::string>();
    const Json data = g.props.value("data", Json::object());
    if (!data.contains("editing") || !data["editing"].is_object()) throw std::runtime_error("o editor de linha está fechado");
    return data["editing"]["values"].value(field, std::string());
}

void Driver::editCell(const std::string& name, const std::string& field, const std::string& text) {
    const ControlView& g = grid(name);
    if (!editing(name)) throw std::runtime_error("o editor de linha de " + name + " está fechado");
    fieldIndex(g, field);
    // Only kept here. send() adds it to each event for as long as the editor stays open, and
    // submit() drops it once the editor has closed.
    editors_[g.id][field] = text;
}

void Driver::editCheck(const std::string& name, const std::string& field, bool on) {
    const ControlView& g = grid(name);
    if (!editing(name)) throw std::runtime_error("o editor de linha de " + name + " está fechado");
    fieldIndex(g, field);
    // Kept as a JSON boolean, beside the texts of the row's other fields.
    editors_[g.id][field] = on;
}

// Needs no values of its own, since send() adds everything typed into the row.
void Driver::postRow(const std::string& name) { send(event("rowpost", grid(name))); }
void Driver::cancelRow(const std::string& name) { send(event("rowcancel", grid(name))); }

void Driver::navigate(const std::string& nav, const std::string& button) {
    send(event("nav", control(nav), Json{{"button", button}}));
}

bool Driver::navEnabled(const std::string& nav, const std::string& button) const {
    for (const auto& b : control(nav).props.value("buttons", Json::array()))
        if (b.value("name", std::string()) == button) return b.value("enabled", false);
    // A button the navigator does not have counts as disabled, but a navigator that is not on the
    // page throws.
    return false;
}

// ---------------------------------------------------------------------------------------------
// What the user saw

std::vector<std::string> Driver::messageTexts() const {
    // The whole history in order of arrival, with messages already answered.
    std::vector<std::string> out;
    for (const auto& m : messages_) out.push_back(m.text);
    return out;
}

std::string Driver::lastMessage() const { return messages_.empty() ? std::string() : messages_.back().text; }

// The message behind the question that answer() would answer next, or null when none is open. The
// search runs from the end so that the newest message with that id is found. The pointer leads
// into messages_, which the next reply may extend, so it should be read before another event is
// sent.
const Message* Driver::question() const {
    if (questions_.empty()) return nullptr;
    for (auto it = messages_.rbegin(); it != messages_.rend(); ++it)
        if (it->id == questions_.back()) return &*it;
    return nullptr;
}

}  // namespace ui::testing
