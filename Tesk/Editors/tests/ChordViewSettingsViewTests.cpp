/*
 * Checks the chord view settings form against a real document and an in-memory defaults store.
 * Each form test builds a controller through the Form fixture, drives the pickers as a user would
 * and then looks at the rows, the document or the defaults. Changes to the document and the rows
 * are checked after the main queue is drained. The last test needs no form and checks the wording
 * of capo titles.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>

#include "../Core/tests/EditorsTestSupport.h"
#include "Tavrin/ViewController.h"
#include "Tesk/Document/TeskDocument.h"
#include "Tesk/Editors/ChordViewSettingsView.h"

namespace {

using namespace EditorsTest;
using namespace TeskEditors;

// Holds what a form needs, with the catalogue and defaults initialized before the constructor body
// hands them to the controller. The defaults given to the controller are a separate store from the
// document's, so a test can tell which one was written.
struct Form {
    std::shared_ptr<TeskDocument> document;
    std::shared_ptr<Platform::UserDefaults> defaults = Platform::UserDefaults::inMemory();
    std::vector<StringedInstrumentDescriptor> catalogue{instrument("Guitar", {"Standard", "Drop D"}, 3),
                                                        instrument("Mandola", {"CGDA"}, 1)};
    std::shared_ptr<TeskChordsViewSettingsController> controller;
    explicit Form(std::int64_t display) {
        TeskDocumentEnvironment env;
        env.userDefaults = Platform::UserDefaults::inMemory();
        document = TeskDocument::make(env);
        document->setChordsDisplay(display);
        auto environment = std::make_shared<TeskChordsViewSettingsEnvironmentBridge>(
            document->noteEntryStorage(),
            std::shared_ptr<TeskNoteDisplaySettingsControl>(document, &document->noteDisplaySettingsControl()));
        controller = std::make_shared<TeskChordsViewSettingsController>(catalogue, environment, defaults);
    }
};

QStringList items(QComboBox* box) {
    QStringList list;
    for (int i = 0; i < box->count(); ++i) list << box->itemText(i);
    return list;
}

TEST(ChordViewSettingsView, ChordBoxRowsFollowTheDisplay) {
    Form form(3);  // simple piano
    auto hosted = form.controller->makeViewController();
    auto* view = dynamic_cast<ChordsViewSettingsView*>(hosted->view());
    ASSERT_TRUE(view);
    EXPECT_EQ(view->rowCount(), 3);
    // Picker rows count from 0 and displays from 1, so display 3 is row 2, and activating row 1
    // below gives display 2.
    EXPECT_EQ(view->displayPicker()->currentIndex(), 2);
    EXPECT_FALSE(view->instrumentPicker());

    // Changing the index from code does not emit activated, which Qt keeps for the user's choice,
    // so the test emits it itself.
    view->displayPicker()->setCurrentIndex(1);
    Q_EMIT view->displayPicker()->activated(1);
    Platform::drainMainQueue();
    EXPECT_EQ(form.document->chordsDisplay(), 2) << "chord boxes reach the document";
    // Chord boxes add five rows to the three shown for the piano, among them the instrument,
    // tuning and capo pickers.
    EXPECT_EQ(view->rowCount(), 8);
    ASSERT_TRUE(view->instrumentPicker());
    // The extra parentheses keep the macro from splitting the braced list at its comma.
    EXPECT_EQ(items(view->instrumentPicker()), (QStringList{"Guitar", "Mandola"}));
    EXPECT_EQ(items(view->tuningPicker()), (QStringList{"Standard EADGBE", "Drop D EADGBE"}));
    // The guitar was made with 3 and offers three entries counting "None"; the mandola was made
    // with 1 and offers "None" alone.
    EXPECT_EQ(items(view->capoPicker()), (QStringList{"None", "1st Fret", "2nd Fret"}));

    // Another instrument shows its own tunings and no capo at once.
    Q_EMIT view->instrumentPicker()->activated(1);
    Platform::drainMainQueue();
    EXPECT_EQ(items(view->tuningPicker()), QStringList{"CGDA EADGBE"});
    EXPECT_EQ(items(view->capoPicker()), QStringList{"None"});
    EXPECT_EQ(form.document->noteEntryStorage()->instrumentDescription().instrumentName(), "Mandola");

    // A second view controller shows the same model.
    auto second = form.controller->makeViewController();
    // Both views come from one controller, so the instrument chosen in the first must already be
    // selected in the second.
    auto* other = dynamic_cast<ChordsViewSettingsView*>(second->view());
    EXPECT_EQ(other->model(), view->model());
    EXPECT_EQ(other->instrumentPicker()->currentIndex(), 1);

    view->leftHandedCheckbox()->setChecked(true);
    Platform::drainMainQueue();
    EXPECT_TRUE(form.document->leftHandedChords());
}

TEST(ChordViewSettingsView, AShownFormFitsItsRowsWhenTheyChange) {
    Form form(1);
    auto hosted = form.controller->makeViewController();
    auto* view = dynamic_cast<ChordsViewSettingsView*>(hosted->view());
    ASSERT_TRUE(view);
    // Hosted as in its popover, which follows the form's size.
    QWidget host;
    host.resize(600, 600);
    view->setParent(&host);
    view->adjustSize();
    // A child widget counts as visible only once its parents are shown, which the visibility
    // checks below depend on.
    host.show();
    const int plain = view->height();
    // Goes to chord boxes, back and to chord boxes again, so the form has to grow, shrink and
    // regrow. It ends on the tall form, which the height comparison after the loop needs.
    for (int display : {1, 0, 1}) {
        Q_EMIT view->displayPicker()->activated(display);
        Platform::drainMainQueue();
        QApplication::processEvents();
        EXPECT_GE(view->height(), view->sizeHint().height()) << display;
        // The instrument picker is null while chord boxes are not the display, hence the check
        // before use.
        for (auto* box : {view->displayPicker(), view->sizePicker(), view->layoutPicker(), view->instrumentPicker()})
            if (box) {
                EXPECT_TRUE(box->isVisible()) << display;
            }
    }
    EXPECT_EQ(view->rowCount(), 8);
    EXPECT_GT(view->height(), plain);
    // The host is destroyed before the view controller and would delete the view as its child,
    // leaving the controller to delete it a second time.
    view->setParent(nullptr);  // the view controller owns it
}

TEST(ChordViewSettingsView, TheLayoutRowWritesTheChordSheetsDefault) {
    Form form(1);
    auto hosted = form.controller->makeViewController();
    auto* view = dynamic_cast<ChordsViewSettingsView*>(hosted->view());
    EXPECT_EQ(view->layoutPicker()->currentText(), "Compact");
    Q_EMIT view->layoutPicker()->activated(2);
    // Read before the queue is drained, so the layout must be written during the signal itself.
    EXPECT_EQ(form.defaults->stringForKey(TeskSongStructure::kChordsViewLayoutStrategyKey), "Subdivided");
    Platform::drainMainQueue();
    EXPECT_EQ(form.document->chordsDisplay(), 1) << "the layout does not go through the document";
}

TEST(ChordViewSettingsView, CapoTitlesAreOrdinals) {
    // The cases cover the irregular endings: 11, 12, 13 and 111 take "th" although 21 and 22 take
    // "st" and "nd".
    const std::pair<std::int64_t, const char*> cases[] = {{1, "1st"},   {2, "2nd"},    {3, "3rd"},   {4, "4th"},
                                                          {11, "11th"}, {12, "12th"},  {13, "13th"}, {21, "21st"},
                                                          {22, "22nd"}, {111, "111th"}};
    for (auto [n, text] : cases) EXPECT_EQ(englishOrdinal(n), text);
    // Zero stands for no capo and gets a word instead of an ordinal.
    EXPECT_EQ(capoOptionTitle(0), "None");
    EXPECT_EQ(capoOptionTitle(5), "5th Fret");
}

}  // namespace
