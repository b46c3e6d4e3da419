/*
 * Builds a TimelineViewController on real storage and a waveform read from a temporary file, then
 * sends Qt mouse and key events to its collection view. The Lane constructor hands over the inputs
 * with the waveform last and settles, so a test starts from a finished layout. Later changes reach
 * the layout through settle(): addMarker() and drag() call it themselves, while move() and
 * setFramesPerPoint() leave it to the caller. The notification counters belong to the whole lane
 * and rise until something resets them.
 */
#pragma once

// A timeline lane over a song with beats every half second, driven as the
// music view drives it: a viewport of a fixed zoom, the storage and a waveform
// cache of quiet peaks.

#include <algorithm>
#include <cmath>
#include <QApplication>
#include <QTest>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "TeskUIKit/Timeline/TimelineViewController.h"
#include "ZOLTMusicInformationRetrieval/Spectrogram/Waveform.h"

namespace LaneTest {

struct Viewport final : MusicViewportManager {
    std::int64_t frames = 0;
    std::int64_t rate = 44100;
    double framesPerPoint = 441;
    std::int64_t totalFrames() const override { return frames; }
    std::int64_t sampleRate() const override { return rate; }
    double pointFromSample(std::int64_t frame) const override { return std::floor(double(frame) / framesPerPoint); }
    // Flooring makes a point stand for the frame at its left edge: at 441 frames a point, x 2.5 is
    // frame 1102. The inner max keeps the upper bound at 0 for an empty song, since std::clamp
    // needs its bounds in order. With a zoom of 0 each x gives frame 0.
    std::int64_t sampleFromPoint(double x) const override {
        return std::clamp<std::int64_t>(std::int64_t(std::floor(x * framesPerPoint)), 0, std::max<std::int64_t>(0, frames - 1));
    }
    double fractionalSampleFromPoint(double x) const override { return x * framesPerPoint; }
    double lastSamplePoint() const override { return double(frames) / framesPerPoint; }
};

// A complete cache of peaks (512 frames each), opened without an audio file.
inline std::shared_ptr<ZOLTMIR::Waveform> cachedWaveform(const std::vector<float>& peaks) {
    const std::uint64_t count = peaks.size(), framesPerSample = 512;
    const std::int64_t rate = 44100;
    const std::uint32_t magic = ZOLTMIR::Waveform::magic;
    // Four bytes of magic and three fields of 8 bytes make the header of 28; the peaks follow as
    // 32-bit floats in host byte order, then one byte left at zero. Ten peaks give 28 + 40 + 1 =
    // 69 bytes.
    std::vector<char> bytes(28 + 4 * count + 1, 0);
    std::memcpy(bytes.data(), &magic, 4);
    std::memcpy(bytes.data() + 4, &count, 8);
    std::memcpy(bytes.data() + 12, &framesPerSample, 8);
    std::memcpy(bytes.data() + 20, &rate, 8);
    std::memcpy(bytes.data() + 28, peaks.data(), 4 * count);
    // mkdtemp writes the folder's real name over the X's, so this has to be a writable array and
    // not a literal.
    char pattern[] = "/tmp/tesk-lane-XXXXXX";
    const std::filesystem::path folder = mkdtemp(pattern);
    // The stream is a temporary that closes at the end of this statement, so the bytes are in the
    // file before the waveform opens it.
    std::ofstream(folder / "song.waveform", std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    auto waveform = ZOLTMIR::Waveform::initWithFileURL(folder / "song.wav", folder / "song.waveform");
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);  // the cache stays mapped
    return waveform;
}

inline std::shared_ptr<ZOLTMIR::Waveform> cachedWaveform(std::int64_t frames, float level) {
    std::vector<float> peaks(std::size_t(frames / 512 + 1));
    // (i * 7) % 10 takes each digit once in ten steps, so a level of 0.5 gives 0.05, 0.4, 0.25,
    // 0.1 and so on: uneven peaks that are the same on each run and reach the level itself.
    for (std::size_t i = 0; i < peaks.size(); ++i) peaks[i] = level * float(1 + (i * 7) % 10) / 10.0f;
    return cachedWaveform(peaks);
}

struct Lane {
    std::shared_ptr<TeskNoteEntryStorage> storage = std::make_shared<TeskNoteEntryStorage>();
    std::shared_ptr<Viewport> viewport = std::make_shared<Viewport>();
    std::shared_ptr<TimelineViewController> controller = std::make_shared<TimelineViewController>();
    int markerNotifications = 0;
    int regionNotifications = 0;
    // Declared after the storage and the counters, because members are initialised in this order.
    // The callbacks hold this, so a Lane must stay at the address where it was built.
    Platform::Subscription countingMarkers = storage->addObserver(TeskNoteEntryStorage::markersDidChangeNotification(),
                                                                  [this](const auto&) { ++markerNotifications; });
    Platform::Subscription countingRegions = storage->addObserver(TeskNoteEntryStorage::regionsDidChangeNotification(),
                                                                  [this](const auto&) { ++regionNotifications; });

