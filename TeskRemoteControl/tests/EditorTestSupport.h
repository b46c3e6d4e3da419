#pragma once

#include <unicode/locid.h>

#include <cstdint>
#include <string>

#include "Platform/UUID.h"
#include "TeskRemoteControl/Editor/ObservableModel.h"

namespace EditorTestSupport {

// Numbers in the sentences and fields follow the user's locale; the tests read English.
inline void useLocale(const char* id) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale(id), status);
}

// Identifiers 1, 2, 3, ... so that tests can name them.
inline Platform::UUID uuidNumber(std::uint8_t n) {
    std::array<std::uint8_t, 16> bytes{};
    bytes[15] = n;
    return Platform::UUID(bytes);
}
inline TeskRemoteControl::UUIDGenerator countingUUIDs() {
    auto next = std::make_shared<std::uint8_t>(0);
    return [next] { return uuidNumber(++*next); };
}

// Counts the changes of one field of a model.
template <typename Model, typename Field>
struct ChangeCounter {
    ChangeCounter(const Model& model, Field field)
        : subscription(model.changes().observe([this, field](const Field& f) {
              if (f == field) ++count;
          })) {}
    int count = 0;
    Platform::Subscription subscription;
};

}  // namespace EditorTestSupport
