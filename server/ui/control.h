#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// The forms layer: controls with typed properties and events, kept on the session's thread.
// Setting a property marks it dirty; the reply to the browser carries only what changed.
namespace ui {

using Json = nlohmann::json;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TAlignment { taLeftJustify, taCenter, taRightJustify };
enum TCharCase { ecNormal, ecUpperCase, ecLowerCase };

// Modal results; the Yes/No question answers 6 or 7.
enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7 };

// Colours are CSS colours ("#RRGGBB"); the empty text is the default of the control.
using TColor = std::string;
TColor rgb(int r, int g, int b);
inline const TColor clDefault;
inline const TColor clWhite = "#FFFFFF";
inline const TColor clBlack = "#000000";
inline const TColor clRed = "#FF0000";
inline const TColor clGreen = "#008000";
inline const TColor clBlue = "#0000FF";
inline const TColor clYellow = "#FFFF00";
inline const TColor clGray = "#808080";
inline const TColor clSilver = "#C0C0C0";
inline const TColor clBtnFace = "#F0F0F0";
inline const TColor clWindow = "#FFFFFF";

// A Font Awesome icon above a label, the caption of the screens' large buttons.
std::string iconCaption(std::string_view iconClasses, std::string_view label, bool lineBreak = true);

// The green of the bar on top of every screen (CSS class "header-custom"), and the white,
// shadowed title shown in it: `text` in bold inside a Bootstrap heading (h2 or h3).
inline const TColor clTitleBar = "#009D4F";
std::string titleHtml(std::string_view text, std::string_view heading = "h2", int marginTop = 10);

class TUniForm;
class UiState;
class TDataSource;

// Event handler kinds.
using TNotifyEvent = std::function<void()>;
using TKeyEvent = std::function<void(int& Key)>;

// Base of every control: identity in the session, place in the tree, the common properties
// (position, docking, margins, visibility, enabled state, colours, font, CSS classes) and the
// common events.
class TUniControl {
public:
    TUniControl();
    virtual ~TUniControl();
    TUniControl(const TUniControl&) = delete;
    TUniControl& operator=(const TUniControl&) = delete;

    const std::string& Name() const { return name_; }
    const std::string& id() const { return id_; }
    virtual const char* kind() const = 0;
    TUniControl* Parent() const { return parent_; }
    TUniForm* form() const;
    const std::vector<std::unique_ptr<TUniControl>>& children() const { return children_; }
    // Finds a control below this one by its name (itself included).
    TUniControl* findByName(std::string_view name);
    // Every control below this one, depth first, in the order they were made.
    std::vector<TUniControl*> Components() const;

    int Left() const { return getInt("left"); }
    int Top() const { return getInt("top"); }
    int Width() const { return getInt("width"); }
    int Height() const { return getInt("height"); }
    void SetLeft(int v) { set("left", v); }
    void SetTop(int v) { set("top", v); }
    void SetWidth(int v) { set("width", v); }
    void SetHeight(int v) { set("height", v); }
    void SetBounds(int left, int top, int width, int height);
    TAlign Align() const;
    void SetAlign(TAlign a);
    // Margins used with docking, as AlignWithMargins does.
    void SetMargins(int left, int top, int right, int bottom);
    bool Visible() const { return getBool("visible", true); }
    void SetVisible(bool v) { set("visible", v); }
    bool Enabled() const { return getBool("enabled", true); }
    void SetEnabled(bool v) { set("enabled", v); }
    std::string Hint() const { return getStr("hint"); }
    void SetHint(std::string v) { set("hint", std::move(v)); }
    TColor Color() const { return getStr("color"); }
    void SetColor(TColor c) { set("color", std::move(c)); }
    int Tag() const { return tag_; }
    void SetTag(int t) { tag_ = t; }
    bool TabStop() const { return getBool("tabStop", true); }
    void SetTabStop(bool v) { set("tabStop", v); }
    void SetCursor(std::string css) { set("cursor", std::move(css)); }

    // Font: family, size in px, bold, italic, underline, colour.
    void SetFontName(std::string name) { setFont("name", std::move(name)); }
    void SetFontSize(int px) { setFont("size", px); }
    void SetFontBold(bool b) { setFont("bold", b); }
    bool FontBold() const;
    void SetFontItalic(bool b) { setFont("italic", b); }
    void SetFontUnderline(bool b) { setFont("underline", b); }
    void SetFontColor(TColor c) { setFont("color", std::move(c)); }
    TColor FontColor() const;

