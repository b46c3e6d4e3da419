/*
 * Drives the running application from a script in the environment variable TESK_AUTOMATION. Its
 * steps are separated by semicolons, and a timer on the event loop tries the current step every 50
 * ms. A step is a verb, a colon and an argument: it looks up widgets by object name, then sends
 * them mouse, key and drop events, calls their methods, or reads their state or that of the front
 * song. A step that answers false is not ready yet and is tried again until the timeout, so a
 * script rarely needs fixed waits. Finished steps are logged to stderr, printed values go to
 * stdout, and a failure ends the process with status 3.
 */
#include "TeskAutomation.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QTextStream>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QPointer>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTimer>
#include <QWidget>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include "Tavrin/Resources.h"
#include "Platform/UndoManager.h"
#include "Tesk/Document/TeskDocument.h"

namespace {

// A widget takes focus from a click where it and its focus proxy take click focus.
bool takesClickFocus(QWidget* widget) {
    // Proxies can be chained, so the chain is followed to its last widget, the one that would
    // really receive the focus.
    QWidget* proxy = widget;
    while (proxy->focusProxy()) proxy = proxy->focusProxy();
    // The policies are bit sets: StrongFocus and WheelFocus include the ClickFocus bit and pass
    // the mask, TabFocus and NoFocus do not.
    return (widget->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus &&
           (proxy->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus;
}

// Where a real click puts the focus (Qt moves it only for presses that come from
// the window system): on the first widget from the one clicked up to its window
// that takes click focus, unless one on the way has it already.
void focusAsAClickDoes(QWidget* widget, QPoint at) {
    // The point travels up with the loop and is tested against the rectangle of each ancestor in
    // that ancestor's own coordinates.
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (w->isEnabled() && w->rect().contains(at) && takesClickFocus(w)) {
            w->setFocus(Qt::MouseFocusReason);
            return;
        }
        // The walk ends at the window, and also at a widget that already has the focus itself or
        // through its proxy. An ancestor that takes click focus therefore cannot pull it away from
        // the part in use.
        QWidget* proxy = w->focusProxy() ? w->focusProxy() : w;
        if (w->isWindow() || proxy->hasFocus()) return;
        // Moves the point into the parent's coordinates before the loop steps up: (5,5) in a child
        // placed at (30,10) becomes (35,15) in its parent.
        at += w->pos();
    }
}

// A press or a release of the left button at a point of the widget.
void sendMouse(QWidget* target, QEvent::Type type, QPoint at) {
    // The buttons held are those after the event, so a press reports the left button as down and a
    // release reports none.
    const bool press = type == QEvent::MouseButtonPress;
    if (press) focusAsAClickDoes(target, at);
    QMouseEvent event(type, QPointF(at), target->mapToGlobal(QPointF(at)), Qt::LeftButton,
                      press ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// The handler of the press may destroy the widget, for example by closing its window. The guarded
// pointer then turns null and the release is left out.
void click(QWidget* target, QPoint at) {
    QPointer<QWidget> alive(target);
    sendMouse(target, QEvent::MouseButtonPress, at);
    if (alive) sendMouse(target, QEvent::MouseButtonRelease, at);
}

// What a key types: its character where it has one and no modifier but Shift
// holds it.
QString keyText(int key, Qt::KeyboardModifiers modifiers) {
    // With Ctrl, Alt or Meta held the event carries no text, so a widget that inserts event text
    // does not type the letter of a shortcut.
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return {};
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return "\r";
    case Qt::Key_Tab: return "\t";
    case Qt::Key_Backspace: return "\b";
    case Qt::Key_Escape: return "\x1b";
    case Qt::Key_Delete: return "\x7f";
    default: break;
    }
    // Beyond the special keys above, only printable ASCII codes stand for their own character.
    // Arrows and function keys have far larger codes and give an empty text.
    if (key < Qt::Key_Space || key > Qt::Key_AsciiTilde) return {};
    // Qt's letter codes are the upper-case characters: Key_A is 0x41, which gives "a" alone and
    // "A" with Shift.
    const QChar c(key);
    return modifiers & Qt::ShiftModifier ? QString(c) : QString(c.toLower());
}

// A key pressed and let go on the widget. A key press sent to a widget meets the
// shortcuts first, as a typed one does (QApplication offers it to them).
void pressKey(QWidget* target, int key, Qt::KeyboardModifiers modifiers, const QString& text) {
    // Reacting to the press may delete the target (Return in a dialog, say), so the release is
    // sent only if the widget is still there.
    QPointer<QWidget> alive(target);
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &press);
    if (!alive) return;
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(target, &release);
}

// Sends one press and release per character, so validators and completers see the text grow as
// with real typing. It stops as soon as the widget is gone.
void typeText(QWidget* target, const QString& text) {
    QPointer<QWidget> alive(target);
    for (const QChar c : text) {
        if (!alive) return;
        // ASCII letters map to their upper-case key code, and other characters use their own code:
        // "a" gives 0x41 and "7" gives 0x37. The text of the event keeps the character as written,
        // and that is what an editor inserts.
        const int key = c.isLetter() && c.unicode() < 0x80 ? c.toUpper().unicode() : c.unicode();
        pressKey(target, key, c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier, QString(c));
    }
}

// A sequence may hold several combinations: "Ctrl+K, Ctrl+S" sends two presses in order, each with
// its own modifiers. Sending stops if the first one destroys the target.
void pressKeys(QWidget* target, const QKeySequence& keys) {
    QPointer<QWidget> alive(target);
    for (int i = 0; i < keys.count() && alive; ++i) {
        const QKeyCombination combination = keys[i];
        const int key = int(combination.key());
        pressKey(target, key, combination.keyboardModifiers(), keyText(key, combination.keyboardModifiers()));
    }
}

// A file a step writes, opened for writing only in a folder of the user's own
// (owned by them and writable by no one else, links resolved) and never through
// a link: -1, with why, otherwise.
int openInOwnFolder(const QString& path, QString& why) {
    // The folder is resolved first, and both the ownership test and the final open use that
    // resolved path, so they speak of the same folder. canonicalFilePath is empty for a folder
    // that does not exist, which ends in the first error.
    const QFileInfo file(path);
    const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
    struct stat info {};
    if (folder.isEmpty() || ::stat(QFile::encodeName(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        why = "no folder for " + path;
        return -1;
    }
    // The effective user must own the folder, and neither the group nor others may have write
    // permission: mode 0755 passes, 0775 does not.
    if (info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH))) {
        why = folder + " is not a folder of the user's own";
        return -1;
    }
    const QByteArray name = QFile::encodeName(folder + "/" + file.fileName());
    // O_NOFOLLOW makes the open fail when the last component is a symbolic link, and O_TRUNC
    // empties an existing file. The caller owns the descriptor returned and has to close it; `why`
    // is filled in only on failure.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) why = "cannot write " + path;
    return fd;
}

// Null means that no visible widget has this name at the moment. Most steps take it as "not yet"
// and try again.
QWidget* visibleWidget(const QString& name) {
    // The front window first: several song windows carry the same names.
    QList<QWidget*> tops = QApplication::topLevelWidgets();
    if (QWidget* active = QApplication::activeWindow()) {
        // Qt gives no useful order for top-level widgets, so the active window is moved to the
        // head of the list, where its widgets win over namesakes in other windows.
        tops.removeAll(active);
        tops.prepend(active);
    }
    for (QWidget* top : tops) {
        if (!top->isVisible()) continue;
        // A window's own name is tried before those of its descendants; findChildren searches the
        // whole tree below it, not just direct children.
        if (top->objectName() == name) return top;
        for (QWidget* child : top->findChildren<QWidget*>(name))
            if (child->isVisible()) return child;
    }
    return nullptr;
}

// The order follows who gets the input: an open popup first, then a modal window, then the active
// window.
QWidget* frontWindow() {
    if (QWidget* popup = QApplication::activePopupWidget()) return popup;
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    if (QWidget* active = QApplication::activeWindow()) return active;
    // With no window active, the last visible one in Qt's list stands in. Menus are passed over
    // here, as they count as windows too.
    QWidget* last = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->isWindow() && !qobject_cast<QMenu*>(top)) last = top;
    return last;
}

// The song of the front document window (or of the only one).
TeskDocument* frontDocument() {
    // Climbing through the parents lets a dialog or sheet of a song window lead to its song. If
    // that finds nothing, any visible window carrying the property serves, the last in the list
    // winning.
    QWidget* window = QApplication::activeWindow();
    while (window && !window->property("teskDocument").isValid()) window = window->parentWidget();
    if (!window) {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && top->property("teskDocument").isValid()) window = top;
    }
    // The property holds a bare pointer without ownership, so callers use it at once and do not
    // keep it from one step to the next.
    return window ? static_cast<TeskDocument*>(window->property("teskDocument").value<void*>()) : nullptr;
}

