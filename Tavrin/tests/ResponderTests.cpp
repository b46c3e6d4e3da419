/*
 * Sends named actions from a widget and checks which responder performs them. The search climbs
 * from the widget through its parents, takes in the controller of a view on the way, and comes
 * last to the responders added for the application; the first whose respondsToAction agrees
 * performs the action. All of them write to a journal owned by the test, so its lines show who
 * acted and in what order. Key events are first turned into action names and then take the same
 * way.
 */
#include <QKeyEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include "Tavrin/Responder.h"
#include "Tavrin/ViewController.h"

using namespace Tavrin;

namespace {
// Handles a fixed set of actions, and writes down what it performed.
struct Handler : Responder {
    std::string name;
    // std::less<> lets count() look up a string_view without building a std::string.
    std::set<std::string, std::less<>> actions;
    // Not owned; it must be set before an action is performed.
    std::vector<std::string>* journal;
    bool respondsToAction(std::string_view a) const override { return actions.count(a) > 0; }
    void performAction(std::string_view a, const ActionSender& sender) override {
        std::string line = name + " " + std::string(a);
        // The pointer form of any_cast gives null for an empty value or another type, so only a
        // std::string is added to the line.
        if (auto* region = std::any_cast<std::string>(&sender.representedObject)) line += " " + *region;
        journal->push_back(line);
    }
};

struct ResponderWidget : QWidget, Handler {};

// A controller that claims "rewind" only while something is selected.
struct Lane : ViewController, Responder {
    // Read anew for each action, so the same "rewind" can pass the lane by once and stop there the
    // next time.
    bool selected = false;
    std::vector<std::string>* journal;
    bool respondsToAction(std::string_view a) const override { return (a == "rewind" && selected) || a == "cancelOperation"; }
    void performAction(std::string_view a, const ActionSender&) override { journal->push_back("lane " + std::string(a)); }
};
}  // namespace

TEST(Responders, AnActionGoesToTheFirstResponderFromTheWidgetUp) {
    std::vector<std::string> journal;
    QWidget window;
    auto lane = std::make_shared<Lane>();
    lane->journal = &journal;
    QWidget* laneView = lane->view();
    laneView->setParent(&window);
    auto* item = new ResponderWidget();
    item->setParent(laneView);
    item->name = "item";
    // Qualified because QWidget has a member called actions too, which makes the bare name
    // ambiguous.
    item->Handler::actions = {"renameRegion", "deleteRegion"};
    item->journal = &journal;
    auto* inner = new QWidget(item);
    Handler app;
    app.name = "app";
    app.actions = {"rewind", "exportRegion"};
    app.journal = &journal;
    addApplicationResponder(&app);

    EXPECT_TRUE(sendAction("renameRegion", inner));
    EXPECT_TRUE(sendAction("rewind", inner));  // the lane has no selection: the application takes it
    lane->selected = true;
    EXPECT_TRUE(sendAction("rewind", inner));
    EXPECT_TRUE(sendAction("exportRegion", inner, {nullptr, std::string("Chorus")}));
    EXPECT_FALSE(sendAction("paste", inner));
    EXPECT_EQ(targetForAction("deleteRegion", laneView), nullptr);  // the item is below, not above
    // The handler is a local of this test, so it must be taken off the list before it goes out of
    // scope.
    removeApplicationResponder(&app);
    EXPECT_FALSE(sendAction("exportRegion", inner));
    EXPECT_EQ(journal, (std::vector<std::string>{"item renameRegion", "app rewind", "lane rewind",
                                                 "app exportRegion Chorus"}));
}

TEST(Responders, KeysSendTheirStandardActions) {
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        // Empty where the key has no standard action.
        std::optional<std::string> action;
    } cases[] = {
        {Qt::Key_Escape, {}, "cancelOperation"},
        {Qt::Key_Backspace, {}, "deleteBackward"},
        {Qt::Key_Delete, {}, "deleteForward"},
        {Qt::Key_Left, Qt::ShiftModifier, "moveLeft"},
        {Qt::Key_Return, {}, "insertNewline"},
        {Qt::Key_Backspace, Qt::ControlModifier, std::nullopt},  // a shortcut, not an editing key
        {Qt::Key_A, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers);
        EXPECT_EQ(actionForKeyEvent(event), c.action) << c.key;
    }
    std::vector<std::string> journal;
    auto lane = std::make_shared<Lane>();
    lane->journal = &journal;
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, {});
    EXPECT_TRUE(interpretKeyEvent(escape, lane->view()));
    EXPECT_EQ(journal, (std::vector<std::string>{"lane cancelOperation"}));
}
