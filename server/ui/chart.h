#pragma once
#include <functional>
#include <string>
#include <vector>

#include "server/ui/control.h"

namespace ui {

// A chart drawn in the browser (Chart.js, loaded by the page only once a chart is shown). The
// description says what is drawn, the browser neither computes nor formats anything of its own
// but the axes and tooltips:
//   {"type": "bar", "horizontal": bool, "stacked": bool, "labels": [texts],
//    "series": [{"label", "color", "format": "int"|"money", "values": [numbers, money as "1234.56"],
//                "type": "bar"|"line", "axis": "y"|"y2"}],
//    "axisTitles": {"category", "value", "value2": texts}, "note": text shown beside the title, "clickable": bool,
//    "table": {"columns": [texts], "numeric": [bools], "rows": [[texts]]}}
// Its accessible name is the title; the description and the table are its text alternative.
class ChartBase : public TUniControl {
public:
    const char* kind() const override { return "chart"; }
    void SetTitle(std::string t) { set("title", t); SetAccessibleName(std::move(t)); }
    void SetDescription(std::string d) { set("description", std::move(d)); }
    void SetChart(Json chart) { set("chart", std::move(chart)); }
    Json Chart() const { return get("chart"); }

    // The browser asks for the data once it shows the chart.
    TNotifyEvent OnLoad;
    // A bar (or the row of the table under it) was chosen: its index among the labels.
    std::function<void(int index)> OnBarClick;
    void handleEvent(const std::string& type, const Json& event) override;

protected:
    void events(std::vector<std::string>& list) const override;
};
class TUniChart : public With<TUniChart, ChartBase> {};

}  // namespace ui
