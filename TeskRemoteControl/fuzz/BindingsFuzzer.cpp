// Reads arbitrary text as a bindings file and as a command list; whatever reads
// must print, and the printed text must read back to the same value and print
// the same again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "TeskRemoteControl/TextFormat/BindingsFile.h"

namespace {

[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "bindings round trip broken: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace TeskRemoteControl;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto collection = parseCommandDescriptorCollection(text)) {
        const auto printed = printCommandDescriptorCollection(*collection);
        if (!printed) fault(printed.error().localizedDescription.c_str());
        const auto reread = parseCommandDescriptorCollection(*printed);
        if (!reread) fault(reread.error().localizedDescription.c_str());
        if (!(*reread == *collection)) fault("the printed text reads back a different command list");
        const auto reprinted = printCommandDescriptorCollection(*reread);
        if (!reprinted || *reprinted != *printed) fault("printing the command list again gives different text");
    }

    const auto bindings = parseCommandBindings(text);
    if (!bindings) {
        if (bindings.error().localizedDescription.empty()) fault("an error without a description");
        // At most 60 characters of four bytes, two ellipses and the caret line.
        if (bindings.error().recoverySuggestion.size() > 300) fault("an error quotes more than a few dozen characters");
        return 0;
    }
    const auto printed = printCommandBindings(*bindings);
    if (!printed) fault(printed.error().localizedDescription.c_str());
    const auto reread = parseCommandBindings(*printed);
    if (!reread) fault(reread.error().localizedDescription.c_str());
    if (!(*reread == *bindings)) fault("the printed text reads back different bindings");
    const auto reprinted = printCommandBindings(*reread);
    if (!reprinted || *reprinted != *printed) fault("printing again gives different text");
    return 0;
}
