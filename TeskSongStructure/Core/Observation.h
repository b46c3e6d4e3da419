#pragma once

// Observation of the editor's models. A model keeps an ObservationRegistrar and
// reports each read of an observed field (access) and each change (willSet).
// withObservationTracking runs a body, notes every observed field it reads, and
// calls onChange once, when the first of them is about to change; onChange runs
// before the new value is stored, so it should only schedule work that reads the
// models later. Views and the controller re-register after each change.
//
// Main thread only: reads are recorded on the thread that runs the body.

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace TeskSongStructure {

namespace detail {
struct TrackingState;
}

class ObservationRegistrar {
public:
    ObservationRegistrar() = default;
    // A copied model starts with no observers of its own.
    ObservationRegistrar(const ObservationRegistrar&) {}
    ObservationRegistrar& operator=(const ObservationRegistrar&) { return *this; }

    // Records a read of `field` for the tracking under way, if any.
    void access(int field) const;
    // Tells every tracking that read `field` (each once) that it is about to change.
    void willSet(int field);

private:
    friend void withObservationTracking(const std::function<void()>&, std::function<void()>);
    struct Entry {
        int field;
        std::shared_ptr<detail::TrackingState> tracking;  // held until it fires
    };
    mutable std::vector<Entry> entries_;
    mutable std::size_t purgeAt_ = 0;  // the size at which the fired entries go next
};

// A model whose fields are observed: reads record themselves, and a write of an
// equal value tells nobody.
class ObservedFields {
protected:
    template <class T>
    const T& read(int field, const T& value) const {
        registrar_.access(field);
        return value;
    }
    template <class T>
    void write(int field, T& stored, T value) {
        if (stored == value) return;
        registrar_.willSet(field);
        stored = std::move(value);
    }
    ObservationRegistrar registrar_;
};

// Runs `apply`; `onChange` runs once, at the first change of
// an observed field that `apply` read. Nothing is called when it read none.
// A nested tracking's reads are its own.
void withObservationTracking(const std::function<void()>& apply, std::function<void()> onChange);
// Runs `body` without recording its reads for the tracking under way.
void withoutObservationTracking(const std::function<void()>& body);

}  // namespace TeskSongStructure