    // CSS classes added in the browser (the colour classes of the buttons, header-custom).
    void JSAddClass(const std::string& cls);
    void JSRemoveClass(const std::string& cls);
    bool HasClass(const std::string& cls) const;
    // The name a screen reader (and a test) finds the control by: its label, or its hint.
    void SetAccessibleName(std::string name) { set("label", std::move(name)); }
    std::string AccessibleName() const { return getStr("label"); }

    // Moves the keyboard focus to the control in the browser.
    void SetFocus();
    // Whether the control, and every control it stands in, is visible and enabled.
    bool effectivelyVisible() const;
    bool effectivelyEnabled() const;

    TNotifyEvent OnClick, OnDblClick, OnEnter, OnExit, OnChange, OnMouseEnter, OnMouseLeave;
    TKeyEvent OnKeyDown;

    // ---- The platform's side ----

    // Makes `child` (just created) a child of this one under `name`.
    void adopt(std::unique_ptr<TUniControl> child, std::string name);
    // Removes and destroys a child.
    void destroyChild(TUniControl* child);
    // The full description the browser builds the control from.
    Json spec();
    // The properties changed since the last reply, cleared.
    Json takeDirty();
    bool dirty() const { return !dirtyKeys_.empty(); }
    // Whether the browser has the control (its form is shown).
    bool inBrowser() const;
    // A value the browser sent for the control (what the user typed); does not mark it dirty.
    virtual void applyValue(const Json& value);
    // Runs the handler of a browser event. Unknown events are ignored.
    virtual void handleEvent(const std::string& type, const Json& event);
    // Whether browser values and events reach the control: on the topmost form, visible,
    // enabled, and not read-only for values.
    virtual bool acceptsValues() const;
    const Json& props() const { return props_; }

protected:
    void set(const std::string& key, Json value);
    void setQuiet(const std::string& key, Json value);  // what the browser already shows
    Json get(const std::string& key) const;
    std::string getStr(const std::string& key, const std::string& def = {}) const;
    int getInt(const std::string& key, int def = 0) const;
    bool getBool(const std::string& key, bool def = false) const;
    void setFont(const std::string& key, Json value);
    // Marks the control for the next reply without a property (a grid's rows, say).
    void touch();
    // Extra properties computed when the control is described (a grid's page).
    virtual void render(Json& props, bool full);
    // Event names the browser must report for this control.
    virtual void events(std::vector<std::string>& list) const;
    // The operations for the browser go through the session's forms state.
    UiState& ui() const { return *ui_; }

    friend class UiState;
    friend class TUniForm;

private:
    void markDirty(const std::string& key);
    void releaseDirtyKeys();
    std::string implicitLabel() const;

    UiState* ui_;
    std::string id_;
    std::string name_;
    TUniControl* parent_ = nullptr;
    std::vector<std::unique_ptr<TUniControl>> children_;
    Json props_ = Json::object();
    std::vector<std::string> dirtyKeys_;
    std::vector<std::string> sentEvents_;  // the event names the browser was last told of
    bool queued_ = false;  // in the state's list of dirty controls
    int tag_ = 0;
};

