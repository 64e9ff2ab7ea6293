/*
 * Keeps a flat map of controls, linked by parent and child ids, as a picture of the page. Reply
 * operations change it through apply(), which adds and removes whole subtrees; lookups go through
 * the stack of open forms, whose last entry is the topmost.
 */
#include "server/testing/page_model.h"

#include <algorithm>

namespace ui::testing {

using Json = nlohmann::json;

void PageModel::clear() {
    controls.clear();
    forms.clear();
}

void PageModel::addTree(const Json& spec, const std::string& parent, const std::string& form) {
    ControlView v;
    v.id = spec.value("id", std::string());
    v.type = spec.value("type", std::string());
    v.name = spec.value("name", std::string());
    v.parent = parent;
    // A form's root arrives with an empty form id and becomes its own form; its descendants
    // inherit that id.
    v.form = form.empty() ? v.id : form;
    v.props = spec.value("props", Json::object());
    for (const auto& child : spec.value("children", Json::array())) {
        v.children.push_back(child.value("id", std::string()));
        addTree(child, v.id, v.form);
    }
    controls[v.id] = std::move(v);
}

void PageModel::removeTree(const std::string& id) {
    auto it = controls.find(id);
    if (it == controls.end()) return;
    // Each recursive call erases its id from this control's child list, so the loop needs a copy.
    for (const auto& c : std::vector<std::string>(it->second.children)) removeTree(c);
    if (auto p = controls.find(it->second.parent); p != controls.end()) std::erase(p->second.children, id);
    controls.erase(id);
}

bool PageModel::apply(const Json& op) {
    const std::string kind = op.value("op", std::string());
    const std::string id = op.value("id", std::string());
    if (kind == "form") {
        const Json& spec = op["form"];
        const std::string fid = spec.value("id", std::string());
        // A form sent again replaces its old tree and moves to the top: with a and b open, sending
        // a gives b, a.
        removeTree(fid);
        std::erase(forms, fid);
        addTree(spec, "", "");
        forms.push_back(fid);
    } else if (kind == "close") {
        removeTree(id);
        std::erase(forms, id);
    } else if (kind == "set") {
        // Merges key by key, so properties the operation leaves out keep their values. An unknown
        // id is ignored.
        if (auto it = controls.find(id); it != controls.end())
            for (const auto& [k, v] : op["props"].items()) it->second.props[k] = v;
    } else if (kind == "add") {
        const std::string parent = op.value("parent", std::string());
        if (auto p = controls.find(parent); p != controls.end()) {
            p->second.children.push_back(op["control"].value("id", std::string()));
            addTree(op["control"], parent, p->second.form);
        }
    } else if (kind == "remove") {
        removeTree(id);
    } else {
        // Tells the caller that the operation does not concern the control tree and is left to it.
        return false;
    }
    return true;
}

const ControlView* PageModel::findWhere(const std::function<bool(const ControlView&)>& match) const {
    // Goes from the top form down, so a name used on two forms finds the one in front.
    for (auto f = forms.rbegin(); f != forms.rend(); ++f)
        for (const auto& [id, c] : controls)
            if (c.form == *f && match(c)) return &c;
    return nullptr;
}

const ControlView* PageModel::find(const std::string& name) const {
    return findWhere([&](const ControlView& c) { return c.name == name; });
}

std::vector<std::string> PageModel::formNames() const {
    std::vector<std::string> out;
    for (const auto& id : forms) out.push_back(controls.at(id).name);
    return out;
}

std::string PageModel::topForm() const { return forms.empty() ? std::string() : controls.at(forms.back()).name; }

bool PageModel::showing(const std::string& formName) const {
    return std::any_of(forms.begin(), forms.end(), [&](const std::string& id) { return controls.at(id).name == formName; });
}

}  // namespace ui::testing
