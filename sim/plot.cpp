/*
 * Turns envelope curves into a complete SVG chart, returned as one string. plotSvg runs the steps,
 * and their order matters: the value range gives the value ticks, the width of their labels fixes
 * the left edge of the frame, and only then can the frame axis be laid out. The range search and
 * the drawing use the same sample frames, so what is measured is what is drawn. Envelope times are
 * multiplied by the frame rate to get frames, the unit of the horizontal axis. A caller can first
 * stretch its frame range over the keys with widenToKeys.
 */
#include "sim/plot.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "sim/text_width.h"
#include "sim/xml_text.h"

namespace sim {

namespace {

constexpr double kFontSize = 12.0;
constexpr double kTitleSize = 15.0;
constexpr double kMarkerRadius = 4.0;
// Room between the frame and the ends of the shown ranges, so that a key at either end of
// the frame range, or at the highest or lowest value, keeps its whole marker inside.
constexpr double kInset = 8.0;
// Used both to place the value labels and to reserve the left margin, so the two stay in step.
constexpr double kTickGap = 6.0;
constexpr int kMaxTicks = 60;

std::string pixels(double value) {
    return svgNumber(value);
}

// A value for a marker's tooltip: up to four decimals.
std::string shortText(double value) {
    return svgNumber(value, 4);
}

// A linear map from values to pixels. The two values must differ, since at() divides by their
// distance. pixelFrom may be the larger pixel: with values 0 to 10 on pixels 200 to 100, the value
// 2.5 lands on 175.
struct Axis {
    double from, to;  // values at the two ends of the frame (the inset included)
    double pixelFrom, pixelTo;

    double at(double value) const {
        return pixelFrom + (value - from) / (to - from) * (pixelTo - pixelFrom);
    }
};

// Widens [from, to], drawn over `pixels` pixels, by kInset pixels at both ends.
void inset(double& from, double& to, double pixels) {
    // The scale is taken from the pixels left between the insets, so the old ends land exactly
    // kInset pixels inside. For 0 to 100 over 216 pixels that is 100 / 200 = 0.5 per pixel, giving
    // -4 to 104. The lower bound of 1 keeps the divisor positive when the drawing is no wider than
    // both insets.
    const double perPixel = (to - from) / std::max(1.0, pixels - 2 * kInset);
    from -= kInset * perPixel;
    to += kInset * perPixel;
}

// Each value is worked out as index times step instead of by repeated addition, so rounding errors
// do not pile up along the axis.
struct Ticks {
    double step;
    long long first;  // index of the first tick: value = index x step
    int count;
    int decimals;

