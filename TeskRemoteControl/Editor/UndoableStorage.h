#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "Platform/Dispatch.h"
#include "TeskRemoteControl/Dependencies/Clients.h"
#include "TeskRemoteControl/Editor/ObservableModel.h"

namespace TeskRemoteControl {

// One edit of a list: put an element in, take it out, or put another in its place.
template <typename Element>
struct UndoableOperation {
    struct Insert {
        Element element;
        std::optional<std::size_t> atOffset;  // none: at the end
    };
    struct Delete {
        Element element;
        std::optional<std::size_t> atOffset;  // where it stood, for the inverse
    };
    struct Replace {
        Element element;
        Element with;
    };
    std::variant<Insert, Delete, Replace> value;

    UndoableOperation inverted() const {
        if (auto* insert = std::get_if<Insert>(&value)) return {Delete{insert->element, insert->atOffset}};
        if (auto* remove = std::get_if<Delete>(&value)) return {Insert{remove->element, remove->atOffset}};
        const auto& replace = std::get<Replace>(value);
        return {Replace{replace.with, replace.element}};
    }
};

enum class UndoableStorageField { wrappedValue };

// A list whose edits can be undone: each edit is applied on the main queue once
// the caller's current work is done, announced once, and its inverse is
// registered with the undo manager of the dependencies. Undoing applies the
// inverse at once, so the undo manager records it as the redo step.
//
// Elements have an `id`; no two share one. Held by std::shared_ptr (make()), so
// that pending edits and undo actions reach it weakly.
//
// Main thread only.
template <typename Element>
class UndoableStorage : public ObservableModel<UndoableStorageField>,
                        public std::enable_shared_from_this<UndoableStorage<Element>> {
public:
    using Operation = UndoableOperation<Element>;

    static std::shared_ptr<UndoableStorage> make(std::vector<Element> elements, UndoManagerClient undoManager) {
        return std::shared_ptr<UndoableStorage>(new UndoableStorage(std::move(elements), std::move(undoManager)));
    }

    const std::vector<Element>& wrappedValue() const { return elements_; }
    // Replaces the whole list and announces it, always; nothing is registered.
    void setWrappedValue(std::vector<Element> elements) {
        elements_ = std::move(elements);
        didChange(UndoableStorageField::wrappedValue);
    }

    void append(Element element) { start({typename Operation::Insert{std::move(element), std::nullopt}}); }
    void remove(Element element) {
        const auto position = positionOf(element.id);
        start({typename Operation::Delete{std::move(element), position}});
    }
    void replace(Element element, Element with) { start({typename Operation::Replace{std::move(element), std::move(with)}}); }

    // Applies the operation now and registers its inverse.
    void apply(const Operation& operation) {
        std::visit([this](const auto& op) { applyCase(op); }, operation.value);
        didChange(UndoableStorageField::wrappedValue);
        auto manager = undoManager_.getUndoManager();
        if (!manager) return;
        manager->registerUndo(this->shared_from_this(),
                              [operation](UndoableStorage& storage) { storage.apply(operation.inverted()); });
    }

    std::optional<std::size_t> positionOf(const decltype(Element::id)& id) const {
        for (std::size_t i = 0; i < elements_.size(); ++i)
            if (elements_[i].id == id) return i;
        return std::nullopt;
    }

private:
    UndoableStorage(std::vector<Element> elements, UndoManagerClient undoManager)
        : elements_(std::move(elements)), undoManager_(std::move(undoManager)) {}

    // Edits queued one after the other run in that order.
    void start(Operation operation) {
        std::weak_ptr<UndoableStorage> weak = this->shared_from_this();
        Platform::mainQueue().async([weak, operation = std::move(operation)] {
            if (auto storage = weak.lock()) storage->apply(operation);
        });
    }

    void applyCase(const typename Operation::Insert& op) {
        if (positionOf(op.element.id)) return;
        // A position beyond the end (a broken caller) puts the element at the end.
        const std::size_t at = op.atOffset ? std::min(*op.atOffset, elements_.size()) : elements_.size();
        elements_.insert(elements_.begin() + std::ptrdiff_t(at), op.element);
    }
    void applyCase(const typename Operation::Delete& op) {
        if (auto at = positionOf(op.element.id)) elements_.erase(elements_.begin() + std::ptrdiff_t(*at));
    }
    void applyCase(const typename Operation::Replace& op) {
        if (auto at = positionOf(op.element.id)) elements_[*at] = op.with;
        else elements_.push_back(op.with);
    }

    std::vector<Element> elements_;
    UndoManagerClient undoManager_;
};

}  // namespace TeskRemoteControl