// What a user reads on the widget.
QString widgetText(QWidget* widget) {
    // The first matching type decides. Sliders and progress bars answer with their number, and a
    // checkable button adds its state, as in "Loop [on]", so that a pattern can test it. Widgets
    // of other kinds fall back to the accessible name, then to the tool tip.
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text();
    if (auto* box = qobject_cast<QComboBox*>(widget)) return box->currentText();
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget)) return spin->text();
    if (auto* bar = qobject_cast<QProgressBar*>(widget)) return QString::number(bar->value());
    if (auto* slider = qobject_cast<QAbstractSlider*>(widget)) return QString::number(slider->value());
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return button->isCheckable() ? button->text() + (button->isChecked() ? " [on]" : " [off]") : button->text();
    if (!widget->accessibleName().isEmpty()) return widget->accessibleName();
    return widget->toolTip();
}

// No value means that the field cannot be read now, and the step waits. An empty string is a real
// answer, such as the file of a song without one. The tests are ordered by what they need: title,
// edited state and file need just the document, the next group its note storage, the rest also its
// playback.
std::optional<QString> documentField(const QString& field) {
    TeskDocument* document = frontDocument();
    if (!document) return std::nullopt;
    const auto& storage = document->noteEntryStorage();
    auto playback = document->playbackController();
    if (field == "title") return QString::fromStdString(document->displayName());
    if (field == "edited") return document->isDocumentEdited() ? "yes" : "no";
    if (field == "file") return document->fileURL() ? QString::fromStdString(document->fileURL()->string()) : "";
    if (!storage) return std::nullopt;
    if (field == "chords") return QString::number(storage->chordEntries().size());
    if (field == "markers") return QString::number(storage->markerEntries().size());
    if (field == "regions") return QString::number(storage->regionEntries().size());
    if (field == "beats") return QString::number(storage->beatEntries().size());
    if (field == "bars") {
        // Bars are counted as the beats marked as downbeats, so beats before the first downbeat
        // add no bar.
        const auto beats = storage->beatEntries();
        return QString::number(std::count_if(beats.begin(), beats.end(), [](const auto& b) { return b->isDownbeat(); }));
    }
    if (field == "key") {
        // Just the first key entry is reported. With no entry, or one without a tonic chord, the
        // answer is empty and does not make the step wait.
        const auto keys = storage->keyEntries();
        return keys.empty() || !keys.front()->tonicChord() ? QString()
                                                            : QString::fromStdString(keys.front()->tonicChord()->description());
    }
    if (field == "undo") {
        const auto& undo = document->undoManager();
        return undo && undo->canUndo() ? "can" : "cannot";
    }
    if (!playback) return std::nullopt;
    // Positions are kept in frames and shown in seconds with three decimals: at a rate of 44100,
    // frame 66150 reads "1.500".
    const double rate = double(playback->sampleRate());
    const auto seconds = [rate](std::int64_t frames) { return QString::number(double(frames) / rate, 'f', 3); };
    if (field == "chordList") {
        // "seconds label" pairs, in song order: what the chord views draw.
        QStringList chords;
        // An entry without a chord is written as "N", so its place in the list is kept.
        for (const auto& chord : storage->chordEntries())
            chords << seconds(chord->location()) + " " +
                          (chord->chord() ? QString::fromStdString(chord->chord()->description()) : QString("N"));
        return chords.join(", ");
    }
    if (field == "regionName") {
        const auto regions = storage->regionEntries();
        return regions.empty() ? QString() : QString::fromStdString(regions.front()->name().value_or(""));
    }
    if (field == "region") {
        // Gives the first region as start and end, not start and length: a start at 1.5 s with a
        // length of 1 s reads "1.500-2.500".
        const auto regions = storage->regionEntries();
        if (regions.empty()) return QString();
        return seconds(regions.front()->location()) + "-" + seconds(regions.front()->location() + regions.front()->length());
    }
    // This is the mode as a bare number. The field after it turns the duration into bars as a
    // power of two, so durations 0, 1 and 2 read 1, 2 and 4, with values outside that range
    // clamped to it.
    if (field == "countIn") return QString::number(playback->countInMode());
    // The count-in's length in bars, 0 without one.
    if (field == "countInBars")
        return QString::number(playback->countInMode() == 0 ? 0 : std::int64_t(1) << std::clamp<std::int64_t>(playback->countInDuration(), 0, 2));
    if (field == "notation") return document->notationDisplay() == 1 ? "shown" : "hidden";
    if (field == "isolating") {
        // Without a settings controller the answer is "no", the same as when the bypass is on.
        auto settings = document->mirethSettingsController();
        return settings && !settings->bypass().get() ? "yes" : "no";
    }
    if (field == "speed") return QString::number(playback->playbackSpeed());
    if (field == "playing") return playback->isPlaying() ? "yes" : "no";
    if (field == "activeRegion") return playback->hasActiveRegion() ? "yes" : "no";
    if (field == "looping") return playback->isLooping() ? "yes" : "no";
    if (field == "frame") return QString::number(playback->currentFrame());
    // The output's drop-outs as the playback last read them (while playing).
    if (field == "dropOuts") return QString::number(playback->dropOutCount());
    // A misspelt field name also ends here, so it shows up as a timeout of the step and not as an
    // immediate error.
    return std::nullopt;
}

