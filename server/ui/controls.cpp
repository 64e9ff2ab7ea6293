/*
 * Gives the concrete controls their behaviour on top of TUniControl's property store. Edits,
 * numbers and dates all live in the "text" property: setters format into it and typed getters
 * parse it again on each read. Input from the browser enters through applyValue(), which checks it
 * first and stores it quietly; a refused text throws a message in Portuguese and leaves the
 * property as it was. Buttons, page controls, uploads and timers extend handleEvent() for their
 * own events. An upload needs Execute() first, which arms the control for one answer from the
 * dialog.
 */
#include "server/ui/controls.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stdexcept>

#include "db/errors.h"
#include "db/text.h"
#include "server/session.h"
#include "server/ui/form.h"
#include "server/ui/text.h"

namespace ui {

// ---------------------------------------------------------------------------------------------
// Label

void LabelBase::SetCaption(std::string c) {
    set("html", false);
    set("caption", c);
    if (focusControl_) focusControl_->SetAccessibleName(std::move(c));
}

void LabelBase::SetHtmlCaption(std::string html) {
    set("html", true);
    set("caption", std::move(html));
}

void LabelBase::SetAlignment(TAlignment a) {
    set("alignment", a == taRightJustify ? "right" : a == taCenter ? "center" : "left");
}

// Linking names the input at once from the current caption, with markup stripped from an HTML one.
// SetCaption() passes later plain captions on as well.
void LabelBase::SetFocusControl(TUniControl* c) {
    focusControl_ = c;
    if (c) c->SetAccessibleName(getBool("html") ? plainText(Caption()) : Caption());
}

// ---------------------------------------------------------------------------------------------
// Button

void ButtonBase::events(std::vector<std::string>& list) const {
    TUniControl::events(list);
    // A button with a modal result must hear of clicks even without an OnClick handler; the search
    // keeps "click" from being listed twice when it has one.
    if (modalResult_ && std::find(list.begin(), list.end(), "click") == list.end()) list.push_back("click");
}

void ButtonBase::handleEvent(const std::string& type, const Json& event) {
    // The handler runs before the form gets its result. It can still change the button's modal
    // result, setting it to 0 to keep the form open, and if it throws the form gets no result.
    TUniControl::handleEvent(type, event);
    if (type == "click" && modalResult_)
        if (TUniForm* f = form(); f && f->Showing()) f->SetModalResult(modalResult_);
}

// ---------------------------------------------------------------------------------------------
// Edit

std::size_t EditBase::textLimit() const {
    // A MaxLength of zero or less means none was set, and the default limit for the kind of box
    // applies.
    if (const int max = MaxLength(); max > 0) return static_cast<std::size_t>(max);
    return std::string_view(kind()) == "number" ? kNumberLimit : kTextLimit;
}

// The limit counts characters, not bytes. With a limit of 4, "ação" has 6 bytes: more than 4 but
// no more than 16, so its characters are counted, and 4 of them fit. A text of 17 bytes is refused
// without counting.
void EditBase::checkLength(std::string_view text) const {
    const std::size_t limit = textLimit();
    // Bytes first: no text of more bytes than 4 per character can fit.
    if (text.size() <= limit || (text.size() <= 4 * limit && db::utf8Length(text) <= limit)) return;
    // The message names the field by the best text there is: accessible name, then placeholder,
    // then the control's name in the program.
    std::string label = AccessibleName();
    if (label.empty()) label = getStr("placeholder");
    if (label.empty()) label = Name();
    throw server::UserError("O campo " + label + " aceita no máximo " + std::to_string(limit) + " caracteres.");
}

std::string EditBase::normalise(std::string text) const {
    checkLength(text);
    const std::string cc = getStr("charCase");
    if (cc == "upper") text = db::upperCase(text);
    else if (cc == "lower") text = db::lowerCase(text);
    return text;
}

// Text set by the program is stored as given; the length limit and the letter case are applied in
// normalise(), which this does not call.
void EditBase::SetText(std::string t) { set("text", std::move(t)); }

void EditBase::SelectAll() { ui().emit({{"op", "select"}, {"id", id()}}); }

void EditBase::applyValue(const Json& value) {
    if (!value.is_string()) return;
    setQuiet("text", normalise(value.get<std::string>()));
}

// ---------------------------------------------------------------------------------------------
// Number edit

NumberEditBase::NumberEditBase() {
    set("decimalSep", ",");
    set("alignment", "right");
}

// Only spaces make a blank; an empty text counts as one too.
bool NumberEditBase::IsBlank() const {
    const std::string t = Text();
    return t.find_first_not_of(" ") == std::string::npos;
}

namespace {
constexpr const char* kNotANumber = "O valor digitado não é um número válido.";
}

// Any separator other than "." is read as a comma. A negative precision counts as zero places, and
// with a precision of 2 a number parsed with scale 3 gives no value.
std::optional<db::Decimal> NumberEditBase::typedNumber(std::string_view text) const {
    const std::string point = getStr("decimalSep", ",");
    auto d = db::Decimal::parseTyped(text, point == "." ? '.' : ',');
    // More places than the box takes (an integer box takes none) is not its number either.
    if (d && d->scale > std::max(0, DecimalPrecision())) return std::nullopt;
    return d;
}

db::Decimal NumberEditBase::DecimalValue() const {
    // A blank box reads as the default Decimal instead of failing, so callers that must tell it
    // from a typed zero need IsBlank().
    if (IsBlank()) return db::Decimal{};
    const auto d = typedNumber(Text());
    if (!d) throw db::InvalidValue(kNotANumber);
    return *d;
}

double NumberEditBase::Value() const { return DecimalValue().toDouble(); }

std::string NumberEditBase::format(const db::Decimal& v) const {
    // Places are cut to the precision but never padded up to it: with a precision of 2, a value of
    // scale 1 is shown with one place.
    const int places = std::max(0, DecimalPrecision());
    const db::Decimal shown = v.scale > places ? v.rescaled(places) : v;
    // Here thousandSep only switches grouping on; which character appears is decided by decimalSep
    // below.
    std::string pattern = getStr("thousandSep").empty() ? "0" : "#,##0";
    if (shown.scale > 0) pattern += "." + std::string(static_cast<std::size_t>(shown.scale), '0');
    std::string text = db::formatNumber(shown, pattern);
    if (getStr("decimalSep", ",") == ".") {
        // The formatter writes a comma before the decimals, so the two signs trade places:
        // "1.234,50" becomes "1,234.50". Doing it in one pass keeps a swapped sign from being
        // swapped back.
        for (char& c : text) c = c == ',' ? '.' : c == '.' ? ',' : c;
    }
    return text;
}

void NumberEditBase::SetValue(double v) {
    const int places = std::max(0, DecimalPrecision());
    db::Decimal d = db::Decimal::fromDouble(v, places);
    // Whole numbers show without places, as the desktop boxes do.
    if (d.units % static_cast<std::int64_t>(std::pow(10, d.scale)) == 0) d = d.rescaled(0);
    SetText(format(d));
}

// Unlike SetValue(), this keeps the scale of the value, so a whole number of scale 2 shows its
// zeros.
void NumberEditBase::SetDecimalValue(const db::Decimal& v) { SetText(format(v)); }

void NumberEditBase::applyValue(const Json& value) {
    if (value.is_number()) return setQuiet("text", value.dump());
    if (!value.is_string()) return;
    const std::string& t = value.get_ref<const std::string&>();
    // Checked before parsing, so an overlong text is refused for its length and never reaches the
    // parser.
    checkLength(t);
    // The box holds a number as typed, or nothing changes: the page's mask keeps the same rule.
    if (t.find_first_not_of(" ") != std::string::npos && !typedNumber(t)) throw db::InvalidValue(kNotANumber);
    setQuiet("text", normalise(t));
}

// ---------------------------------------------------------------------------------------------
// Date edit

DateEditBase::DateEditBase() { set("format", "dd/mm/yyyy"); }

// The property holds empty text for no date, while readers get the kEmpty form; DateTime() reads
// the property itself and gives the zero date.
std::string DateEditBase::Text() const {
    const std::string t = getStr("text");
    return t.empty() ? kEmpty : t;
}

void DateEditBase::SetText(std::string t) {
    if (!db::parseDateText(t)) t.clear();  // the empty forms; a bad date throws InvalidValue
    set("text", std::move(t));
}

db::Date DateEditBase::DateTime() const { return db::parseDateText(getStr("text")).value_or(db::Date::zero()); }

void DateEditBase::SetDateTime(db::Date d) { set("text", d.text()); }

void DateEditBase::applyValue(const Json& value) {
    if (!value.is_string()) return;
    // Nothing longer than a date with its time is a date.
    if (value.get_ref<const std::string&>().size() > EditBase::kNumberLimit)
        throw db::InvalidValue("Data inválida (use dd/mm/aaaa).");
    std::string t = value.get<std::string>();
    const auto date = db::parseDateText(t);  // throws a Portuguese message for a bad date
    // First records what the page shows, so that the set() after it compares against that and not
    // the previous value. If the property held 01/02/2024 and the user entered the same day in
    // another accepted form, set() alone would see no change and the page would keep the other
    // form.
    setQuiet("text", t);
    set("text", date ? date->text() : std::string());  // sent back when written another way
}

// ---------------------------------------------------------------------------------------------
// Check box, combo box

void CheckBoxBase::applyValue(const Json& value) {
    if (value.is_boolean()) setQuiet("checked", value.get<bool>());
}

void ComboBoxBase::SetItems(std::vector<std::string> items) {
    items_ = std::move(items);
    set("items", items_);
    // items_ is replaced first because SetItemIndex() checks against it. An index that still fits
    // is kept, even if another text now stands at that position.
    if (ItemIndex() >= static_cast<int>(items_.size())) SetItemIndex(-1);
}

// -1 means no selection, and any index outside the list is turned into it.
void ComboBoxBase::SetItemIndex(int i) {
    if (i < -1 || i >= static_cast<int>(items_.size())) i = -1;
    set("itemIndex", i);
}

std::string ComboBoxBase::Text() const {
    const int i = ItemIndex();
    return i >= 0 && i < static_cast<int>(items_.size()) ? items_[static_cast<std::size_t>(i)] : std::string();
}

void ComboBoxBase::applyValue(const Json& value) {
    if (!value.is_number_integer()) return;
    const int i = value.get<int>();
    // An index outside the list is ignored and the selection stays, unlike in SetItemIndex(),
    // which would clear it.
    if (i >= -1 && i < static_cast<int>(items_.size())) setQuiet("itemIndex", i);
}

// ---------------------------------------------------------------------------------------------
// Page control

int PageControlBase::PageCount() const {
    // Children that are not tab sheets are skipped, so a page index can differ from the position
    // among the children.
    int n = 0;
    for (auto& c : children())
        if (dynamic_cast<TUniTabSheet*>(c.get())) ++n;
    return n;
}

// n counts the sheets passed so far; a negative index or one past the last sheet matches none and
// gives null.
TUniTabSheet* PageControlBase::Pages(int index) const {
    int n = 0;
    for (auto& c : children())
        if (auto* t = dynamic_cast<TUniTabSheet*>(c.get()))
            if (n++ == index) return t;
    return nullptr;
}

TUniTabSheet* PageControlBase::ActivePage() const {
    const std::string active = getStr("activeId");
    for (auto& c : children())
        if (auto* t = dynamic_cast<TUniTabSheet*>(c.get()); t && t->id() == active) return t;
    // With no page chosen the first one is active. An id that matches no sheet, as after the
    // active one was destroyed, gives null instead.
    return active.empty() ? Pages(0) : nullptr;
}

int PageControlBase::ActivePageIndex() const {
    const TUniTabSheet* a = ActivePage();
    for (int i = 0; i < PageCount(); ++i)
        if (Pages(i) == a) return i;
    return -1;
}

// Null stores an empty id, which ActivePage() reads as the first page; SetActivePageIndex() with
// an index out of range therefore ends there too.
void PageControlBase::SetActivePage(TUniTabSheet* page) { set("activeId", page ? page->id() : std::string()); }

void PageControlBase::SetActivePageIndex(int index) { SetActivePage(Pages(index)); }

void PageControlBase::events(std::vector<std::string>& list) const {
    TUniControl::events(list);
    // Reported even without an OnChange handler, since the server must know the active page to
    // tell which controls are visible.
    list.push_back("tab");
}

void PageControlBase::handleEvent(const std::string& type, const Json& event) {
    if (type != "tab") return TUniControl::handleEvent(type, event);
    TUniTabSheet* page = Pages(event.value("index", -1));
    // Only a tab the user can see and use.
    if (!page || !page->TabVisible() || !page->Enabled() || !page->Visible()) return;
    if (page == ActivePage()) return;
    // The page changes before OnChange runs, so the handler already sees the new one.
    // SetActivePage() called by the program does not run OnChange.
    SetActivePage(page);
    if (OnChange) OnChange();
}

// ---------------------------------------------------------------------------------------------
// Image

void ImageBase::LoadFromBytes(const std::string& bytes) {
    if (bytes.empty()) return SetUrl("");
    server::Session* s = ui().session();
    if (!s) return SetUrl("");
    const server::CacheFile file = s->newCacheFile(pictureExtension(bytes));
    // The temporary stream closes at the end of this statement, so the file is written out before
    // the property gets its URL.
    std::ofstream(file.path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    SetUrl(file.url);
}

// ---------------------------------------------------------------------------------------------
// File upload

namespace {

// A file size as the dialog shows it: "5 MiB", "1,5 MiB", "300 KiB".
std::string sizeText(std::size_t bytes) {
    // Rounds up, so a single byte shows as "1 KiB" and one byte less than a MiB as "1024 KiB".
    if (bytes < 1048576) return std::to_string((bytes + 1023) / 1024) + " KiB";
    // Tenths of a MiB, rounded to the nearest: 1572864 bytes give 15, shown as "1,5 MiB"; 5242880
    // give 50, and the zero tenth is left out: "5 MiB".
    const std::size_t tenths = (bytes * 10 + 524288) / 1048576;
    return std::to_string(tenths / 10) + (tenths % 10 ? "," + std::to_string(tenths % 10) : std::string()) + " MiB";
}

// The upload dialog's texts as the original platform wrote them in English, and as this one
// shows them. Screens written for it pass its defaults on; nothing the user reads is English.
constexpr const char* kUploadEnglish[] = {"Uploading...", "Please Wait", "Cancel", "Processing...",
                                          "Upload Error", "Upload", "Please Select a File", "Browse..."};
// SetMessages() pairs the two lists by index, so both must keep the same length and order.
constexpr const char* kUploadPortuguese[] = {"Enviando...", "Aguarde", "Cancelar", "Processando...",
                                             "Erro no envio", "Enviar", "Selecione um arquivo", "Escolher arquivo"};
constexpr const char* kUploadTitle = "Enviar arquivo";

}  // namespace

FileUploadBase::FileUploadBase() {
    set("title", kUploadTitle);
    set("messages", std::vector<std::string>(std::begin(kUploadPortuguese), std::end(kUploadPortuguese)));
}

void FileUploadBase::SetTitle(std::string t) { set("title", t == "Upload" ? std::string(kUploadTitle) : std::move(t)); }

void FileUploadBase::SetMessages(std::vector<std::string> texts) {
    // A text is translated only where it equals the default of its own position: "Cancel" third in
    // the list is replaced, elsewhere it stays. Texts past the end of the table are kept as given.
    for (std::size_t i = 0; i < texts.size() && i < std::size(kUploadEnglish); ++i)
        if (texts[i] == kUploadEnglish[i]) texts[i] = kUploadPortuguese[i];
    set("messages", std::move(texts));
}

std::size_t FileUploadBase::MaxAllowedSize() const {
    const Json max = get("maxSize");
    // Zero means no limit in handleEvent(). The JSON library tells signed from unsigned, so a size
    // stored from a signed integer would read as zero here; it must be stored unsigned.
    return max.is_number_unsigned() ? max.get<std::size_t>() : 0;
}

FileUploadBase::~FileUploadBase() { disarm(); }

void FileUploadBase::disarm() {
    // A control that did not open a dialog leaves the session alone, so destroying it does not
    // withdraw the permission given to another.
    if (!armed_) return;
    armed_ = false;
    // The server takes no upload for a control whose dialog is closed.
    if (server::Session* s = server::Session::currentOrNull()) s->allowUpload({}, 0);
}

void FileUploadBase::Execute() {
    armed_ = true;
    // The session is told which control may receive a file, and how large, before the browser is
    // asked to open the dialog.
    if (server::Session* s = server::Session::currentOrNull()) s->allowUpload(id(), MaxAllowedSize());
    ui().emit({{"op", "upload"}, {"id", id()}});
}

void FileUploadBase::handleEvent(const std::string& type, const Json& event) {
    if (type == "uploadcancel") {
        disarm();
        return;
    }
    if (type != "upload" || !armed_) return;
    // Disarmed before the size check and the handler: a file that is refused still ends the
    // upload, and OnCompleted may call Execute() again without its new permission being withdrawn
    // afterwards.
    disarm();
    // The size is checked before the file is read into memory.
    if (const std::size_t max = MaxAllowedSize(); max > 0 && ui().uploadSize() > max)
        throw server::UserError("O arquivo é grande demais (máximo de " + sizeText(max) + ").");
    if (OnCompleted) OnCompleted(event.value("name", std::string()), ui().uploadBytes());
}

// ---------------------------------------------------------------------------------------------
// Timer

void TimerBase::events(std::vector<std::string>& list) const {
    TUniControl::events(list);
    // Without a handler the browser is not asked to report ticks.
    if (OnTimer) list.push_back("timer");
}

void TimerBase::handleEvent(const std::string& type, const Json& event) {
    if (type != "timer") return TUniControl::handleEvent(type, event);
    // Tested again because the handler may have been cleared after the browser was told of it.
    if (OnTimer) OnTimer();
}

}  // namespace ui
