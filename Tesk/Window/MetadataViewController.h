#pragma once

// The song information header: title, artist and album over one line that
// reads the tempo and key, or, while the song is analysed, the current step
// with a thin progress bar, a spinner and a cover behind them. Setting
// `complete` cross-fades between the two and resets the bar. Beside them, when
// set, a note on playback (the sound dropped out, and what helps).

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "Tesk/Window/Core/AnalysisProgress.h"

class QGridLayout;
class QLabel;
class QVBoxLayout;
class QVariantAnimation;

namespace TeskWindow {

// A thin bar whose fill is progress × its width at the last progress update.
class MIRProgressBarView : public QWidget {
public:
    explicit MIRProgressBarView(QWidget* parent = nullptr);
    double progress() const { return progress_; }
    void setProgress(double progress);
    // The fill's width as last computed.
    int fillWidth() const { return fillWidth_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double progress_ = 0;
    int fillWidth_ = 42;
};

// A small spinning ring while the analysis runs.
class ProgressSpinner : public QWidget {
public:
    explicit ProgressSpinner(QWidget* parent = nullptr);
    void startAnimation();
    void stopAnimation();
    bool isAnimating() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVariantAnimation* rotation_;
    double angle_ = 0;
};

class MetadataViewController : public QWidget, public ProgressDisplay {
public:
    // `screenshotMode` starts in the tempo-and-key state.
    explicit MetadataViewController(bool screenshotMode = false, QWidget* parent = nullptr);
    ~MetadataViewController() override;

    void setSongInformation(const QString& title, const QString& artist, const QString& album);
    void setTempo(double bpm);
    void setTonicChord(const std::string& chord);
    // "6/8"; empty for none.
    void setTimeSignature(const std::string& timeSignature);
    // What the analysis could not settle: the line says so, its tool tip what to do.
    void setBeatUncertainty(bool heardNoBeat, bool meterAssumed);
    std::string tempoKeyStringValue() const { return tempoKeyString(song_); }
    // The note beside the tempo and key (or the analysis status), with a longer
    // explanation for its tool tip; an empty note hides it.
    void setPlaybackNote(const QString& note, const QString& explanation = {});
    // The room the note takes beside them; 0 while it is hidden.
    int playbackNoteWidth() const;
    // The note on a line of its own under them, for a header with height to spare
    // and little width (the heads-up area's).
    void placePlaybackNoteBelow();

    double progress() const override;
    void setProgress(double progress) override;
    std::string message() const override;
    void setMessage(const std::string& message) override;
    bool complete() const override;
    void setComplete(bool complete) override;

    QLabel* titleTextField() const { return title_; }
    QLabel* artistTextField() const { return artist_; }
    QLabel* albumTextField() const { return album_; }
    QLabel* tempoKeyTextField() const { return tempoKey_; }
    QLabel* mirStatusTextField() const { return status_; }
    QLabel* playbackNoteTextField() const { return note_; }
    MIRProgressBarView* progressBarView() const { return bar_; }
    ProgressSpinner* progressSpinner() const { return spinner_; }
    QWidget* progressCoverView() const { return cover_; }
    // Whether the analysis status is the state shown (after the fade).
    bool showsAnalysisStatus() const { return showsStatus_; }

    QSize sizeHint() const override;

    // Called when the header is clicked: the window shows the song's artwork.
    void setOnClick(std::function<void()> onClick);

protected:
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyColors();
    void transitionToTempoAndKey();
    void transitionToAnalysisStatus();
    void fade(bool toTempoAndKey);
    void layOutCover();

    QLabel* title_;
    QLabel* artist_;
    QLabel* album_;
    QLabel* tempoKey_;
    QLabel* status_;
    QLabel* note_;
    MIRProgressBarView* bar_;
    ProgressSpinner* spinner_;
    QWidget* cover_;
    QWidget* statusRow_;
    QGridLayout* statusPlace_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QVariantAnimation* fade_ = nullptr;
    void showTempoKey();

    SongTempoKey song_;
    bool showsStatus_ = true;
    std::function<void()> onClick_;
    bool pressed_ = false;
};

}  // namespace TeskWindow