// The chaining setters of the compact layout builder, for any control class `Base`:
//   btnFiltrar = make<TUniButton>(UniSimplePanel1, "btnFiltrar")->align(alLeft)->width(100)
//                    ->caption(iconCaption("fa fa-filter fa-2x", "Pesquisar"))->cls("BotaoCinza");
template <class Self, class Base>
class With : public Base {
public:
    Self* align(TAlign a) { this->SetAlign(a); return self(); }
    Self* margins(int l, int t, int r, int b) { this->SetMargins(l, t, r, b); return self(); }
    Self* margins(int all) { this->SetMargins(all, all, all, all); return self(); }
    Self* bounds(int l, int t, int w, int h) { this->SetBounds(l, t, w, h); return self(); }
    Self* pos(int l, int t) { this->SetLeft(l); this->SetTop(t); return self(); }
    Self* size(int w, int h) { this->SetWidth(w); this->SetHeight(h); return self(); }
    Self* width(int w) { this->SetWidth(w); return self(); }
    Self* height(int h) { this->SetHeight(h); return self(); }
    Self* visible(bool v) { this->SetVisible(v); return self(); }
    Self* enabled(bool v) { this->SetEnabled(v); return self(); }
    Self* hint(std::string h) { this->SetHint(std::move(h)); return self(); }
    Self* color(TColor c) { this->SetColor(std::move(c)); return self(); }
    Self* cls(const std::string& c) { this->JSAddClass(c); return self(); }
    Self* tag(int t) { this->SetTag(t); return self(); }
    Self* tabStop(bool v) { this->SetTabStop(v); return self(); }
    Self* cursor(std::string c) { this->SetCursor(std::move(c)); return self(); }
    Self* font(std::string name, int px, bool bold = false) {
        this->SetFontName(std::move(name));
        this->SetFontSize(px);
        this->SetFontBold(bold);
        return self();
    }
    Self* fontSize(int px) { this->SetFontSize(px); return self(); }
    Self* bold(bool b = true) { this->SetFontBold(b); return self(); }
    Self* fontColor(TColor c) { this->SetFontColor(std::move(c)); return self(); }
    Self* label(std::string name) { this->SetAccessibleName(std::move(name)); return self(); }
    Self* onClick(TNotifyEvent f) { this->OnClick = std::move(f); return self(); }
    Self* onDblClick(TNotifyEvent f) { this->OnDblClick = std::move(f); return self(); }
    Self* onEnter(TNotifyEvent f) { this->OnEnter = std::move(f); return self(); }
    Self* onExit(TNotifyEvent f) { this->OnExit = std::move(f); return self(); }
    Self* onChange(TNotifyEvent f) { this->OnChange = std::move(f); return self(); }
    Self* onKeyDown(TKeyEvent f) { this->OnKeyDown = std::move(f); return self(); }
    Self* onMouseEnter(TNotifyEvent f) { this->OnMouseEnter = std::move(f); return self(); }
    Self* onMouseLeave(TNotifyEvent f) { this->OnMouseLeave = std::move(f); return self(); }

    // Kind-specific setters; each compiles only for the controls that have the property.
    Self* caption(std::string c) { this->SetCaption(std::move(c)); return self(); }
    Self* html(std::string c) { this->SetHtmlCaption(std::move(c)); return self(); }
    Self* text(std::string t) { this->SetText(std::move(t)); return self(); }
    Self* placeholder(std::string t) { this->SetEmptyText(std::move(t)); return self(); }
    Self* password(bool p = true) { this->SetPasswordChar(p ? '*' : 0); return self(); }
    Self* upperCase() { this->SetCharCase(ecUpperCase); return self(); }
    Self* maxLength(int n) { this->SetMaxLength(n); return self(); }
    Self* readOnly(bool r = true) { this->SetReadOnly(r); return self(); }
    Self* mask(std::string m) { this->SetInputMask(std::move(m)); return self(); }
    Self* alignment(TAlignment a) { this->SetAlignment(a); return self(); }
    Self* checked(bool c) { this->SetChecked(c); return self(); }
    Self* decimals(int n) { this->SetDecimalPrecision(n); return self(); }
    Self* decimalSeparator(char c) { this->SetDecimalSeparator(c); return self(); }
    Self* thousandSeparator(char c) { this->SetThousandSeparator(c); return self(); }
    Self* url(std::string u) { this->SetUrl(std::move(u)); return self(); }
    Self* screenMask(std::string m) { this->SetScreenMask(std::move(m)); return self(); }
    Self* stretch(bool s = true) { this->SetStretch(s); return self(); }
    Self* border(bool b) { this->SetBorder(b); return self(); }
    Self* dataSource(TDataSource* d) { this->SetDataSource(d); return self(); }
    Self* dataField(std::string f) { this->SetDataField(std::move(f)); return self(); }
    Self* listSource(TDataSource* d) { this->SetListSource(d); return self(); }
    Self* keyField(std::string f) { this->SetKeyField(std::move(f)); return self(); }
    Self* listField(std::string f) { this->SetListField(std::move(f)); return self(); }

private:
    Self* self() { return static_cast<Self*>(this); }
};

// Makes a control of class T named `name` inside `parent` (owned by it) and returns it.
template <class T>
T* make(TUniControl* parent, std::string name) {
    auto owned = std::make_unique<T>();
    T* raw = owned.get();
    parent->adopt(std::move(owned), std::move(name));
    return raw;
}

}  // namespace ui
