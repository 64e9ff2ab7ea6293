#pragma once
// What the page shows, kept from the replies' operations as the browser client keeps it: the
// open forms, bottom to top, and every control's tree and properties. The test driver and the
// tests that speak HTTP to a real server share it.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ui::testing {

// What the page would show for one control.
struct ControlView {
    std::string id, type, name, parent, form;
    nlohmann::json props = nlohmann::json::object();
    std::vector<std::string> children;
};

struct PageModel {
    std::map<std::string, ControlView> controls;
    std::vector<std::string> forms;  // ids, bottom to top

    // Applies one operation that changes the page (form, close, set, add, remove) and says
    // whether it was one; the others (messages, focus, downloads...) are the caller's.
    bool apply(const nlohmann::json& op);
    void clear();
    // The first control that `match` accepts, looking through the open forms from the top.
    const ControlView* findWhere(const std::function<bool(const ControlView&)>& match) const;
    // The control named `name` on the topmost open form that has one.
    const ControlView* find(const std::string& name) const;
    // The open forms' names, bottom to top, and the topmost one's (empty when none is open).
    std::vector<std::string> formNames() const;
    std::string topForm() const;
    // Whether a form of that name is open, on top or under others.
    bool showing(const std::string& formName) const;

private:
    void addTree(const nlohmann::json& spec, const std::string& parent, const std::string& form);
    void removeTree(const std::string& id);
};

}  // namespace ui::testing