    double value(int i) const { return static_cast<double>(first + i) * step; }
    std::string text(int i) const { return roundedText(value(i), decimals); }
};

// Ticks over [from, to] about `parts` apart, at least `smallest` apart.
Ticks ticksFor(double from, double to, int parts, double smallest) {
    // parts is the number of steps aimed for, not a distance. For -4 to 104 in 8 parts, niceStep
    // rounds 13.5 up to 20; the first index is 0 and the ticks are 0, 20, up to 100, six in all.
    Ticks ticks{std::max(smallest, niceStep(to - from, parts)), 0, 0, 0};
    // The step is at least span / parts, so the count stays small; kMaxTicks guards rounding.
    ticks.first = static_cast<long long>(std::ceil(from / ticks.step - 1e-9));
    // The tolerance of a billionth of a step keeps a tick that falls on the end of the range but
    // was rounded just past it; the start is treated the same way above.
    while (ticks.count < kMaxTicks && ticks.value(ticks.count) <= to + ticks.step * 1e-9) {
        ++ticks.count;
    }
    // The decimals come from the step and not from each value, so the labels of one axis all have
    // the same number of them.
    ticks.decimals = stepDecimals(ticks.step);
    return ticks;
}

// The frames a curve is drawn through: evenly spread samples and every key in the range.
std::vector<double> sampleFrames(const Envelope& envelope, double from, double to, int samples,
                                 double frameRate) {
    // Gives samples + 1 evenly spread frames, both ends included, so samples must be positive.
    std::vector<double> frames;
    for (int i = 0; i <= samples; ++i) {
        frames.push_back(from + (to - from) * i / samples);
    }
    // Without the keys, a sharp corner between two samples would be cut off. Keys on the ends are
    // skipped because the samples already hold them; a key that falls on an inner sample just
    // repeats a point.
    for (const KeyData& key : envelope.keys()) {
        const double frame = key.time * frameRate;
        if (frame > from && frame < to) {
            frames.push_back(frame);
        }
    }
    // The polyline joins its points in list order, so the frames must run from left to right.
    std::sort(frames.begin(), frames.end());
    return frames;
}

// Finds the scaled values to show and leaves a margin around them, so that the axis has a range to
// divide by.
void valueRange(const std::vector<PlotCurve>& curves, const PlotSettings& settings, int samples,
                double& low, double& high) {
    // The range starts inside out, so the first finite value sets both ends. If there is none, low
    // stays above high, which the test after the loops detects.
    low = std::numeric_limits<double>::infinity();
    high = -low;
    const auto take = [&](double value) {
        if (std::isfinite(value)) {
            low = std::min(low, value);
            high = std::max(high, value);
        }
    };
    for (const PlotCurve& curve : curves) {
        for (const double frame : sampleFrames(*curve.envelope, settings.fromFrame,
                                               settings.toFrame, samples, settings.frameRate)) {
            take(curve.envelope->evaluate(frame / settings.frameRate) * curve.valueScale);
        }
        // Markers are drawn at the stored key value and not at the evaluated one, so these values
        // must be in the range too. The ends are included here, as they are for the markers in
        // drawCurve.
        for (const KeyData& key : curve.envelope->keys()) {
            const double frame = key.time * settings.frameRate;
            if (frame >= settings.fromFrame && frame <= settings.toFrame) {
                take(key.value * curve.valueScale);
            }
        }
    }
    // Without any finite value the range becomes -1 to 1, and the final margin makes it -1.1 to
    // 1.1.
    if (!(low <= high)) {
        low = -1.0;
        high = 1.0;
    }
    // A flat curve still gets a visible band around it.
    if (high - low < 1e-9 * std::max(1.0, std::fabs(low))) {
        // A curve flat at 50 gets 5 on each side, so 45 to 55, and then the usual 5 % margin: 44.5
        // to 55.5. The minimum of 1 serves curves at or near zero.
        const double pad = std::max(1.0, std::fabs(low) * 0.1);
        low -= pad;
        high += pad;
    }
    const double pad = (high - low) * 0.05;
    low -= pad;
    high += pad;
}

// The text is escaped here, but extra goes into the tag as it is: it must be well-formed
// attributes and begin with a space.
std::string textElement(double x, double y, const std::string& text, const char* anchor,
                        const std::string& extra = "") {
    return "<text x=\"" + pixels(x) + "\" y=\"" + pixels(y) + "\" text-anchor=\"" + anchor + "\"" +
           extra + ">" + escapeXml(text) + "</text>\n";
}

void drawGridAndTicks(std::string& svg, const Axis& xAxis, const Axis& yAxis, const Ticks& xTicks,
                      const Ticks& yTicks, double left, double top, double right, double bottom) {
    svg += "<g class=\"grid\" stroke=\"#e0e0e0\">\n";
    for (int i = 0; i < xTicks.count; ++i) {
        const std::string x = pixels(xAxis.at(xTicks.value(i)));
        svg += "<line x1=\"" + x + "\" y1=\"" + pixels(top) + "\" x2=\"" + x + "\" y2=\"" +
               pixels(bottom) + "\"/>\n";
    }
    for (int i = 0; i < yTicks.count; ++i) {
        const std::string y = pixels(yAxis.at(yTicks.value(i)));
        svg += "<line x1=\"" + pixels(left) + "\" y1=\"" + y + "\" x2=\"" + pixels(right) +
               "\" y2=\"" + y + "\"/>\n";
    }
    svg += "</g>\n<g class=\"x-ticks\">\n";
    for (int i = 0; i < xTicks.count; ++i) {
        svg += textElement(xAxis.at(xTicks.value(i)), bottom + 16, xTicks.text(i), "middle");
    }
    svg += "</g>\n<g class=\"y-ticks\">\n";
    for (int i = 0; i < yTicks.count; ++i) {
        // The 4 pixels lower the baseline so that the digits stand about centred on their grid
        // line.
        svg += textElement(left - kTickGap, yAxis.at(yTicks.value(i)) + 4, yTicks.text(i), "end");
    }
    svg += "</g>\n";
}

void drawCurve(std::string& svg, const Axis& xAxis, const Axis& yAxis, const PlotCurve& curve,
               const PlotSettings& settings, int samples) {
    std::string points;
    for (const double frame : sampleFrames(*curve.envelope, settings.fromFrame, settings.toFrame,
                                           samples, settings.frameRate)) {
        const double value =
            curve.envelope->evaluate(frame / settings.frameRate) * curve.valueScale;
        // A sample that is not finite is left out, so the line runs straight between its
        // neighbours instead of putting "nan" or "inf" into the points.
        if (std::isfinite(value)) {
            points += pixels(xAxis.at(frame)) + "," + pixels(yAxis.at(value)) + " ";
        }
    }
    // Removes the last separator. The test is needed because pop_back on an empty string is
    // undefined.
    if (!points.empty()) {
        points.pop_back();
    }
    const std::string colour = escapeXml(curve.colour);
    svg += "<g class=\"curve\" data-label=\"" + escapeXml(curve.label) + "\">\n";
    svg += "<polyline fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"2\"" +
           (curve.dashed ? " stroke-dasharray=\"6 4\"" : "") + " points=\"" + points + "\"/>\n";
    // The markers follow the line in the SVG, so their white discs cover it.
    for (const KeyData& key : curve.envelope->keys()) {
        const double frame = key.time * settings.frameRate;
        const double value = key.value * curve.valueScale;
        if (frame < settings.fromFrame || frame > settings.toFrame || !std::isfinite(value)) {
            continue;
        }
        svg += "<circle class=\"key\" cx=\"" + pixels(xAxis.at(frame)) + "\" cy=\"" +
               pixels(yAxis.at(value)) + "\" r=\"" + pixels(kMarkerRadius) +
               "\" fill=\"white\" stroke=\"" + colour + "\" stroke-width=\"2\"><title>frame " +
               shortText(frame) + ": " + shortText(value) + "</title></circle>\n";
    }
    svg += "</g>\n";
}

// The legend's width for these labels, capped at a third of the picture.
double legendWidth(const std::vector<PlotCurve>& curves, const PlotSettings& settings) {
    double widest = 0.0;
    for (const PlotCurve& curve : curves) {
        widest = std::max(widest, textWidth(curve.label, kFontSize));
    }
    return std::min(settings.width / 3.0, 8 + 24 + 6 + widest + 8);
}

// The offsets must agree with legendWidth: labels start at 38 = 8 + 24 + 6 and end 8 before the
// right edge. Each curve takes a row of 18 px, so three curves need a box 62 px high.
void drawLegend(std::string& svg, double left, double top, double width,
                const std::vector<PlotCurve>& curves) {
    const double height = 8 + 18.0 * static_cast<double>(curves.size());
    svg += "<g class=\"legend\">\n<rect x=\"" + pixels(left) + "\" y=\"" + pixels(top) +
           "\" width=\"" + pixels(width) + "\" height=\"" + pixels(height) +
           "\" fill=\"white\" stroke=\"#888\"/>\n";
    double y = top + 4 + 13;
    for (const PlotCurve& curve : curves) {
        svg += "<line x1=\"" + pixels(left + 8) + "\" y1=\"" + pixels(y - 4) + "\" x2=\"" +
               pixels(left + 32) + "\" y2=\"" + pixels(y - 4) + "\" stroke=\"" +
               escapeXml(curve.colour) + "\" stroke-width=\"2\"" +
               (curve.dashed ? " stroke-dasharray=\"6 4\"" : "") + "/>\n";
        // When the width was capped, the label may not fit and is shortened to the room that is
        // left.
        svg += textElement(left + 38, y, fitText(curve.label, kFontSize, width - 38 - 8), "start");
        y += 18;
    }
    svg += "</g>\n";
}

}  // namespace

std::string roundedText(double value, int decimals) {
    if (!std::isfinite(value)) {
        return std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf");
    }
    // The longest finite double has 309 digits before the point; with a sign, the point and 17
    // decimals that makes 328 characters, so the buffer is large enough.
    char buffer[400];
    // to_chars does not depend on the locale, so the decimal separator is a point everywhere.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      std::chars_format::fixed, std::clamp(decimals, 0, 17));
    std::string text(buffer, result.ec == std::errc() ? result.ptr : buffer);
    // A negative value that rounds to zero is written without its sign.
    if (text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos) {
        // For example, -0.004 with two decimals comes out as "-0.00" and is returned as "0.00".
        text.erase(0, 1);
    }
    return text;
}

int stepDecimals(double step) {
    if (!(step > 0.0) || !std::isfinite(step)) {
        return 0;
    }
    // The small tolerance keeps a power of ten from getting an extra decimal when its logarithm is
    // rounded slightly upwards.
    return std::max(0, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
}

// Rounds span / count up to 1, 2, 5 or 10 times a power of ten; count must be positive. A span of
// 3 in 8 parts is 0.375, the power is 0.1, and the first factor that reaches it gives 0.5.
double niceStep(double span, int count) {
    if (!(span > 0.0) || !std::isfinite(span)) {
        return 1.0;
    }
    const double rough = span / count;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (double factor : {1.0, 2.0, 5.0}) {
        // The tolerance keeps a rough step that is a rounding error above a round number from
        // jumping to the next factor.
        if (factor * power >= rough * (1 - 1e-12)) {
            return factor * power;
        }
    }
    return 10.0 * power;
}

// Only moves the ends outwards, so the range passed in stays covered. It looks at the first and
// last key alone, which relies on the envelope keeping its keys in order of time.
void widenToKeys(const std::vector<PlotCurve>& curves, double frameRate, double& fromFrame,
                 double& toFrame) {
    for (const PlotCurve& curve : curves) {
        // An empty envelope has no first or last key to read.
        if (curve.envelope->empty()) {
            continue;
        }
        // The ends go outwards to whole frames: a key at frame 15.3 moves the start to 15 at the
        // latest and the end to 16 at the earliest.
        fromFrame = std::min(fromFrame,
                             std::floor(Envelope::data(curve.envelope->first()).time * frameRate));
        toFrame =
            std::max(toFrame, std::ceil(Envelope::data(curve.envelope->last()).time * frameRate));
    }
    // An empty or reversed range becomes one frame long, because the axis divides by its length.
    if (!(toFrame > fromFrame)) {
        toFrame = fromFrame + 1.0;
    }
}

std::string plotSvg(const std::vector<PlotCurve>& curves, const PlotSettings& settings) {
    const double width = settings.width;
    const double height = settings.height;
    const double top = 36.0;
    const double bottom = height - 50.0;
    const double legend = curves.empty() ? 0.0 : legendWidth(curves, settings);
    // A legend width of 0 means there are no curves; then the gap beside the legend is dropped as
    // well.
    const double right = width - 16.0 - (legend > 0 ? legend + 12.0 : 0.0);
    // About one sample per pixel of the frame's width. The left edge is not known yet, so 60
    // stands in for it; the minimum of 2 keeps the divisor in sampleFrames positive.
    const int samples = std::max(2, static_cast<int>(right) - 60);

    double low = 0.0;
    double high = 0.0;
    valueRange(curves, settings, samples, low, high);
    // The ticks are worked out from the widened range, so they can also fall into the inset band.
    inset(low, high, bottom - top);
    const Ticks yTicks = ticksFor(low, high, 8, 0.0);
    // The frame's left edge leaves room for the widest value label and the axis caption.
    double labels = 0.0;
    for (int i = 0; i < yTicks.count; ++i) {
        labels = std::max(labels, textWidth(yTicks.text(i), kFontSize));
    }
    const double left = 30.0 + labels + kTickGap;
    // SVG's y grows downwards, so the lowest value is tied to the bottom pixel.
    const Axis yAxis{low, high, bottom, top};
    double fromX = settings.fromFrame;
    double toX = settings.toFrame;
    inset(fromX, toX, right - left);
    const Axis xAxis{fromX, toX, left, right};
    // Frames are whole numbers: no tick between two of them.
    const Ticks xTicks =
        ticksFor(fromX, toX, std::max(2, static_cast<int>((right - left) / 70)), 1.0);

    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(settings.width) +
           "\" height=\"" + std::to_string(settings.height) + "\" viewBox=\"0 0 " +
           std::to_string(settings.width) + " " + std::to_string(settings.height) +
           "\" font-family=\"" + kDrawingFontFamily + "\" font-size=\"" + pixels(kFontSize) +
           "\">\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg += textElement(width / 2, 22, settings.title, "middle",
                       " font-size=\"" + pixels(kTitleSize) + "\"");
    // Later SVG elements cover earlier ones, so the grid has to come before the curves.
    drawGridAndTicks(svg, xAxis, yAxis, xTicks, yTicks, left, top, right, bottom);
    svg += "<rect class=\"frame\" x=\"" + pixels(left) + "\" y=\"" + pixels(top) + "\" width=\"" +
           pixels(right - left) + "\" height=\"" + pixels(bottom - top) +
           "\" fill=\"none\" stroke=\"#444\"/>\n";
    svg += textElement((left + right) / 2, bottom + 36, "frame", "middle");
    const std::string middle = pixels((top + bottom) / 2);
    svg += "<text class=\"value-caption\" x=\"16\" y=\"" + middle +
           "\" text-anchor=\"middle\" transform=\"rotate(-90 16 " + middle + ")\">" +
           escapeXml(settings.valueLabel) + "</text>\n";
    for (const PlotCurve& curve : curves) {
        drawCurve(svg, xAxis, yAxis, curve, settings, samples);
    }
    if (legend > 0) {
        drawLegend(svg, right + 12.0, top, legend, curves);
    }
    svg += "</svg>\n";
    return svg;
}

}  // namespace sim
