#include "sim/plot.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "sim/xml_text.h"

namespace sim {

namespace {

// Numbers in the SVG text: locale-independent, short, and never in exponent form for the
// coordinates (a few decimals are plenty for pixels).
std::string pixels(double value) {
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    std::string text(buffer, result.ptr);
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') {
            text.pop_back();
        }
        if (text.back() == '.') {
            text.pop_back();
        }
    }
    return text == "-0" ? "0" : text;
}

// A tick label: the shortest text that gives the value back.
std::string tickText(double value) {
    if (std::fabs(value) < 1e-12) {
        return "0";
    }
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// A step of 1, 2 or 5 times a power of ten that cuts the span into about `count` parts.
double niceStep(double span, int count) {
    if (!(span > 0.0)) {
        return 1.0;
    }
    const double rough = span / count;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (double factor : {1.0, 2.0, 5.0, 10.0}) {
        if (factor * power >= rough) {
            return factor * power;
        }
    }
    return 10.0 * power;
}

struct Frame {
    double left, top, right, bottom;
    double fromX, toX, fromY, toY;

    double x(double frame) const { return left + (frame - fromX) / (toX - fromX) * (right - left); }
    double y(double value) const {
        return bottom - (value - fromY) / (toY - fromY) * (bottom - top);
    }
};

void valueRange(const std::vector<PlotCurve>& curves, const PlotSettings& settings, int samples,
                double& low, double& high) {
    low = std::numeric_limits<double>::infinity();
    high = -low;
    const double secondsPerFrame = 1.0 / settings.frameRate;
    for (const PlotCurve& curve : curves) {
        for (int i = 0; i <= samples; ++i) {
            const double frame =
                settings.fromFrame + (settings.toFrame - settings.fromFrame) * i / samples;
            const double value =
                curve.envelope->evaluate(frame * secondsPerFrame) * settings.valueScale;
            if (std::isfinite(value)) {
                low = std::min(low, value);
                high = std::max(high, value);
            }
        }
    }
    if (!(low <= high)) {
        low = -1.0;
        high = 1.0;
    }
    // A flat curve still gets a visible band around it.
    if (high - low < 1e-9) {
        const double pad = std::max(1.0, std::fabs(low) * 0.1);
        low -= pad;
        high += pad;
    }
    const double pad = (high - low) * 0.05;
    low -= pad;
    high += pad;
}

constexpr int kMaxTicks = 50;

void drawAxes(std::string& svg, const Frame& frame, const PlotSettings& settings) {
    svg += "<rect x=\"" + pixels(frame.left) + "\" y=\"" + pixels(frame.top) + "\" width=\"" +
           pixels(frame.right - frame.left) + "\" height=\"" + pixels(frame.bottom - frame.top) +
           "\" fill=\"none\" stroke=\"#444\"/>\n";
    const double stepX = std::max(1.0, niceStep(frame.toX - frame.fromX, 10));
    // Ticks are counted, not accumulated, so that rounding can never stall the loop.
    const double firstX = std::ceil(frame.fromX / stepX) * stepX;
    for (int i = 0; i <= kMaxTicks && firstX + i * stepX <= frame.toX + 1e-9; ++i) {
        const double tick = firstX + i * stepX;
        const std::string x = pixels(frame.x(tick));
        svg += "<line x1=\"" + x + "\" y1=\"" + pixels(frame.top) + "\" x2=\"" + x + "\" y2=\"" +
               pixels(frame.bottom) + "\" stroke=\"#ddd\"/>\n";
        svg += "<text x=\"" + x + "\" y=\"" + pixels(frame.bottom + 16) +
               "\" text-anchor=\"middle\">" + tickText(tick) + "</text>\n";
    }
    const double stepY = niceStep(frame.toY - frame.fromY, 8);
    const double firstY = std::ceil(frame.fromY / stepY) * stepY;
    for (int i = 0; i <= kMaxTicks && firstY + i * stepY <= frame.toY + stepY * 1e-9; ++i) {
        const double tick = firstY + i * stepY;
        const std::string y = pixels(frame.y(tick));
        svg += "<line x1=\"" + pixels(frame.left) + "\" y1=\"" + y + "\" x2=\"" +
               pixels(frame.right) + "\" y2=\"" + y + "\" stroke=\"#ddd\"/>\n";
        svg += "<text x=\"" + pixels(frame.left - 6) + "\" y=\"" + pixels(frame.y(tick) + 4) +
               "\" text-anchor=\"end\">" + tickText(tick) + "</text>\n";
    }
    svg += "<text x=\"" + pixels((frame.left + frame.right) / 2) + "\" y=\"" +
           pixels(frame.bottom + 36) + "\" text-anchor=\"middle\">frame</text>\n";
    svg += "<text x=\"16\" y=\"" + pixels((frame.top + frame.bottom) / 2) +
           "\" text-anchor=\"middle\" transform=\"rotate(-90 16 " +
           pixels((frame.top + frame.bottom) / 2) + ")\">" + escapeXml(settings.valueLabel) +
           "</text>\n";
}

void drawCurve(std::string& svg, const Frame& frame, const PlotCurve& curve,
               const PlotSettings& settings, int samples) {
    const double secondsPerFrame = 1.0 / settings.frameRate;
    std::string points;
    for (int i = 0; i <= samples; ++i) {
        const double at = frame.fromX + (frame.toX - frame.fromX) * i / samples;
        const double value = curve.envelope->evaluate(at * secondsPerFrame) * settings.valueScale;
        if (std::isfinite(value)) {
            points += pixels(frame.x(at)) + "," + pixels(frame.y(value)) + " ";
        }
    }
    if (!points.empty()) {
        points.pop_back();
    }
    svg += "<polyline fill=\"none\" stroke=\"" + escapeXml(curve.colour) +
           "\" stroke-width=\"2\" points=\"" + points + "\"/>\n";
    for (const KeyData& key : curve.envelope->keys()) {
        const double at = key.time / secondsPerFrame;
        const double value = key.value * settings.valueScale;
        if (at < frame.fromX - 1e-9 || at > frame.toX + 1e-9 || !std::isfinite(value)) {
            continue;
        }
        svg += "<circle cx=\"" + pixels(frame.x(at)) + "\" cy=\"" + pixels(frame.y(value)) +
               "\" r=\"4\" fill=\"white\" stroke=\"" + escapeXml(curve.colour) +
               "\" stroke-width=\"2\"><title>frame " + tickText(at) + ": " + tickText(value) +
               "</title></circle>\n";
    }
}

void drawLegend(std::string& svg, const Frame& frame, const std::vector<PlotCurve>& curves) {
    double y = frame.top + 16;
    for (const PlotCurve& curve : curves) {
        svg += "<line x1=\"" + pixels(frame.right - 150) + "\" y1=\"" + pixels(y - 4) + "\" x2=\"" +
               pixels(frame.right - 126) + "\" y2=\"" + pixels(y - 4) + "\" stroke=\"" +
               escapeXml(curve.colour) + "\" stroke-width=\"2\"/>\n";
        svg += "<text x=\"" + pixels(frame.right - 120) + "\" y=\"" + pixels(y) + "\">" +
               escapeXml(curve.label) + "</text>\n";
        y += 18;
    }
}

}  // namespace

