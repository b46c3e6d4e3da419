/*
 * Shows the terms of use in a modal dialog and records the user's agreement. presentModal makes a
 * shared flag, makeDialog ties it to the dialog's two callbacks, and the flag is read once the
 * dialog has closed. Agree stores the setting and raises the flag; declining leaves the stored
 * setting alone and keeps the flag false.
 */
#include "EULAWindowController.h"

#include <QCheckBox>
#include <QEvent>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "Platform/Bundle.h"
#include "Platform/UserDefaults.h"
#include "Tavrin/Resources.h"
#include "TeskFoundation/TeskUserDefaults.h"

namespace {
const std::string kBundle = "TeskApp";
QString localized(const char* key) { return Tavrin::localizedQString(kBundle, key); }

// The terms page; the text area stays empty when it is missing or unreadable.
QString termsHTML() {
    auto path = Platform::Bundle(kBundle).pathForResource("ZOLTTermsOfUse", "html");
    if (!path) return {};
    QFile file(QString::fromStdString(path->string()));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}
}  // namespace

// onAccept is called without a check, so it must hold a function; onDecline may be empty.
EULADialog::EULADialog(std::function<void()> onAccept, std::function<void()> onDecline, QWidget* parent)
    : QDialog(parent), onDecline_(std::move(onDecline)) {
    setObjectName("termsWindow");
    setWindowTitle(localized("Terms of Use"));
    setFixedSize(560, 480);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    text_ = new QTextBrowser(this);
    text_->setReadOnly(true);
    // Links open in the system's own program. Otherwise the text browser would follow them itself
    // and replace the terms.
    text_->setOpenExternalLinks(true);
    text_->setFrameShape(QFrame::NoFrame);
    text_->document()->setDocumentMargin(16);
    text_->setHtml(termsHTML());
    layout->addWidget(text_, 1);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    auto* footer = new QWidget(this);
    auto* footerLayout = new QVBoxLayout(footer);
    footerLayout->setContentsMargins(20, 20, 20, 20);
    footerLayout->setSpacing(12);
    auto* caption = new QLabel(localized("By clicking the box next to \"I agree\" you acknowledge that you have read this "
                                  "Agreement and agree to be bound by its terms."),
                               footer);
    caption->setWordWrap(true);
    caption->setForegroundRole(QPalette::PlaceholderText);
    QFont small = caption->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    caption->setFont(small);
    footerLayout->addWidget(caption);

    auto* buttons = new QHBoxLayout;
    agreeBox_ = new QCheckBox(localized("I agree to these terms of use"), footer);
    decline_ = new QPushButton(localized("Decline"), footer);
    agree_ = new QPushButton(localized("Agree"), footer);
    // Object names stay the same in each language, unlike the labels, so widgets can be found by
    // them.
    agreeBox_->setObjectName("termsAgreeBox");
    decline_->setObjectName("termsDecline");
    agree_->setObjectName("termsAgree");
    // This has to match the box's unticked start, because toggled fires on a change and not for
    // the first state.
    agree_->setEnabled(false);
    agree_->setDefault(true);
    // Buttons in a QDialog are auto-default, so a focused Decline would otherwise take Return away
    // from Agree.
    decline_->setAutoDefault(false);
    buttons->addWidget(agreeBox_);
    buttons->addStretch(1);
    buttons->addWidget(decline_);
    buttons->addWidget(agree_);
    footerLayout->addLayout(buttons);
    layout->addWidget(footer);

    connect(agreeBox_, &QCheckBox::toggled, agree_, &QPushButton::setEnabled);
    // Goes through the override of reject(), so the button, Escape and the title bar's close
    // button share one path and onDecline_ runs for each.
    connect(decline_, &QPushButton::clicked, this, [this] { reject(); });
    // onAccept runs before the dialog closes, so its work is done by the time exec() returns.
    connect(agree_, &QPushButton::clicked, this, [this, onAccept = std::move(onAccept)] {
        onAccept();
        QDialog::accept();
    });
}

void EULADialog::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        // A document's default style sheet applies to HTML set after it, so the page has to be
        // loaded again for its links to change colour. Setting the sheet alone would leave the
        // shown text as it was.
        text_->document()->setDefaultStyleSheet(QString("a { color: %1; }").arg(palette().color(QPalette::Link).name()));
        text_->setHtml(termsHTML());
    }
    QDialog::changeEvent(event);
}

// The callback comes first, so whoever waits on exec() finds its effects in place.
void EULADialog::reject() {
    if (onDecline_) onDecline_();
    QDialog::reject();
}

bool EULAWindowController::isAccepted(const Platform::UserDefaults& defaults) {
    return boolForKey(defaults, TeskUserDefaultsKeyAcceptedEULA);
}

bool EULAWindowController::isAccepted() { return isAccepted(*Platform::UserDefaults::standardUserDefaults()); }

// Sets the flag to false at once, so a true left from an earlier use cannot pass for agreement.
// Both callbacks hold the flag by shared pointer, and the accepting one holds the defaults too, so
// they stay valid for as long as the dialog lives, even if the caller lets go of them.
std::unique_ptr<EULADialog> EULAWindowController::makeDialog(const std::shared_ptr<Platform::UserDefaults>& defaults,
                                                             std::shared_ptr<bool> accepted) {
    *accepted = false;
    return std::make_unique<EULADialog>(
        [defaults, accepted] {
            (void)setBool(*defaults, true, TeskUserDefaultsKeyAcceptedEULA);
            *accepted = true;
        },
        [accepted] { *accepted = false; });
}

// The answer comes from the flag, not from exec()'s return code. It starts false and Agree alone
// raises it, so closing the dialog any other way returns false.
bool EULAWindowController::presentModal(const std::shared_ptr<Platform::UserDefaults>& defaults) {
    auto accepted = std::make_shared<bool>(false);
    auto dialog = makeDialog(defaults, accepted);
    // Application modality blocks input to the program's other windows while exec() runs its own
    // event loop.
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->exec();
    return *accepted;
}

bool EULAWindowController::presentModal() { return presentModal(Platform::UserDefaults::standardUserDefaults()); }
