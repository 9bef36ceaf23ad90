// What every plot must show, checked on its SVG: tick labels at a round step and rounded to
// it, readable beside the frame, every key marker inside the frame, the legend off the
// plotting area, each curve labelled.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "sim/plot.h"
#include "sim/text_width.h"
#include "tests/sim/svg_reader.h"

namespace plot_check {

struct Box {
    double left, top, right, bottom;
    bool overlaps(const Box& other) const {
        return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
    }
};

inline Box rectBox(const svg_reader::Element& rect) {
    const double x = rect.number("x");
    const double y = rect.number("y");
    return {x, y, x + rect.number("width"), y + rect.number("height")};
}

// The horizontal extent of a <text> as drawn in the measured font, from its anchor.
inline Box textBox(const svg_reader::Element& text, double fontSize) {
    const double width = sim::textWidth(text.text, fontSize);
    const double x = text.number("x");
    const double y = text.number("y");
    const std::string anchor = text.attr.count("text-anchor") ? text.attr.at("text-anchor") : "";
    const double left = anchor == "end" ? x - width : anchor == "middle" ? x - width / 2 : x;
    return {left, y - fontSize * 0.88, left + width, y + fontSize * 0.12};
}

// The labels of one axis: a round step (1, 2 or 5 times a power of ten), evenly spaced, each
// written with exactly the step's decimals, no "-0", no exponent.
inline void checkTickLabels(const std::vector<std::string>& labels, const std::string& axis) {
    ASSERT_GE(labels.size(), 2u) << axis;
    std::vector<double> values;
    for (const std::string& label : labels) {
        EXPECT_EQ(label.find_first_of("eE"), std::string::npos) << axis << ": " << label;
        EXPECT_NE(label, "-0") << axis;
        values.push_back(std::stod(label));
    }
    const double step = values[1] - values[0];
    ASSERT_GT(step, 0.0) << axis;
    const double power = std::pow(10.0, std::floor(std::log10(step) + 1e-9));
    const double factor = step / power;
    EXPECT_TRUE(std::fabs(factor - 1) < 1e-6 || std::fabs(factor - 2) < 1e-6 ||
                std::fabs(factor - 5) < 1e-6)
        << axis << ": step " << step;
    // As many decimals as the step has, no more: 0.5 -> 1, 0.05 -> 2, 20 -> 0.
    const size_t decimals =
        static_cast<size_t>(std::max(0.0, -std::floor(std::log10(step) + 1e-9)));
    for (size_t i = 0; i < labels.size(); ++i) {
        EXPECT_NEAR(values[i], values[0] + step * static_cast<double>(i), step * 1e-6)
            << axis << ": " << labels[i];
        const size_t point = labels[i].find('.');
        EXPECT_EQ(point == std::string::npos ? 0 : labels[i].size() - point - 1, decimals)
            << axis << ": " << labels[i];
    }
}

// Checks a plot's SVG; `curveLabels` are the labels the curves carry, in order, and
// `legendLabels` what the legend shows of them.
inline void checkPlot(const std::string& svg, const std::vector<std::string>& curveLabels,
                      const std::vector<std::string>& legendLabels) {
    const std::vector<svg_reader::Element> elements = svg_reader::read(svg);
    const svg_reader::Element* frameRect = nullptr;
    const svg_reader::Element* legendRect = nullptr;
    const svg_reader::Element* caption = nullptr;
    double width = 0.0;
    std::vector<std::string> xLabels, yLabels, curves, legendTexts;
    std::vector<const svg_reader::Element*> yTexts, markers;
    for (const svg_reader::Element& element : elements) {
        if (element.name == "svg") {
            width = element.number("width");
        } else if (element.name == "rect" && element.attr.count("class") &&
                   element.attr.at("class") == "frame") {
            frameRect = &element;
        } else if (element.name == "rect" && element.in("legend")) {
            legendRect = &element;
        } else if (element.name == "text" && element.in("x-ticks")) {
            xLabels.push_back(element.text);
        } else if (element.name == "text" && element.in("y-ticks")) {
            yLabels.push_back(element.text);
            yTexts.push_back(&element);
        } else if (element.name == "text" && element.in("legend")) {
            legendTexts.push_back(element.text);
        } else if (element.name == "text" && element.attr.count("class") &&
                   element.attr.at("class") == "value-caption") {
            caption = &element;
        } else if (element.name == "g" && element.attr.count("class") &&
                   element.attr.at("class") == "curve") {
            curves.push_back(element.attr.at("data-label"));
        } else if (element.name == "circle" && element.in("curve")) {
            markers.push_back(&element);
        }
    }
    ASSERT_NE(frameRect, nullptr);
    ASSERT_NE(caption, nullptr);
    checkTickLabels(xLabels, "frames");
    checkTickLabels(yLabels, "values");
    const Box frame = rectBox(*frameRect);
    // The rotated caption takes the band up to its x plus half the font height.
    const double captionRight = caption->number("x") + 7;
    for (const svg_reader::Element* text : yTexts) {
        const Box box = textBox(*text, 12);
        EXPECT_GE(box.left, captionRight) << "value label over the caption: " << text->text;
        EXPECT_LE(box.right, frame.left) << text->text;
    }
    for (const svg_reader::Element* marker : markers) {
        const double r = marker->number("r");
        const double x = marker->number("cx");
        const double y = marker->number("cy");
        EXPECT_TRUE(x - r >= frame.left && x + r <= frame.right && y - r >= frame.top &&
                    y + r <= frame.bottom)
            << "key marker outside the frame at " << x << "," << y;
    }
    EXPECT_EQ(curves, curveLabels);
    ASSERT_NE(legendRect, nullptr);
    const Box legend = rectBox(*legendRect);
    EXPECT_FALSE(legend.overlaps(frame)) << "the legend lies on the plotting area";
    EXPECT_LE(legend.right, width);
    EXPECT_EQ(legendTexts, legendLabels);
    for (const svg_reader::Element& element : elements) {
        if (element.name == "text" && element.in("legend")) {
            EXPECT_LE(textBox(element, 12).right, legend.right) << element.text;
        }
    }
}

}  // namespace plot_check