void widenToKeys(const std::vector<PlotCurve>& curves, double frameRate, double& fromFrame,
                 double& toFrame) {
    for (const PlotCurve& curve : curves) {
        if (curve.envelope->empty()) {
            continue;
        }
        fromFrame = std::min(fromFrame,
                             std::floor(Envelope::data(curve.envelope->first()).time * frameRate));
        toFrame =
            std::max(toFrame, std::ceil(Envelope::data(curve.envelope->last()).time * frameRate));
    }
    if (!(toFrame > fromFrame)) {
        toFrame = fromFrame + 1.0;
    }
}

std::string plotSvg(const std::vector<PlotCurve>& curves, const PlotSettings& settings) {
    const int samples = std::max(2, settings.width - 90);
    double low = 0.0;
    double high = 0.0;
    valueRange(curves, settings, samples, low, high);
    const Frame frame{70.0,
                      36.0,
                      static_cast<double>(settings.width) - 20.0,
                      static_cast<double>(settings.height) - 50.0,
                      settings.fromFrame,
                      settings.toFrame,
                      low,
                      high};
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(settings.width) +
           "\" height=\"" + std::to_string(settings.height) + "\" viewBox=\"0 0 " +
           std::to_string(settings.width) + " " + std::to_string(settings.height) +
           "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg += "<text x=\"" + pixels(settings.width / 2.0) +
           "\" y=\"22\" text-anchor=\"middle\" font-size=\"15\">" + escapeXml(settings.title) +
           "</text>\n";
    drawAxes(svg, frame, settings);
    for (const PlotCurve& curve : curves) {
        drawCurve(svg, frame, curve, settings, samples);
    }
    drawLegend(svg, frame, curves);
    svg += "</svg>\n";
    return svg;
}

}  // namespace sim
