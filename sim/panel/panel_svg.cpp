// The dialog drawing: a panel as SVG, every control at the position and size the module gave
// it, its label and value measured in the font the drawing names first (IPAGothic, see
// sim/text_width.h), ghosted controls greyed.
//
// Sizes, as this host draws them (font 11 px; IPAGothic's Latin letters and digits are half an
// em, 5.5 px, its Japanese characters a full em):
// - a label stands at the control's left edge, and the control's field follows it 2 px later;
// - an edit field of width n characters is n digits wide plus 1 px on each side; a value field
//   without a width is 10 characters wide; a popup's width is in pixels, for its field alone;
// - buttons and toggles are as wide as their descriptor says, 18 px high;
// - a check box is a 12 px box with its label after it, in the width the module set.
// Each control's group carries data-box (left, top, width, height: everything it covers) and
// each text data-room (the left and right edge it must keep within), so that tests can check
// the drawing without knowing these rules.
#include <sstream>

#include "sim/panel.h"
#include "sim/text_width.h"
#include "sim/xml_text.h"

namespace sim {

namespace {

constexpr double kFontSize = 11.0;
constexpr double kTitleSize = 12.0;
constexpr double kControlHeight = 18.0;
constexpr double kBaseline = 13.0;      // text baseline below a control's top
constexpr double kLabelGap = 2.0;       // between a label and its field
constexpr double kFieldPadding = 1.0;   // inside a field, each side
constexpr double kTextInset = 2.0;      // from a field's left edge to its text
constexpr int kDefaultValueWidth = 10;  // characters, for a value field without a width
constexpr double kPopupArrow = 11.0;    // the popup's arrow at its right end
constexpr double kCheckBox = 12.0;

struct Ink {
    const char* text;
    const char* frame;
    const char* field;
};

Ink inkOf(const ControlState& control) {
    return control.ghosted ? Ink{"#a0a0a0", "#c8c8c8", "#eeeeee"}
                           : Ink{"#202020", "#606060", "#ffffff"};
}

double charWidth() {
    return textWidth("0", kFontSize);
}

// Text kept inside [left, right]: cut with "…" when it does not fit.
void svgText(std::ostringstream& out, double x, double y, const std::string& text,
             const char* colour, double left, double right, const char* anchor = "start") {
    const std::string shown = fitText(text, kFontSize, right - left);
    out << "<text x=\"" << svgNumber(x) << "\" y=\"" << svgNumber(y) << "\" fill=\"" << colour
        << "\" text-anchor=\"" << anchor << "\" data-room=\"" << svgNumber(left) << " "
        << svgNumber(right) << "\">" << escapeXml(shown) << "</text>\n";
}

void svgBox(std::ostringstream& out, double x, double y, double w, double h, const char* fill,
            const char* stroke) {
    out << "<rect x=\"" << svgNumber(x) << "\" y=\"" << svgNumber(y) << "\" width=\""
        << svgNumber(w) << "\" height=\"" << svgNumber(h) << "\" fill=\"" << fill << "\" stroke=\""
        << stroke << "\"/>\n";
}

void openGroup(std::ostringstream& out, const ControlState& control, double x, double y, double w,
               double h) {
    out << "<g class=\"" << escapeXml(control.kind) << "\" data-order=\"" << control.order
        << "\" data-box=\"" << svgNumber(x) << " " << svgNumber(y) << " " << svgNumber(w) << " "
        << svgNumber(h) << "\"";
    if (control.ghosted) {
        out << " opacity=\"0.8\"";
    }
    out << ">\n";
}

// The width of a labelled control's field.
double fieldWidth(const ControlState& control) {
    if (control.kind == "PopupControl") {
        return control.widthSet.value_or(control.width);
    }
    const int characters = control.width > 0 ? control.width : kDefaultValueWidth;
    return characters * charWidth() + 2 * kFieldPadding;
}

void renderButton(std::ostringstream& out, const ControlState& control, const std::string& label) {
    const Ink ink = inkOf(control);
    const double x = control.x;
    const double y = control.y;
    const double w = control.widthSet.value_or(control.width > 0 ? control.width : 16);
    const double h = control.height > 0 ? control.height : kControlHeight;
    const bool on = control.kind == "BoolButtonControl" && control.integer != 0;
    openGroup(out, control, x, y, w, h);
    svgBox(out, x, y, w, h, on ? (control.ghosted ? "#b8c8d8" : "#4a7ab0") : ink.field, ink.frame);
    svgText(out, x + w / 2, y + kBaseline, label, on ? "#ffffff" : ink.text, x + 1, x + w - 1,
            "middle");
}

void renderCheckBox(std::ostringstream& out, const ControlState& control,
                    const std::string& label) {
    const Ink ink = inkOf(control);
    const double x = control.x;
    const double y = control.y;
    const double textLeft = x + kCheckBox + 4;
    const double w =
        control.widthSet ? *control.widthSet : kCheckBox + 4 + textWidth(label, kFontSize);
    openGroup(out, control, x, y, w, kControlHeight);
    svgBox(out, x, y + 3, kCheckBox, kCheckBox, ink.field, ink.frame);
    if (control.integer != 0) {
        out << "<path d=\"M" << svgNumber(x + 2.5) << " " << svgNumber(y + 9) << " l3 3.5 l5 -7\""
            << " fill=\"none\" stroke=\"" << ink.text << "\" stroke-width=\"1.6\"/>\n";
    }
    svgText(out, textLeft, y + kBaseline, label, ink.text, textLeft, x + w);
}

// Edit fields, value fields and popups: the label, then the field with its value.
void renderField(std::ostringstream& out, const ControlState& control, const std::string& label) {
    const Ink ink = inkOf(control);
    const double x = control.x;
    const double y = control.y;
    const double labelWidth = label.empty() ? 0.0 : textWidth(label, kFontSize) + kLabelGap;
    const double boxX = x + labelWidth;
    const double w = fieldWidth(control);
    openGroup(out, control, x, y, labelWidth + w, kControlHeight);
    if (!label.empty()) {
        svgText(out, x, y + kBaseline, label, ink.text, x, boxX - kLabelGap);
    }
    svgBox(out, boxX, y, w, kControlHeight, ink.field, ink.frame);
    double textRight = boxX + w - kFieldPadding;
    if (control.kind == "PopupControl") {
        textRight = boxX + w - kPopupArrow;
        const double arrowX = boxX + w - kPopupArrow + 2;
        out << "<path d=\"M" << svgNumber(arrowX) << " " << svgNumber(y + 7) << " h7 l-3.5 4 z\""
            << " fill=\"" << ink.text << "\"/>\n";
    }
    svgText(out, boxX + kTextInset, y + kBaseline, decodeLabel(control.valueText()), ink.text,
            boxX + kTextInset, textRight);
}

void renderControl(std::ostringstream& out, const ControlState& control) {
    const Ink ink = inkOf(control);
    const std::string label = decodeLabel(control.label.value_or(""));
    const double x = control.x;
    const double y = control.y;
    if (control.kind == "BorderControl") {
        const double w = control.widthSet.value_or(control.width);
        openGroup(out, control, x, y, w, 4);
        out << "<line x1=\"" << svgNumber(x) << "\" y1=\"" << svgNumber(y + 2) << "\" x2=\""
            << svgNumber(x + w) << "\" y2=\"" << svgNumber(y + 2) << "\" stroke=\"" << ink.frame
            << "\"/>\n";
    } else if (control.kind == "TextControl") {
        const double w = textWidth(label, kFontSize);
        openGroup(out, control, x, y, w, kControlHeight);
        svgText(out, x, y + kBaseline, label, ink.text, x, x + w);
    } else if (control.kind == "ButtonControl" || control.kind == "BoolButtonControl") {
        renderButton(out, control, label);
    } else if (control.kind == "BoolControl") {
        renderCheckBox(out, control, label);
    } else {
        renderField(out, control, label);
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
        << height + titleHeight + 2 << "\" font-family=\"" << kDrawingFontFamily
        << "\" font-size=\"" << svgNumber(kFontSize) << "\">\n";
    svgBox(out, 1, 1, width, height + titleHeight, "#dcdcdc", "#404040");
    svgBox(out, 1, 1, width, titleHeight, "#505a6e", "#404040");
    out << "<text x=\"8\" y=\"15\" fill=\"#ffffff\" font-size=\"" << svgNumber(kTitleSize) << "\">"
        << escapeXml(decodeLabel(panel.title)) << "</text>\n";
    out << "<g class=\"panel\" data-size=\"" << width << " " << height
        << "\" transform=\"translate(1," << titleHeight + 1 << ")\">\n";
    for (const ControlState& control : panel.controls) {
        renderControl(out, control);
    }
    out << "</g>\n</svg>\n";
    return out.str();
}

}  // namespace sim
