#pragma once

#include <compare>
#include <functional>
#include <utility>
#include <vector>

#include "Platform/Dispatch.h"
#include "Platform/Signal.h"
#include "Platform/UUID.h"

namespace TeskRemoteControl {

// The base of the editors' models: reference types whose fields views read and
// write in place. Each change of a field is sent once, naming the field, after
// it is stored; storing a value equal to the one held sends nothing. edits()
// also hears of the changes of the models a model holds (a sheet follows it to
// tell whether its editor can be saved).
//
// Main thread only; observers run synchronously inside the setter.
template <typename Field>
class ObservableModel {
public:
    ObservableModel() = default;
    ObservableModel(const ObservableModel&) = delete;
    ObservableModel& operator=(const ObservableModel&) = delete;
    virtual ~ObservableModel() = default;

    Platform::Signal<Field> changes() const { return changes_.signal(); }
    Platform::Signal<Platform::Unit> edits() const { return edits_.signal(); }

protected:
    void didChange(Field field) const {
        changes_.send(field);
        edits_.send(Platform::Unit{});
    }
    // Passes the edits of a held model on as this model's own.
    template <typename Model>
    void forwardEdits(const Model& held) {
        forwarded_.push_back(held.edits().observe([this](const Platform::Unit&) { edits_.send(Platform::Unit{}); }));
    }

    // Stores and announces the value when it differs from the one held.
    template <typename T, typename U>
    bool store(T& slot, U&& value, Field field) {
        if (slot == value) return false;
        slot = std::forward<U>(value);
        didChange(field);
        return true;
    }

private:
    Platform::SignalSource<Field> changes_;
    Platform::SignalSource<Platform::Unit> edits_;
    std::vector<Platform::Subscription> forwarded_;
};

// An identifier typed by the kind of thing it names, so that identifiers of
// commands and of groups cannot be mixed up.
template <typename Tag>
struct TaggedID {
    Platform::UUID rawValue;
    friend bool operator==(const TaggedID&, const TaggedID&) = default;
    friend auto operator<=>(const TaggedID&, const TaggedID&) = default;
};

// Makes the identifiers of new commands and groups; any generator that answers
// a fresh identifier on every call serves (tests count up).
using UUIDGenerator = std::function<Platform::UUID()>;

}  // namespace TeskRemoteControl
