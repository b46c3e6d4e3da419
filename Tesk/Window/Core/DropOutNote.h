#pragma once

// The header's note on drop-outs: that the sound dropped out while the song played,
// and what helps. Nothing until a playing drops out; then one note for that playing,
// which stays while it goes on and after it stops (later drop-outs of the same
// playing change nothing); the next playing starts without it.
//
// A value; the window's thread.

#include <cstdint>
#include <optional>

namespace TeskWindow {

class DropOutNote {
public:
    // What helps, from the render thread's scheduling.
    enum class Advice {
        // Real-time scheduling was granted (or is not known): the machine was busy.
        closeBusyPrograms,
        // The system refused it: the render thread waits behind ordinary ones.
        allowRealTimeScheduling,
    };

    // A playing began; `dropOuts` is the output's count then.
    void playingBegan(std::uint64_t dropOuts);
    // The count read since, and the render thread's request for real-time scheduling
    // (0 granted, else the error; none while not known). True when the note appeared.
    bool update(std::uint64_t dropOuts, std::optional<int> realtimeResult);
    // The note shown, none while there is none.
    std::optional<Advice> advice() const { return advice_; }

private:
    std::optional<std::uint64_t> baseline_;
    std::optional<Advice> advice_;
};

}  // namespace TeskWindow
