// Pictures of the chord chooser for people to look at, over a 20-second song
// rendered by FluidSynth whose chords and candidates come from the chord
// network: the chooser page with chord boxes (a chord the network was unsure
// of, its alternatives with their score dots), the same page with a small
// keyboard and by name, the search page after typing "bb", and the key override
// and region playback panels with the frequency range band, in the light and
// the dark palette.
//
//   TeskUIKitChordChooserPictures OUTPUT_FOLDER
//
// Writes chord-chooser-*.png, chord-chooser-popover-*.png, chord-chooser-search-*.png
// and chord-chooser-panels-*.png.

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cstdio>
#include <filesystem>

#include "../tests/ChooserSong.h"
#include "Tavrin/Resources.h"
#include "Tavrin/Views.h"
#include "TeskUIKit/ChordChooser/SmallPanelViews.h"
#include "TeskUIKit/ChordChooser/TeskChordChooserController.h"

namespace {

// Renders the chord chooser's pages and panels into PNG files, once per palette. main builds one
// song, picks one chord entry from it, and in both passes hands that entry to fresh choosers,
// whose views are stacked on a Sheet with a caption over each. A sheet has to be shown and its
// events processed before render() draws it, so that layouts have settled. The choosers read the
// song's shared settings object, so the display mode is set there before a chooser is built. The
// popover is a window of its own and is drawn by separate code rather than by render().
QImage render(QWidget& widget, double scale) {
    widget.resize(widget.sizeHint());  // adjustSize would cap it at two thirds of the screen
    // The image holds more pixels than the widget has points: a 400 by 300 widget at scale 2 gives
    // 800 by 600. The pixel ratio set next lets the painter go on working in points, so the widget
    // fills the image instead of a quarter of it.
    QImage image(widget.size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    // A new QImage has undefined contents, so it is cleared before anything is painted on it.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    widget.render(&painter);
    return image;
}

// A page as the popover shows it: its background, a caption above.
struct Sheet : QWidget {
    QVBoxLayout* box;
    explicit Sheet(Tavrin::Appearance appearance) {
        setPalette(Tavrin::palette(appearance));
        setAutoFillBackground(true);
        box = new QVBoxLayout(this);
        box->setContentsMargins(14, 12, 14, 14);
        box->setSpacing(6);
    }
    // Wraps the content in a panel of its own, because the popover's background colour differs
    // from that of the sheet around it. A width of 0 leaves the width to the layout. The panel is
    // returned so that the caller can restrict it further, as the search picture does with its
    // height.
    QWidget* addPanel(const char* caption, QWidget* content, int width = 0) {
        box->addWidget(new QLabel(caption, this));
        auto* panel = new QWidget(this);
        QPalette p = palette();
        p.setColor(QPalette::Window, Tavrin::systemColor("popoverBackgroundColor", this));
        panel->setPalette(p);
        // Without this a child widget paints no background and the sheet's colour would show
        // through.
        panel->setAutoFillBackground(true);
        auto* inner = new QVBoxLayout(panel);
        inner->setContentsMargins(0, 0, 0, 0);
        content->setParent(panel);
        inner->addWidget(content);
        if (width) panel->setFixedWidth(width);
        // Left alignment keeps the panel at its own width; otherwise the layout would stretch it
        // across the sheet.
        box->addWidget(panel, 0, Qt::AlignLeft);
        box->addSpacing(8);
        return panel;
    }
};

// The entry whose candidates disagree most with it, for a chooser with an added chord.
std::shared_ptr<TeskChordEntry> interestingEntry(ChooserSong::Song& song) {
    // The choice goes by the number of candidates alone. The list must not be empty, as its first
    // entry is the fallback when no later one qualifies.
    auto entries = song.document.storage->chordEntries();
    std::shared_ptr<TeskChordEntry> best = entries.front();
    std::size_t bestCount = 0;
    for (const auto& entry : entries) {
        const auto candidates =
            song.document.chordManager->candidateChordResultsAtSample(std::uint64_t(entry->location()));
        // An entry at frame 0 is passed over. The strict comparison keeps the earliest of equals:
        // with counts 5 (at frame 0), 3, 4, 4 the third entry wins.
        if (candidates.size() > bestCount && entry->location() > 0) {
            best = entry;
            bestCount = candidates.size();
        }
    }
    return best;
}

// The same manager fills the first two roles of the controller, while the search manager is new
// for each chooser, so typed text in one does not come from another.
std::shared_ptr<TeskChordChooserController> makeChooser(ChooserSong::Song& song,
                                                        const std::shared_ptr<TeskChordEntry>& entry) {
    auto manager = std::make_shared<TeskChordChooserManager>(song.document.chordManager, entry, song.document.settings);
    return TeskChordChooserController::make(manager, manager, TeskChordSearchManager::make());
}

}  // namespace

int main(int argc, char** argv) {
    // QApplication takes its own options out of argc and argv, so the count is checked after it:
    // with "-platform offscreen out" argc falls from 4 to 2.
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path out = argv[1];
    std::filesystem::create_directories(out);
    ChooserSong::Song song;
    if (!song.failure.empty()) {
        std::fprintf(stderr, "%s\n", song.failure.c_str());
        return 1;
    }
    // Chosen once, outside the palette loop, so the light and dark pictures show the same chord.
    const auto entry = interestingEntry(song);
    std::printf("%zu chords; editing %s at %lld\n", song.document.storage->chordEntries().size(),
                entry->chord()->stringValue().c_str(), (long long)entry->location());

    for (auto appearance : {Tavrin::Appearance::light, Tavrin::Appearance::dark}) {
        const std::string suffix = appearance == Tavrin::Appearance::light ? "-light.png" : "-dark.png";
        // Animations are off for the whole pass, as pictures are taken soon after changes such as
        // the switch to the search page.
        Tavrin::withAnimationsDisabled([&] {
            // The chooser page in each display mode.
            Sheet sheet(appearance);
            // Holds the controllers until the sheet has been drawn; each router is otherwise a
            // local of one loop turn.
            std::vector<std::shared_ptr<TeskChordChooserController>> routers;
            const std::pair<std::int64_t, const char*> modes[] = {
                {2, "Chord boxes"}, {3, "Simple piano"}, {1, "Chord names"}};
            for (const auto& [display, caption] : modes) {
                song.document.settings->display = display;
                auto router = makeChooser(song, entry);
                auto container = router->makeViewController();
                // 360 is the least width, and a page that asks for more gets it: a hint of 300
                // gives 360, one of 420 gives 420.
                sheet.addPanel(caption, container->view(), int(std::max(360, container->view()->sizeHint().width())));
                routers.push_back(router);
            }
            sheet.show();
            QApplication::processEvents();
            render(sheet, 2).save(QString::fromStdString((out / ("chord-chooser" + suffix)).string()));

            // The search page after typing.
            song.document.settings->display = 2;
            Sheet searchSheet(appearance);
            auto router = makeChooser(song, entry);
            auto container = router->makeViewController();
            auto* panel = searchSheet.addPanel("Search, after typing \"bb\"", container->view(), 360);
            // Fixes the height while the chooser page is still the one showing, so the search page
            // is drawn in a panel of the same size.
            panel->setFixedHeight(container->view()->sizeHint().height());
            searchSheet.show();
            QApplication::processEvents();
            router->transitionToChordSearch();
            router->search()->searchBar()->setText("bb");
            // The picture has to wait until the search reports that its results are showing;
            // setting the text is only the start of it.
            ChordChooserTest::waitFor([&] { return router->search()->showsResults(); });
            QApplication::processEvents();
            render(searchSheet, 2).save(QString::fromStdString((out / ("chord-chooser-search" + suffix)).string()));

            // The real popover on its anchor.
            {
                // The anchor is declared before the editor and so outlives it, since locals are
                // destroyed in reverse order.
                QWidget anchor;
                anchor.setPalette(Tavrin::palette(appearance));
                anchor.resize(60, 24);
                anchor.show();
                auto editor =
                    TeskEditSelectedChordController::make(song.document.chordManager, entry, song.document.settings);
                editor->presentRelativeToView(&anchor);
                QApplication::processEvents();
                // Without a popover or its window no popover picture is written, and the run goes
                // on with the panels.
                if (auto* window = editor->popover() ? editor->popover()->window() : nullptr) {
                    window->setPalette(Tavrin::palette(appearance));
                    QApplication::processEvents();
                    // Unlike render(), this keeps the size the window already has and fills the
                    // image with the palette's window colour, not with transparency.
                    QImage image(window->size() * 2, QImage::Format_ARGB32_Premultiplied);
                    image.setDevicePixelRatio(2);
                    image.fill(Tavrin::palette(appearance).color(QPalette::Window));
                    QPainter painter(&image);
                    window->render(&painter);
                    // The painter is still in scope here, so painting is ended explicitly before
                    // the image is saved.
                    painter.end();
                    image.save(QString::fromStdString((out / ("chord-chooser-popover" + suffix)).string()));
                }
                editor->dismiss();
            }

            // The panels.
            Sheet panels(appearance);
            auto keys = TeskKeyOverrideController::make(ZKey(*ZChord::chordWithString("Eb")));
            auto keyPanel = keys->makeViewController();
            panels.addPanel("Key override", keyPanel->view(), 360);
            auto region = std::make_shared<ChooserSong::RegionControl>();
            region->enabled = true;
            region->mode = 1;
            auto regionPanel = TeskUIKit::RegionPlaybackSettingsViewController::makeViewController();
            // Called for its effect, not its result: the view is asked for before the control is
            // attached.
            regionPanel->view();
            regionPanel->setRegionPlaybackControl(region);
            panels.addPanel("Region playback", regionPanel->view(), 360);
            auto* band = new QWidget();
            band->setFixedSize(360, 60);
            auto* range = new FrequencyRangeView(band);
            // The band has no layout, so the range view is placed by hand: x from 90 to 250 of
            // 360, with 8 points free above and below in the height of 60.
            range->setGeometry(90, 8, 160, 44);
            panels.addPanel("Frequency range", band, 360);
            panels.show();
            QApplication::processEvents();
            render(panels, 2).save(QString::fromStdString((out / ("chord-chooser-panels" + suffix)).string()));
        });
    }
    std::printf("written to %s\n", out.c_str());
    return 0;
}
