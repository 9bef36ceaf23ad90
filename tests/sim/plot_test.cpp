// Plots of envelopes: the properties every picture must have (plot_svg_check.h), on curves
// whose ranges used to give floating-point noise in the labels, a flat line, keys off the
// picture or labels cut off at the edge.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/envelope.h"
#include "sim/plot.h"
#include "tests/sim/plot_svg_check.h"

namespace {

struct Key {
    double frame;
    double value;
};

struct PlotCase {
    const char* name;
    std::vector<std::vector<Key>> curves;
    double fromFrame;
    double toFrame;
};

const PlotCase kCases[] = {
    // Steps of 0.2: 3 x 0.2 is 0.6000000000000001 in doubles.
    {"tenths", {{{0, 0.0}, {30, 1.2}}}, 0, 30},
    // One key far above a long flat stretch, in a range wider than the keys.
    {"wide range", {{{0, 17.19}, {20, 45.84}, {40, 17.19}}}, -1000, 100000},
    // Values with long labels: the frame moves right to make room for them.
    {"long labels", {{{0, -123456.5}, {10, 987654.25}}}, 0, 10},
    // Small values, a negative range around zero, keys at both ends of the frame range.
    {"small", {{{0, -0.0003}, {5, 0.0002}, {9, -0.00005}}}, 0, 9},
    // A flat curve and a key outside the shown frames.
    {"flat", {{{0, 2.0}, {100, 2.0}}}, 10, 50},
    // Several curves, one with a very long label.
    {"several", {{{0, 1}, {10, -1}}, {{0, 3}, {5, 2}}, {{2, 0.5}}}, 0, 12},
};

TEST(Plot, LabelsTicksMarkersAndLegendReadRight) {
    for (const PlotCase& test : kCases) {
        SCOPED_TRACE(test.name);
        std::vector<sim::Envelope> envelopes(test.curves.size());
        std::vector<sim::PlotCurve> curves;
        std::vector<std::string> labels;
        for (size_t i = 0; i < test.curves.size(); ++i) {
            for (const Key& key : test.curves[i]) {
                envelopes[i].addKey(key.frame / 30.0, key.value);
            }
            labels.push_back(i == 2 ? "a label much longer than any legend has room for, cut"
                                    : "curve " + std::to_string(i));
            curves.push_back({labels.back(), &envelopes[i], "#1f77b4", 1.0, i == 1});
        }
        sim::PlotSettings settings;
        settings.title = test.name;
        settings.valueLabel = "value";
        settings.fromFrame = test.fromFrame;
        settings.toFrame = test.toFrame;
        const std::string svg = sim::plotSvg(curves, settings);
        // A label too long for the legend is cut there; the curve keeps its full label.
        std::vector<std::string> legend = labels;
        if (legend.size() > 2) {
            legend[2] = sim::fitText(legend[2], 12, settings.width / 3.0 - 46);
        }
        plot_check::checkPlot(svg, labels, legend);
        // Every key inside the frame range has its marker.
        size_t inside = 0;
        for (const auto& keys : test.curves) {
            for (const Key& key : keys) {
                inside += key.frame >= test.fromFrame && key.frame <= test.toFrame;
            }
        }
        size_t markers = 0;
        for (size_t at = svg.find("<circle"); at != std::string::npos;
             at = svg.find("<circle", at + 1)) {
            ++markers;
        }
        EXPECT_EQ(markers, inside);
    }
}

TEST(Plot, RoundedText) {
    const struct {
        double value;
        int decimals;
        const char* text;
    } cases[] = {{0.6000000000000001, 1, "0.6"},
                 {-0.00001, 2, "0.00"},
                 {100000, 0, "100000"},
                 {-2.5, 1, "-2.5"},
                 {0.05, 2, "0.05"},
                 {1e-300, 0, "0"}};
    for (const auto& c : cases) {
        EXPECT_EQ(sim::roundedText(c.value, c.decimals), c.text) << c.value;
    }
}

}  // namespace
