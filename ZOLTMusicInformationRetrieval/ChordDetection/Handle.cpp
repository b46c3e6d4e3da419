/*
 * Stores a handle's name in a keyed archive and rebuilds the handle from it; both directions must
 * use the same key.
 */
#include "ZOLTMusicInformationRetrieval/ChordDetection/Handle.h"

#include "Platform/KeyedArchiver.h"

namespace ZOLTMIR {

const Platform::ArchiveClass& Handle::archiveClass() {
    // The static makes registration happen once, at the first call.
    static const auto& archiveClass = Platform::ArchiveClass::registerClass<Handle>("Handle");
    return archiveClass;
}

void Handle::encodeWithCoder(Platform::KeyedArchiver& coder) const {
    coder.encodeString(name_, "name");
}

std::shared_ptr<Handle> Handle::initWithCoder(Platform::KeyedUnarchiver& coder) {
    auto name = coder.decodeStringForKey("name");
    if (!name) return nullptr;
    return make(std::move(*name));
}

}  // namespace ZOLTMIR
