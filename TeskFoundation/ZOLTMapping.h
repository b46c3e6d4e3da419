#pragma once

// Mappings between a range of values and a range of points, for scales and
// sliders: linear, or base-10 logarithmic. Every setter stores its value and
// recomputes the scaler; all four bounds start at 0. A value span of 0 (or one
// that is not a number) gives a scaler of 0: pointForValue answers minPoint, and
// valueForPoint divides by zero (an infinite or NaN value, no error).
//
// Single precision, as the views draw with it. One thread at a time.

class ZOLTMapping {
public:
    virtual ~ZOLTMapping() = default;

    float minValue() const { return mMinValue; }
    float maxValue() const { return mMaxValue; }
    float minPoint() const { return mMinPoint; }
    float maxPoint() const { return mMaxPoint; }
    virtual void setMinValue(float value);
    virtual void setMaxValue(float value);
    void setMinPoint(float point);
    void setMaxPoint(float point);

    virtual float pointForValue(float value) const = 0;
    virtual float valueForPoint(float point) const = 0;
    virtual void updateScaler() = 0;

protected:
    ZOLTMapping() = default;

    float mMinValue = 0;
    float mMaxValue = 0;
    float mMinPoint = 0;
    float mMaxPoint = 0;
};

class ZOLTLinearMapping final : public ZOLTMapping {
public:
    float pointForValue(float value) const override;
    float valueForPoint(float point) const override;
    void updateScaler() override;
    float scaler() const { return mScaler; }

private:
    float mScaler = 0;
};

// Points follow log10 of the values: values above 0.
class ZOLTLogarithmicMapping final : public ZOLTMapping {
public:
    void setMinValue(float value) override;
    void setMaxValue(float value) override;
    float pointForValue(float value) const override;
    float valueForPoint(float point) const override;
    void updateScaler() override;
    float scaler() const { return mScaler; }

private:
    float mLogMin = 0;
    float mLogMax = 0;
    float mScaler = 0;
};
