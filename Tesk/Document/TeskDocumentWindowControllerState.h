#pragma once

// A document window's saved state: its frame, where the music view starts and
// the vertical position of the spectrogram ("documentWindowState.dat").
//
// Keyed archive "TeskDocumentWindowControllerState": "documentWindowFrame" (the
// rectangle as text, "{{x, y}, {width, height}}"), "spectrogramVerticalPosition",
// "visibleStartFrame", in this order. Missing or unusable fields read as 0.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/KeyedArchiver.h"

struct TeskRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const TeskRect&, const TeskRect&) = default;
};

// "{{x, y}, {width, height}}" with the shortest text that reads back the same doubles.
std::string TeskStringFromRect(const TeskRect& rect);
// The rectangle of such a text (spaces anywhere between the parts); none for
// anything else or for a number that is not finite.
std::optional<TeskRect> TeskRectFromString(std::string_view text);

// What the document window offers of its state.
class TeskDocumentWindowState {
public:
    virtual ~TeskDocumentWindowState() = default;
    virtual TeskRect documentWindowFrame() const = 0;
    virtual double spectrogramVerticalPosition() const = 0;
    virtual std::int64_t visibleStartFrame() const = 0;
};

class TeskDocumentWindowControllerState final : public TeskDocumentWindowState {
public:
    // Values read from a package are kept inside these: a window of at most
    // this many points a side, at most this far from the origin.
    static constexpr double kMaximumWindowExtent = 1.0e6;

    TeskDocumentWindowControllerState() = default;
    TeskDocumentWindowControllerState(TeskRect frame, double spectrogramVerticalPosition, std::int64_t visibleStartFrame)
        : frame_(frame), spectrogramVerticalPosition_(spectrogramVerticalPosition), visibleStartFrame_(visibleStartFrame) {}
    explicit TeskDocumentWindowControllerState(const TeskDocumentWindowState& state)
        : TeskDocumentWindowControllerState(state.documentWindowFrame(), state.spectrogramVerticalPosition(),
                                            state.visibleStartFrame()) {}

    TeskRect documentWindowFrame() const override { return frame_; }
    double spectrogramVerticalPosition() const override { return spectrogramVerticalPosition_; }
    std::int64_t visibleStartFrame() const override { return visibleStartFrame_; }
    void setDocumentWindowFrame(TeskRect frame) { frame_ = frame; }
    void setSpectrogramVerticalPosition(double position) { spectrogramVerticalPosition_ = position; }
    void setVisibleStartFrame(std::int64_t frame) { visibleStartFrame_ = frame; }

    static constexpr bool supportsSecureCoding() { return true; }
    static const Platform::ArchiveClass& archiveClass();
    void encodeWithCoder(Platform::KeyedArchiver& coder) const;
    // Clamps what it reads: a frame outside the limits above or with a negative
    // size, a position that is not finite and a negative start frame read as 0.
    static std::shared_ptr<TeskDocumentWindowControllerState> initWithCoder(Platform::KeyedUnarchiver& coder);

private:
    TeskRect frame_;
    double spectrogramVerticalPosition_ = 0;
    std::int64_t visibleStartFrame_ = 0;
};
