/*
 * Lists the load and bar events only while their handlers are set, and checks a bar's index
 * against the chart's current labels before passing it on.
 */
#include "server/ui/chart.h"

#include <cstdint>

namespace ui {

void ChartBase::events(std::vector<std::string>& list) const {
    TUniControl::events(list);
    if (OnLoad) list.push_back("load");
    if (OnBarClick) list.push_back("bar");
}

void ChartBase::handleEvent(const std::string& type, const Json& event) {
    if (type == "load") {
        if (OnLoad) OnLoad();
        return;
    }
    if (type != "bar") return TUniControl::handleEvent(type, event);
    const Json index = event.value("index", Json());
    // Only a bar the chart draws.
    if (!OnBarClick || !index.is_number_integer()) return;
    const std::int64_t i = index.get<std::int64_t>();
    const Json chart = Chart();
    const Json labels = chart.is_object() ? chart.value("labels", Json::array()) : Json::array();
    // With 3 labels, 0 to 2 pass. The check runs in 64 bits because 4294967296 narrowed to int
    // first would typically become 0.
    if (i < 0 || !labels.is_array() || i >= static_cast<std::int64_t>(labels.size())) return;
    OnBarClick(static_cast<int>(i));
}

}  // namespace ui
