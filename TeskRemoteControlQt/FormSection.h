#pragma once

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "Tavrin/Observation.h"
#include "TeskRemoteControl/Editor/ParameterEditors.h"

namespace TeskRemoteControlQt {

// A text of the library's string table (the English text is the key).
QString localized(std::string_view key);

// A grouped form: sections one under another, each an optional header over a
// rounded box of labelled rows.
class FormSection : public QWidget {
public:
    explicit FormSection(const QString& header = {}, QWidget* parent = nullptr);
    QFormLayout* form() const { return form_; }
    void addRow(const QString& label, QWidget* field) { form_->addRow(label, field); }
    void addRow(QWidget* field) { form_->addRow(field); }

private:
    QFormLayout* form_;
};

// The base of the editor views: owns the observations of its models, which end
// with the view.
class EditorView : public QWidget {
public:
    explicit EditorView(QWidget* parent = nullptr);
    FormSection* addSection(const QString& header = {});
    void keep(Tavrin::Observation observation) { observations_.push_back(std::move(observation)); }
    // Gives the labels of all sections the width of the widest, so that the
    // fields of the sections line up.
    void alignLabels();

private:
    std::vector<FormSection*> sections_;
    std::vector<Tavrin::Observation> observations_;
};

// A text field over one whole number: shows it in the field's format with
// digits of equal width, and on Return or leaving the field reads what was
// typed and pulls it into the field's range (worked out anew each time, since
// a bound's range follows the other bound). A value the model takes from
// elsewhere once the field is up is pulled into the range as well; the value
// the field opens with is shown as it is.
class InlineValueEditor : public QLineEdit {
public:
    InlineValueEditor(std::function<TeskRemoteControl::InlineValueField()> field, std::function<std::int64_t()> value,
                      std::function<void(std::int64_t)> setValue, QWidget* parent = nullptr);
    // Shows the current value, first pulling a changed one into the range.
    void refresh();
    void submit();

protected:
    // Return takes the typed value and shows it as kept (clamped); it does not
    // also press the sheet's default button.
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<TeskRemoteControl::InlineValueField()> field_;
    std::function<std::int64_t()> value_;
    std::function<void(std::int64_t)> setValue_;
    std::int64_t shown_;
};

// A picker over every value of an option, in declaration order, kept in step
// with the model both ways.
template <typename E>
QComboBox* makeChoicePicker(const std::shared_ptr<TeskRemoteControl::EditChoiceModel<E>>& model, EditorView* owner) {
    using Options = TeskRemoteControl::ChoiceOptions<E>;
    auto* picker = new QComboBox(owner);
    int current = 0;
    for (std::size_t i = 0; i < Options::options.size(); ++i) {
        picker->addItem(localized(Options::options[i].second), int(i));
        if (Options::options[i].first == model->choice()) current = int(i);
    }
    picker->setCurrentIndex(current);
    QObject::connect(picker, &QComboBox::currentIndexChanged, picker, [model](int index) {
        if (index >= 0 && std::size_t(index) < Options::options.size()) model->setChoice(Options::options[std::size_t(index)].first);
    });
    owner->keep(Tavrin::observe(picker, model->changes(), [picker, model](const TeskRemoteControl::EditChoiceField&) {
        for (std::size_t i = 0; i < Options::options.size(); ++i)
            if (Options::options[i].first == model->choice()) picker->setCurrentIndex(int(i));
    }));
    return picker;
}

// The picker's label.
template <typename E>
QString choiceLabel() {
    return localized(TeskRemoteControl::ChoiceOptions<E>::label);
}

}  // namespace TeskRemoteControlQt
