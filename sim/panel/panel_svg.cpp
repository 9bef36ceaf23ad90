// The dialog drawing: a panel as SVG, every control at its position with its label and value,
// ghosted ones greyed.
#include <sstream>

#include "sim/panel.h"
#include "sim/xml_text.h"

namespace sim {

namespace {

constexpr int kControlHeight = 18;
constexpr int kCharWidth = 7;

void svgText(std::ostringstream& out, int x, int y, const std::string& text, const char* colour,
             const char* anchor = "start") {
    out << "<text x=\"" << x << "\" y=\"" << y << "\" fill=\"" << colour << "\" text-anchor=\""
        << anchor << "\">" << escapeXml(text) << "</text>\n";
}

void svgBox(std::ostringstream& out, int x, int y, int w, int h, const char* fill,
            const char* stroke) {
    out << "<rect x=\"" << x << "\" y=\"" << y << "\" width=\"" << w << "\" height=\"" << h
        << "\" fill=\"" << fill << "\" stroke=\"" << stroke << "\"/>\n";
}

void renderControl(std::ostringstream& out, const ControlState& control) {
    const char* ink = control.ghosted ? "#a0a0a0" : "#202020";
    const char* frame = control.ghosted ? "#c8c8c8" : "#606060";
    const char* field = control.ghosted ? "#eeeeee" : "#ffffff";
    const std::string label = decodeLabel(control.label.value_or(""));
    const int x = control.x;
    const int y = control.y;
    const int baseline = y + 13;
    // Labels stand before their control, as the host draws them.
    const int labelWidth = label.empty() ? 0 : static_cast<int>(label.size()) * kCharWidth / 2 + 4;
    out << "<g class=\"" << control.kind << "\" data-order=\"" << control.order << "\"";
    if (control.ghosted) {
        out << " opacity=\"0.8\"";
    }
    out << ">\n";
    if (control.kind == "BorderControl") {
        out << "<line x1=\"" << x << "\" y1=\"" << y + 2 << "\" x2=\"" << x + control.width
            << "\" y2=\"" << y + 2 << "\" stroke=\"" << frame << "\"/>\n";
    } else if (control.kind == "TextControl") {
        svgText(out, x, baseline, label, ink);
    } else if (control.kind == "ButtonControl" || control.kind == "BoolButtonControl") {
        const bool on = control.kind == "BoolButtonControl" && control.integer != 0;
        svgBox(out, x, y, 16, kControlHeight,
               on ? (control.ghosted ? "#b8c8d8" : "#4a7ab0") : field, frame);
        svgText(out, x + 8, baseline, label, on ? "#ffffff" : ink, "middle");
    } else if (control.kind == "BoolControl") {
        const int w = control.widthSet.value_or(100);
        svgBox(out, x, y + 3, 12, 12, field, frame);
        if (control.integer != 0) {
            svgText(out, x + 6, baseline, "x", ink, "middle");
        }
        svgText(out, x + 16, baseline, label, ink);
        (void)w;
    } else {
        int w = 60;
        if (control.kind == "EditControl") {
            w = control.width * kCharWidth + 6;
        } else if (control.kind == "PopupControl") {
            w = control.widthSet.value_or(control.width);
        }
        const int boxX = x + labelWidth;
        if (!label.empty()) {
            svgText(out, boxX - 3, baseline, label, ink, "end");
        }
        svgBox(out, boxX, y, w, kControlHeight, field, frame);
        svgText(out, boxX + 3, baseline, decodeLabel(control.valueText()), ink);
    }
    out << "</g>\n";
}

}  // namespace

std::string PanelHost::renderSvg(const PanelState& panel) {
    const int width = panel.width > 0 ? panel.width : 362;
    const int height = panel.height > 0 ? panel.height : 226;
    const int titleHeight = 20;
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width + 2 << "\" height=\""
        << height + titleHeight + 2 << "\" font-family=\"sans-serif\" font-size=\"11\">\n";
    svgBox(out, 1, 1, width, height + titleHeight, "#dcdcdc", "#404040");
    svgBox(out, 1, 1, width, titleHeight, "#505a6e", "#404040");
    svgText(out, 8, 15, panel.title, "#ffffff");
    out << "<g transform=\"translate(1," << titleHeight + 1 << ")\">\n";
    for (const ControlState& control : panel.controls) {
        renderControl(out, control);
    }
    out << "</g>\n</svg>\n";
    return out.str();
}

}  // namespace sim