// Brings titles to one form for comparison: the mnemonic "&" goes, the ellipsis character becomes
// dots, and trailing dots are dropped. "Save &As…" and "Save As..." both become "Save As".
QString plainTitle(QString text) {
    text.remove('&');
    text.replace(QString::fromUtf8("…"), "...");
    while (text.endsWith('.')) text.chop(1);
    return text.trimmed();
}

// The action at a path of menu titles, searched in the front window's menu
// bar (the application's menus are shared by every window).
QAction* menuAction(const QString& path) {
    // Each part of the path may be a title, an object name or a base title, so "File/terminate"
    // can mix a menu's title with an item's name.
    const QStringList titles = path.split('/');
    QWidget* window = frontWindow();
    // A popup or dialog in front may have no menu bar; the first visible window that has one is
    // used then.
    QMenuBar* bar = window ? window->findChild<QMenuBar*>() : nullptr;
    if (!bar)
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && (bar = top->findChild<QMenuBar*>())) break;
    if (!bar) return nullptr;
    QList<QAction*> actions = bar->actions();
    QAction* found = nullptr;
    for (const QString& title : titles) {
        // Cleared for each level, so a title missing further down yields null and not the menu
        // above it.
        found = nullptr;
        for (QAction* action : actions)
            // An item whose title follows its state (Undo Add Marker, Pause) answers to its first title too.
            if (plainTitle(action->text()) == plainTitle(title) || action->objectName() == title ||
                plainTitle(action->property("baseTitle").toString()) == plainTitle(title))
                found = action;
        if (!found) return nullptr;
        if (QMenu* menu = found->menu()) {
            // Menus fill and validate their items as they open.
            Q_EMIT menu->aboutToShow();
            actions = menu->actions();
        }
    }
    return found;
}

