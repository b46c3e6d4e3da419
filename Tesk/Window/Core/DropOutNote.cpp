#include "Tesk/Window/Core/DropOutNote.h"

namespace TeskWindow {

void DropOutNote::playingBegan(std::uint64_t dropOuts) {
    baseline_ = dropOuts;
    advice_.reset();
}

bool DropOutNote::update(std::uint64_t dropOuts, std::optional<int> realtimeResult) {
    // Drop-outs before a playing (a count read late) are not this playing's.
    if (!baseline_ || advice_ || dropOuts <= *baseline_) return false;
    advice_ = realtimeResult && *realtimeResult != 0 ? Advice::allowRealTimeScheduling : Advice::closeBusyPrograms;
    return true;
}

}  // namespace TeskWindow
