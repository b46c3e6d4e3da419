/*
 * Converts between values and points along a straight line whose slope is cached as the scaler;
 * the logarithmic mapping does so on log10 of the values. The base setters end in the virtual
 * updateScaler, so each subclass derives its own slope.
 */
#include "TeskFoundation/ZOLTMapping.h"

#include <cmath>

namespace {

// (maxPoint − minPoint) / span, or 0 for a span of 0 or NaN.
float scalerFor(float span, float minPoint, float maxPoint) {
    if (span == 0 || std::isnan(span)) return 0;
    // Reversed points give a negative slope: span 10 from point 200 to 0 gives −20.
    return (maxPoint - minPoint) / span;
}

}  // namespace

void ZOLTMapping::setMinValue(float value) {
    mMinValue = value;
    updateScaler();
}

void ZOLTMapping::setMaxValue(float value) {
    mMaxValue = value;
    updateScaler();
}

void ZOLTMapping::setMinPoint(float point) {
    mMinPoint = point;
    updateScaler();
}

void ZOLTMapping::setMaxPoint(float point) {
    mMaxPoint = point;
    updateScaler();
}

void ZOLTLinearMapping::updateScaler() { mScaler = scalerFor(mMaxValue - mMinValue, mMinPoint, mMaxPoint); }

float ZOLTLinearMapping::pointForValue(float value) const { return std::fmaf(value - mMinValue, mScaler, mMinPoint); }

float ZOLTLinearMapping::valueForPoint(float point) const { return mMinValue + (point - mMinPoint) / mScaler; }

void ZOLTLogarithmicMapping::setMinValue(float value) {
    ZOLTMapping::setMinValue(value);
    mLogMin = std::log10(value);
    // The base setter has already run updateScaler, but with the old mLogMin; this run takes in
    // the new one.
    updateScaler();
}

void ZOLTLogarithmicMapping::setMaxValue(float value) {
    ZOLTMapping::setMaxValue(value);
    mLogMax = std::log10(value);
    updateScaler();
}

void ZOLTLogarithmicMapping::updateScaler() { mScaler = scalerFor(mLogMax - mLogMin, mMinPoint, mMaxPoint); }

float ZOLTLogarithmicMapping::pointForValue(float value) const {
    // Values 10 to 1000 over points 0 to 100 give a scaler of 100 / (3 − 1) = 50, so value 100
    // lands at (2 − 1) × 50 = 50.
    return mMinPoint + (std::log10(value) - mLogMin) * mScaler;
}

float ZOLTLogarithmicMapping::valueForPoint(float point) const {
    return std::pow(10.0f, mLogMin + (point - mMinPoint) / mScaler);
}
