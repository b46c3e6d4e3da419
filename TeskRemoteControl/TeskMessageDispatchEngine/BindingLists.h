#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "Platform/Assert.h"
#include "Platform/UUID.h"
#include "TeskRemoteControl/TeskRemoteCommandBindingDescriptor.h"

namespace TeskRemoteControl {

template <typename Descriptor>
struct IdentifiedBinding {
    Platform::UUID id;
    Descriptor descriptor;
    friend bool operator==(const IdentifiedBinding&, const IdentifiedBinding&) = default;
};

// The editable list of one kind of binding, as the configuration window edits
// it: an ordered collection of binding descriptors keyed by identifiers. Change
// tracking is one-shot: a registered observer is called once, on the next
// change, and must register again to hear of later ones.
//
// Main thread only.
template <typename Descriptor>
class BindingListModel {
public:
    const std::vector<IdentifiedBinding<Descriptor>>& bindings() const { return bindings_; }

    // An edit (from the window): replaces the collection.
    void setBindings(std::vector<IdentifiedBinding<Descriptor>> bindings) {
        bindings_ = std::move(bindings);
        changed();
    }

    // Keeps the bindings of this list's kind from a loaded collection, in order
    // and with their identifiers.
    void resetBindings(const std::vector<IdentifiedBinding<TeskRemoteCommandBindingDescriptor>>& all) {
        std::vector<IdentifiedBinding<Descriptor>> own;
        for (const auto& binding : all)
            if (auto d = std::get_if<Descriptor>(&binding.descriptor.value)) own.push_back({binding.id, *d});
        bindings_ = std::move(own);
        changed();
    }

    void observeNextChange(std::function<void()> observer) { observer_ = std::move(observer); }

private:
    void changed() {
        if (auto observer = std::exchange(observer_, nullptr)) observer();
    }

    std::vector<IdentifiedBinding<Descriptor>> bindings_;
    std::function<void()> observer_;
};

using ListOfMIDICommandBindingsModel = BindingListModel<TeskMIDICommandBindingDescriptor>;
using ListOfKeyboardCommandBindingsModel = BindingListModel<TeskKeyboardCommandBindingDescriptor>;

}  // namespace TeskRemoteControl