// The screen under the application's visible windows (popovers and sheets
// included); the front window as it draws itself where no screen can be read.
bool picture(QIODevice& to) {
    // Collects the frames of the visible windows in screen coordinates. With none visible the area
    // stays empty and no screen is read.
    QRect area;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible()) area = area.united(top->frameGeometry());
    QPixmap shot;
    if (QScreen* screen = QGuiApplication::primaryScreen(); screen && !area.isEmpty()) {
        // Window 0 stands for the whole screen. The picture is then cut to the windows' area,
        // limited to what lies on the primary screen.
        shot = screen->grabWindow(0);
        if (!shot.isNull()) shot = shot.copy(area.intersected(screen->geometry()));
    }
    if (shot.isNull())
        if (QWidget* front = frontWindow()) shot = front->grab();
    return !shot.isNull() && shot.save(&to, "PNG");
}

// _Exit leaves at once, without running destructors, exit handlers or the documents' termination,
// so no save prompt can hold up a failed run. It need not flush streams either, hence the explicit
// flush before it.
[[noreturn]] void fail(const QString& why) {
    std::fprintf(stderr, "automation: %s\n", qPrintable(why));
    std::fflush(stderr);
    std::_Exit(3);
}

// The pattern may match anywhere in the text: "1" also matches "12", and an exact test needs
// "^1$". An invalid pattern ends the run at once, since waiting cannot mend it.
bool matches(const QString& text, const QString& pattern) {
    const QRegularExpression expression(pattern);
    if (!expression.isValid()) fail("bad pattern " + pattern);
    return expression.match(text).hasMatch();
}

// Holds the script and the place in it. next() is called from the timer and hands the current step
// to run(); `index` moves on only when run() answers true.
struct Runner {
    QStringList steps;
    int index = 0;
    // In milliseconds, counted for each step on its own.
    qint64 timeout = 10000;
    QElapsedTimer stepTimer;
    // The last text a step compared, kept so that a timeout can tell what was there instead of the
    // expected value.
    QString lastSeen;

