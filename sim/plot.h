// Curves of envelopes drawn as SVG: each curve as the host evaluates it between and beyond its
// keys (Envelope::evaluate), its keys marked, axes labelled in frames and channel units, ticks
// at round steps, a legend beside the plotting area.
#pragma once

#include <string>
#include <vector>

#include "sim/envelope.h"

namespace sim {

struct PlotCurve {
    std::string label;         // legend text
    const Envelope* envelope;  // not owned; must outlive the call
    std::string colour;        // SVG colour, e.g. "#1f77b4"
    double valueScale = 1.0;   // factor from envelope values to shown values (degrees: 57.29...)
    bool dashed = false;       // drawn dashed, e.g. the state before a run
};

struct PlotSettings {
    std::string title;
    std::string valueLabel;   // caption of the vertical axis, e.g. "H (degrees)"
    double frameRate = 30.0;  // the horizontal axis counts frames
    double fromFrame = 0.0;   // shown range, inclusive at both ends
    double toFrame = 60.0;
    int width = 800;  // picture size in pixels
    int height = 420;
};

// The frame range a plot of these envelopes shows by default: the preview range widened to
// take in every key.
void widenToKeys(const std::vector<PlotCurve>& curves, double frameRate, double& fromFrame,
                 double& toFrame);

// The picture as an SVG document. The shown range must not be empty (toFrame > fromFrame).
// The value range takes in the sampled curves and every key inside the frame range, so each
// key's marker lies inside the plotting area.
std::string plotSvg(const std::vector<PlotCurve>& curves, const PlotSettings& settings);

// A number rounded to `decimals` places, without exponent, "-0" written as "0".
std::string roundedText(double value, int decimals);

// The number of decimals that tell apart the ticks of a 1, 2 or 5 times a power of ten step.
int stepDecimals(double step);

// A step of 1, 2 or 5 times a power of ten that cuts the span into about `count` parts.
double niceStep(double span, int count);

}  // namespace sim
