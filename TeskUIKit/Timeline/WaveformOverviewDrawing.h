#pragma once

// The mirrored waveform envelope of WaveformOverviewRenderer drawn with a
// painter, in the style's foreground colour.
//
// Main thread (the colours follow a widget's appearance).

#include <QPainter>
#include <QPainterPath>

#include "TeskUIKit/Core/Timeline/WaveformOverviewRenderer.h"

// The outline as a closed painter path.
QPainterPath painterPath(const WaveformPath& path);

// A colour of a style: "clear", "#RRGGBB" or "#RRGGBBAA", a colour of the
// kit's catalogue, or one of Tavrin's system colours.
QColor styleColor(const std::string& text, const QWidget* appearanceOf);

// Fills the envelope of the frames (all of them without a range) into the
// rectangle less 4 points at its top and bottom; nothing for an empty range.
void renderWaveformOverview(WaveformOverviewRenderer& renderer, QPainter& painter, const QRectF& rect,
                            const QWidget* appearanceOf, std::optional<TimelineFrameRange> range = std::nullopt);