    // Actions run from the event loop: one that opens a modal window must not
    // hold up the steps that answer it.
    static void later(std::function<void()> action) { QTimer::singleShot(0, qApp, std::move(action)); }

    // One step; false while it waits for the application.
    bool run(const QString& step) {
        // The verb ends at the first colon and the rest stays whole, so later parts may contain
        // colons: "text:title:a:b" gives the verb "text" and the argument "title:a:b". A semicolon
        // cannot occur in a step, because the script is split at it.
        const QString verb = step.section(':', 0, 0);
        const QString argument = step.section(':', 1);
        // Lets a script end with a semicolon or contain blank steps.
        if (step.isEmpty()) return true;
        if (verb == "click" || verb == "check" || verb == "uncheck") {
            QWidget* widget = visibleWidget(argument);
            if (!widget || !widget->isEnabled()) return false;
            // The action runs after this call has returned, and the widget may be deleted in
            // between; the guarded pointer reveals that.
            QPointer<QWidget> target(widget);
            later([target, verb] {
                if (!target) return;
                if (auto* box = qobject_cast<QAbstractButton*>(target.data()); box && verb != "click") {
                    // The button is clicked only when its state differs, so "check" on a checked
                    // box leaves it alone. Using click() and not setChecked() also emits the
                    // clicked signal that handlers may listen to.
                    if (box->isChecked() != (verb == "check")) box->click();
                } else if (auto* button = qobject_cast<QAbstractButton*>(target.data())) {
                    button->click();
                } else {
                    click(target, target->rect().center());
                }
            });
            // True means that the action is queued, not that its effect is visible. A later
            // "expect", "text" or "doc" step waits for the effect.
            return true;
        }
        if (verb == "clickat" || verb == "drag" || verb == "context") {
            // Points of a painted view ("NAME:X,Y[:X,Y]"): the widget under the
            // first one gets the events, in its own coordinates.
            const QStringList parts = argument.split(':');
            QList<QPoint> points;
            for (const QString& part : parts.mid(1)) {
                const QStringList xy = part.split(',');
                if (xy.size() != 2) fail("points are X,Y: " + step);
                points << QPoint(xy[0].toInt(), xy[1].toInt());
            }
            // A drag takes two points and the other verbs one, as in "drag:view:10,20:110,20". A
            // wrong count is an error in the script, so the run stops without waiting.
            if (points.size() != (verb == "drag" ? 2 : 1)) fail("wrong number of points: " + step);
            QWidget* widget = visibleWidget(parts[0]);
            if (!widget) return false;
            // childAt gives the deepest visible child at the point, or null where the view itself
            // is hit.
            QWidget* target = widget->childAt(points[0]) ? widget->childAt(points[0]) : widget;
            // The end point is mapped to the same widget even if it lies outside it, since the
            // widget that got the press also receives the moves and the release.
            for (QPoint& point : points) point = target->mapFrom(widget, point);
            later([target = QPointer<QWidget>(target), points, verb] {
                if (!target) return;
                const QPoint a = points.front();
                if (verb == "clickat") {
                    click(target, a);
                } else if (verb == "context") {
                    // As a right click asks for it.
                    QContextMenuEvent event(QContextMenuEvent::Mouse, a, target->mapToGlobal(a));
                    QApplication::sendEvent(target, &event);
                } else {
                    // A press, moves on the way and a release at the end.
                    const QPoint b = points.back();
                    sendMouse(target, QEvent::MouseButtonPress, a);
                    for (int i = 1; i <= 8 && target; ++i) {
                        // Multiplying before dividing keeps rounding from adding up: from x 0 to
                        // 80 the moves land on 10, 20 and so on up to 80, the last one exactly on
                        // the end point.
                        const QPoint p = a + (b - a) * i / 8;
                        // A move has no button of its own but reports the left one as held, which
                        // is how a view tells a drag from hovering.
                        QMouseEvent move(QEvent::MouseMove, QPointF(p), target->mapToGlobal(QPointF(p)), Qt::NoButton,
                                         Qt::LeftButton, Qt::NoModifier);
                        QApplication::sendEvent(target, &move);
                    }
                    if (target) sendMouse(target, QEvent::MouseButtonRelease, b);
                }
            });
            return true;
        }
        if (verb == "popup") {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return false;
            for (QAction* action : menu->actions()) {
                // An item that is absent or disabled makes the step wait, and the menu is looked
                // at afresh on the next try.
                if (plainTitle(action->text()) != plainTitle(argument) || !action->isEnabled()) continue;
                later([menu = QPointer<QMenu>(menu), action = QPointer<QAction>(action)] {
                    if (!menu || !action) return;
                    // As a user picks it: the pointer onto the item, then a click on it,
                    // so that the menu closes and triggers it the way it does for the
                    // mouse (a menu closed by hand and an action triggered after it is
                    // another path). An item out of sight (a long menu) is chosen with
                    // the keys, the same path.
                    const QRect item = menu->actionGeometry(action);
                    if (menu->rect().contains(item.center())) {
                        // The move makes the item the menu's current one before the click arrives.
                        QMouseEvent move(QEvent::MouseMove, QPointF(item.center()), menu->mapToGlobal(QPointF(item.center())),
                                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
                        QApplication::sendEvent(menu, &move);
                        if (menu) click(menu, item.center());
                    } else {
                        menu->setActiveAction(action);
                        pressKey(menu, Qt::Key_Return, Qt::NoModifier, "\r");
                    }
                });
                return true;
            }
            return false;
        }
        if (verb == "select") {
            // Takes "select:NAME:item text". findText gives -1 for an unknown item, so the step
            // also waits for a box that is filled later.
            auto* box = qobject_cast<QComboBox*>(visibleWidget(argument.section(':', 0, 0)));
            const int item = box ? box->findText(argument.section(':', 1)) : -1;
            // A null box has already set `item` to -1, so the first test also guards the call on
            // the box.
            if (item < 0 || !box->isEnabled()) return false;
            later([box = QPointer<QComboBox>(box), item] {
                if (!box) return;
                box->setCurrentIndex(item);
                // setCurrentIndex reports just the changed index; Qt emits activated for a user's
                // choice alone, so it is emitted by hand for handlers that listen to it.
                Q_EMIT box->activated(item);
            });
            return true;
        }
        if (verb == "set") {
            QWidget* widget = visibleWidget(argument.section(':', 0, 0));
            if (!widget || !widget->isEnabled()) return false;
            const QString value = argument.section(':', 1);
            if (auto* slider = qobject_cast<QAbstractSlider*>(widget)) {
                // As a drag ends: the value moves and the slider is let go.
                later([slider = QPointer<QAbstractSlider>(slider), value] {
                    if (!slider) return;
                    // While the slider is down, setting the position counts as a drag and emits
                    // sliderMoved. Letting go emits sliderReleased and, for a slider without
                    // tracking, commits the value. The position is held within the slider's range.
                    slider->setSliderDown(true);
                    slider->setSliderPosition(value.toInt());
                    slider->setSliderDown(false);
                });
            } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget)) {
                later([spin = QPointer<QAbstractSpinBox>(spin), value] {
                    if (!spin) return;
                    spin->setFocus(Qt::OtherFocusReason);
                    // Selecting everything makes the typed value replace the old one, and the
                    // Return after it commits the entry.
                    spin->selectAll();
                    typeText(spin, value);
                    if (spin) pressKey(spin, Qt::Key_Return, Qt::NoModifier, "\r");
                });
            } else {
                // Waiting cannot turn the widget into another kind, so the run ends here.
                fail("set needs a slider or spin box: " + step);
            }
            return true;
        }
        if (verb == "expect") return visibleWidget(argument) != nullptr;
        // This is also true before a widget has ever appeared, so a script that wants to see it
        // close needs an "expect" first.
        if (verb == "absent") return visibleWidget(argument) == nullptr;
        if (verb == "menu") {
            QAction* action = menuAction(argument);
            // Each try walks the menus again and lets them validate their items, so an item that
            // becomes enabled later is noticed.
            if (!action || !action->isEnabled()) return false;
            later([action = QPointer<QAction>(action)] {
                if (action) action->trigger();
            });
            return true;
        }
        if (verb == "key") {
            QWidget* window = frontWindow();
            if (!window) return false;
            // Keys go to the active window, whose shortcuts hear them. When the
            // window in front went (a message box answered), the one left in
            // front is made active first, as a window manager does.
            if (!QApplication::activePopupWidget() && QApplication::activeWindow() != window->window()) {
                window->activateWindow();
                QApplication::setActiveWindow(window->window());
                // Activation may take effect later, so the step waits for the next tick and tests
                // again before any key is sent.
                return false;
            }
            // The keys go to the window's focus widget, or to the window itself if nothing in it
            // has the focus.
            QPointer<QWidget> target(window->focusWidget() ? window->focusWidget() : window);
            later([target, keys = QKeySequence(argument)] {
                if (target) pressKeys(target, keys);
            });
            return true;
        }
        if (verb == "type") {
            QWidget* widget = visibleWidget(argument.section(':', 0, 0));
            if (!widget || !widget->isEnabled()) return false;
            // Unlike most actions this one is not queued: the text has been typed when the step
            // ends. In line edits and spin boxes it replaces the old content. No Return follows,
            // so a script that needs one adds a "key" step.
            widget->setFocus(Qt::OtherFocusReason);
            if (auto* edit = qobject_cast<QLineEdit*>(widget)) edit->selectAll();
            if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget)) spin->selectAll();
            typeText(widget, argument.section(':', 1));
            return true;
        }
        if (verb == "file") {
            QFileDialog* dialog = nullptr;
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* candidate = qobject_cast<QFileDialog*>(top); candidate && candidate->isVisible()) dialog = candidate;
            if (!dialog) return false;
            // Typed as a user would: the folder, then the name in the name field.
            const QFileInfo chosen(argument);
            // The folder is set before the name, which is then resolved within it. A dialog
            // without Qt's own name field gets the whole path through selectFile.
            dialog->setDirectory(chosen.absolutePath());
            if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit"))
                name->setText(chosen.fileName());
            else
                dialog->selectFile(argument);
            // accept is a protected slot of QFileDialog, so it is invoked by name. It is queued
            // because accepting can run the application's handling of the chosen file.
            later([dialog = QPointer<QFileDialog>(dialog)] {
                if (dialog) QMetaObject::invokeMethod(dialog, "accept");
            });
            return true;
        }
        if (verb == "drop") {
            QWidget* widget = visibleWidget(argument.section(':', 0, 0));
            if (!widget) return false;
            const QString file = argument.section(':', 1);
            QPointer<QWidget> window(widget);
            later([window, file] {
                if (!window) return;
                // The widget under the middle that takes drops, as the window system finds it.
                const QPoint middle = window->rect().center();
                // The search starts at the child under the middle and climbs until a widget
                // accepts drops, going no further than the named widget.
                QWidget* target = window->childAt(middle);
                if (!target) target = window.data();
                while (target && !target->acceptDrops() && target != window) target = target->parentWidget();
                if (!target || !target->acceptDrops()) fail("nothing takes a drop in " + window->objectName());
                const QPoint point = target->mapFrom(window.data(), middle);
                // The data lives on the stack, which is enough because sendEvent returns only
                // after the handler has run. Both events refer to this one object.
                QMimeData mime;
                mime.setUrls({QUrl::fromLocalFile(file)});
                QDragEnterEvent enter(point, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(target, &enter);
                // A drag enter that is not accepted would bring no drop from the window system, so
                // the run ends here and sends none.
                if (!enter.isAccepted()) fail("the drop of " + file + " was refused");
                QDropEvent drop(QPointF(point), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(target, &drop);
            });
            return true;
        }
        if (verb == "text") {
            QWidget* widget = visibleWidget(argument.section(':', 0, 0));
            if (!widget) return false;
            // Stored before the comparison, so a failed match leaves the text for the timeout
            // message.
            lastSeen = widgetText(widget);
            return matches(lastSeen, argument.section(':', 1));
        }
        if (verb == "prop") {
            QWidget* widget = visibleWidget(argument.section(':', 0, 0));
            if (!widget) return false;
            // The form is "prop:NAME:property:pattern". A property that does not exist reads as an
            // empty string and is matched like any other.
            lastSeen = widget->property(argument.section(':', 1, 1).toUtf8().constData()).toString();
            return matches(lastSeen, argument.section(':', 2));
        }
        if (verb == "doc") {
            // The value is read again on each try, so "doc:playing:yes" waits until playback has
            // begun.
            const auto value = documentField(argument.section(':', 0, 0));
            if (!value) return false;
            lastSeen = *value;
            return matches(*value, argument.section(':', 1));
        }
        if (verb == "print") {
            QString value;
            // The prefix "doc." picks a field of the front song; otherwise the argument is a
            // widget's name. Either one makes the step wait until it can be read.
            if (argument.startsWith("doc.")) {
                const auto field = documentField(argument.mid(4));
                if (!field) return false;
                value = *field;
            } else if (QWidget* widget = visibleWidget(argument)) {
                value = widgetText(widget);
            } else {
                return false;
            }
            // Line breaks and runs of spaces become single spaces, so each value takes exactly one
            // line of output.
            std::printf("%s = %s\n", qPrintable(argument), qPrintable(value.simplified()));
            std::fflush(stdout);
            return true;
        }
        if (verb == "tree") {
            QString why;
            const int fd = openInOwnFolder(argument, why);
            if (fd < 0) fail(why);
            QFile out;
            // The file takes over the descriptor and closes it when it goes out of scope. The
            // stream is declared after it and so is destroyed first, which writes out its buffer
            // while the file is still open.
            if (!out.open(fd, QIODevice::WriteOnly | QIODevice::Text, QFileDevice::AutoCloseHandle)) fail("cannot write " + argument);
            QTextStream stream(&out);
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (!top->isVisible()) continue;
                stream << top->metaObject()->className() << " " << top->objectName() << " \"" << top->windowTitle() << "\"\n";
                // findChildren is recursive, so every visible descendant is listed at the same
                // indent, whatever its depth.
                for (QWidget* child : top->findChildren<QWidget*>())
                    if (child->isVisible())
                        stream << "  " << child->metaObject()->className() << " " << child->objectName() << " \""
                               << widgetText(child).simplified() << "\"\n";
            }
            return true;
        }
        if (verb == "appearance") {
            // Any argument other than "dark" selects the light palette.
            QApplication::setPalette(
                Tavrin::palette(argument == "dark" ? Tavrin::Appearance::dark : Tavrin::Appearance::light));
            return true;
        }
        if (verb == "timeout") {
            // In milliseconds; it holds for the steps after this one until another "timeout"
            // changes it.
            timeout = argument.toLongLong();
            return true;
        }
        // Counted from the end of the previous step: "wait:500" is done at the first tick at least
        // 500 ms later.
        if (verb == "wait") return stepTimer.elapsed() >= argument.toLongLong();
        if (verb == "shot") {
            QString why;
            const int fd = openInOwnFolder(argument, why);
            if (fd < 0) fail(why);
            QFile out;
            // The picture is taken only once the file is open. A failure here ends the run and is
            // not tried again.
            if (!out.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle) || !picture(out))
                fail("no picture written for " + step);
            return true;
        }
        if (verb == "quit") {
            // As the user quits: File > Quit, through the documents' termination.
            if (QAction* quit = menuAction("File/terminate"); quit && quit->isEnabled()) {
                quit->trigger();
                return true;
            }
            // Used when no enabled Quit item can be found: the windows get their close events
            // first, then the event loop is told to end.
            QApplication::closeAllWindows();
            QApplication::exit(0);
            return true;
        }
        // fail does not return, so this path needs no value.
        fail("unknown step " + step);
    }

    void next() {
        // After the last step the timer keeps ticking with nothing to do, and the application goes
        // on running.
        if (index >= steps.size()) return;
        const QString step = steps[index].trimmed();
        // At most one step is run per tick, which gives queued actions and repaints a turn of the
        // event loop in between. Spaces and line breaks around a step were trimmed off above.
        const bool done = run(step);
        if (!done) {
            // A "wait" is exempt, as it may rightly last longer than the timeout.
            if (!step.startsWith("wait:") && stepTimer.elapsed() > timeout)
                fail("timed out at " + step + (lastSeen.isNull() ? QString() : " (last seen: " + lastSeen + ")"));
            return;
        }
        std::fprintf(stderr, "automation: done %s\n", qPrintable(step));
        // A null string marks that nothing has been read; an empty text that was read is not null
        // and still appears in the message.
        lastSeen = QString();
        ++index;
        // Gives the next step its full time: with the default of 10000 ms, a slow step takes
        // nothing from those after it.
        stepTimer.restart();
    }
};

}  // namespace

// Does nothing when the variable is unset or empty. The timer fires only while the event loop
// runs, so this may be called before any window exists.
void installAutomation(QApplication& app) {
    const QString script = qEnvironmentVariable("TESK_AUTOMATION");
    if (script.isEmpty()) return;
    auto runner = std::make_shared<Runner>();
    runner->steps = script.split(';');
    runner->stepTimer.start();
    // The application owns the timer, and the connection's lambda shares ownership of the runner,
    // so the script state lives as long as the timer does.
    auto* timer = new QTimer(&app);
    timer->setInterval(50);
    QObject::connect(timer, &QTimer::timeout, timer, [runner] { runner->next(); });
    timer->start();
}
