#pragma once

// The numeric readouts: digits cut from one sprite of ten columns. A digit
// view draws only its column of the sprite, and only when its digit changes.

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

#include "DigitDisplayLayout.h"
#include "Tavrin/ViewController.h"

class QLabel;

class DigitView : public QWidget {
public:
    explicit DigitView(QWidget* parent = nullptr);
    int digit() const { return digit_; }
    void setDigit(int digit);
    // How often the view asked to be drawn again; a digit set to what it
    // already shows asks nothing.
    int displayRequests() const { return displayRequests_; }
    // The sprite's column shown, in the sprite's unit coordinates.
    QRectF contentsRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int digit_ = 0;
    int displayRequests_ = 0;
};

class DigitDisplayViewController : public Tavrin::ViewController {
public:
    explicit DigitDisplayViewController(std::unique_ptr<DigitDisplayDataSource> dataSource);
    const std::vector<DigitView*>& digits() const { return digits_; }
    const std::vector<QLabel*>& labels() const { return labels_; }
    const DigitDisplayGeometry& geometry() const { return geometry_; }

    const DigitDisplayDataSource& dataSource() const { return *dataSource_; }

protected:
    QWidget* loadView() override;
    // Each group's digits on its digit views, zeros before them.
    void showDigits(const std::vector<std::string>& groups);
    // A readout of other groups (wider ones) in place of this one, its views
    // rebuilt where they were loaded.
    void setDataSource(std::unique_ptr<DigitDisplayDataSource> dataSource);

private:
    void buildViews(QWidget* container);
    std::unique_ptr<DigitDisplayDataSource> dataSource_;
    DigitDisplayGeometry geometry_;
    std::vector<DigitView*> digits_;
    std::vector<QLabel*> labels_;
};

class BarBeatDisplayViewController : public DigitDisplayViewController {
public:
    BarBeatDisplayViewController();
    // [bar index, beat index], both from 0; anything else leaves the digits.
    // Bar 1000 or beat 100 widens the readout, which stays wide.
    void setLocation(std::vector<std::int64_t> location);
    const std::vector<std::int64_t>& location() const { return location_; }

private:
    std::vector<std::int64_t> location_;
};

class TimeDisplayViewController : public DigitDisplayViewController {
public:
    TimeDisplayViewController();
    // Milliseconds; a negative or non-finite time leaves the digits; none reads as 0.
    // 100 minutes widens the readout, which stays wide.
    void setLocation(std::optional<double> milliseconds);
    double location() const { return location_; }

private:
    double location_ = 0;
};
