#pragma once

// A fixed number of reusable work vectors, handed out one user per vector, so that
// per-frame DFT scratch is allocated once.
//
// Threads: none. One pool serves one thread at a time; taking more vectors at once
// than the pool holds stops the process ("No more workspace available!").

#include <cstddef>
#include <utility>
#include <vector>

#include "Platform/Assert.h"
#include "ZOLTMusicInformationRetrieval/Vectors/ComplexVector.h"
#include "ZOLTMusicInformationRetrieval/Vectors/Vector.h"

namespace ZOLTMIR {

// How a pool makes one element of `count` zeros.
template <class Element>
struct WorkspaceElement;
template <class T>
struct WorkspaceElement<Vector<T>> {
    static Vector<T> make(std::ptrdiff_t count) { return Vector<T>::zeros(count); }
};
template <class T>
struct WorkspaceElement<ComplexVector<T>> {
    static ComplexVector<T> make(std::ptrdiff_t count) { return ComplexVector<T>(count, T(0)); }
};

template <class Element>
class WorkspacePool {
public:
    WorkspacePool(std::ptrdiff_t count, std::ptrdiff_t elementSize) {
        PLATFORM_ASSERT(count >= 0);
        for (std::ptrdiff_t i = 0; i < count; ++i) {
            _elements.push_back(Slot{false, WorkspaceElement<Element>::make(elementSize)});
        }
    }
    WorkspacePool(const WorkspacePool&) = delete;
    WorkspacePool& operator=(const WorkspacePool&) = delete;

    std::ptrdiff_t count() const { return static_cast<std::ptrdiff_t>(_elements.size()); }

    // The index of the first element not in use, now in use.
    std::ptrdiff_t acquire() {
        for (std::size_t i = 0; i < _elements.size(); ++i) {
            if (!_elements[i].isInUse) {
                _elements[i].isInUse = true;
                return static_cast<std::ptrdiff_t>(i);
            }
        }
        PLATFORM_FATAL("No more workspace available!");
    }
    void release(std::ptrdiff_t index) { _elements.at(static_cast<std::size_t>(index)).isInUse = false; }
    Element& value(std::ptrdiff_t index) { return _elements.at(static_cast<std::size_t>(index)).value; }

    // Acquires an element, hands it to `perform` and releases it; the element keeps
    // what `perform` left in it.
    template <class F>
    decltype(auto) withAvailableResource(F&& perform) {
        const std::ptrdiff_t index = acquire();
        struct Release {
            WorkspacePool* pool;
            std::ptrdiff_t index;
            ~Release() { pool->release(index); }
        } release{this, index};
        return std::forward<F>(perform)(value(index));
    }

private:
    struct Slot {
        bool isInUse;
        Element value;
    };
    std::vector<Slot> _elements;
};

}  // namespace ZOLTMIR