    explicit Lane(std::int64_t frames = 44100 * 60, double framesPerPoint = 441, int height = 60) {
        std::vector<std::shared_ptr<TeskBeatEntry>> beats;
        // 22050 frames are half a second, or 50 points at the default zoom. A minute gets 120
        // beats, the last at 2623950, and none at the song's end.
        for (std::int64_t i = 0; i * 22050 < frames; ++i) {
            auto beat = storage->newBeatEntry();
            beat->setLocation(i * 22050);
            beat->setDownbeat(i % 4 == 0);
            beats.push_back(beat);
        }
        storage->addBeatEntriesFromArray(beats);
        viewport->frames = frames;
        viewport->framesPerPoint = framesPerPoint;
        controller->view()->resize(800, height);
        controller->setMusicViewportManager(viewport);
        controller->setNoteEntryStorage(storage);
        // The controller fills its sections once it has viewport, storage and waveform, so this
        // last setter finds the beats and the zoom in place.
        controller->setWaveform(cachedWaveform(frames, 0.5f));
        controller->view()->show();
        settle();
    }
    ~Lane() { controller->teardownBindings(); }

    Tavrin::CollectionView* collectionView() const { return controller->collectionView(); }
    const std::shared_ptr<TimelineViewDataSource>& dataSource() const { return controller->dataSource(); }

    // Zooms about the frame at the lane's left edge, as the music view does.
    void setFramesPerPoint(double framesPerPoint) {
        // Zoom, offset and width are read before the zoom changes, because invalidateLayout()
        // takes differences. Going from 441 to 882, an offset of 100 has to become 50, so -50 is
        // passed.
        const double oldZoom = viewport->framesPerPoint;
        const double oldX = collectionView()->contentOffset().x;
        const double oldWidth = dataSource()->xOffset(viewport->frames);
        viewport->framesPerPoint = framesPerPoint;
        dataSource()->songTimeline()->reloadValues();
        const double newWidth = dataSource()->xOffset(viewport->frames);
        controller->invalidateLayout(newWidth - oldWidth, oldX * oldZoom / framesPerPoint - oldX);
    }
    std::shared_ptr<TeskMarkerEntry> addMarker(std::int64_t location) {
        auto marker = storage->newMarkerEntry();
        marker->setLocation(location);
        storage->addMarkerEntry(marker);
        settle();
        // Forgets the notice of this marker's own arrival, so that a test counts what comes later.
        markerNotifications = 0;
        return marker;
    }
    void settle() {
        // Events go first, since handling them can ask for a new layout.
        QApplication::processEvents();
        collectionView()->layoutIfNeeded();
    }
    QWidget* viewport_() const { return collectionView()->viewport(); }
    // Viewport point of a frame at a height.
    QPoint at(std::int64_t frame, int y) const {
        // Mouse events use the viewport widget's coordinates, so the scrolled distance comes off
        // the content position.
        const double x = dataSource()->xOffset(frame) - collectionView()->contentOffset().x;
        return QPoint(int(std::lround(x)), y);
    }
    void move(QPoint to, Qt::KeyboardModifiers modifiers = {}) {
        // QTest::mouseMove takes no modifier keys, hence the general call. The move is part of a
        // drag only if a press came before it.
        QTest::mouseEvent(QTest::MouseMove, viewport_(), Qt::NoButton, modifiers, to);
    }
    // Press, travel in steps, release.
    void drag(QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = {}) {
        QTest::mousePress(viewport_(), Qt::LeftButton, modifiers, from);
        const int steps = 6;
        for (int i = 1; i <= steps; ++i) move(from + (to - from) * i / steps, modifiers);
        QTest::mouseRelease(viewport_(), Qt::LeftButton, modifiers, to);
        settle();
    }
};

// Escape as a new key press: the gesture dispatcher tells key events apart by
// address and time, which two stack events of QTest can share.
inline void pressEscape(QWidget* widget) {
    // Static, so the time goes on rising between calls: 1001 and 1002 for the first Escape, 1003
    // and 1004 for the next.
    static quint64 time = 1000;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    press.setTimestamp(++time);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    release.setTimestamp(++time);
    QApplication::sendEvent(widget, &release);
}

}  // namespace LaneTest
