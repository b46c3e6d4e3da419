/*
 * Measures how long it takes to find the binding for a control-change message in a list and to
 * build its command, for lists of 8, 64 and 128 bindings. The list is built outside the timed
 * loop.
 */
#include <benchmark/benchmark.h>

#include <vector>

#include "TeskRemoteControl/TeskCommandBinding.h"

using namespace TeskRemoteControl;
using D = TeskRemoteCommandDescriptor;
using MD = MIDIMessageDescriptor;

// One incoming message against a list of control-change bindings, as the
// dispatcher scans them: the cost that every MIDI message pays.
static void BM_MatchAndBuild(benchmark::State& state) {
    std::vector<TeskMIDICommandBinding> bindings;
    for (int n = 0; n < state.range(0); ++n)
        bindings.push_back(TeskMIDICommandBinding::create(
            MD::controlChange({MD::OptionalConstantParameter<MD::ChannelValue>::matches({1}), {std::uint8_t(n % 128)},
                               MD::RequiredVariableParameter<MD::UInt8Value>::variable(MD::Ty::uint8)}),
            {D::SetSpeed{D::Parameter<D::Percentage>::variable(D::Ty::percentageInRange({50, 150}))}}));
    // Status 0xB0 is a control change on channel 1. With 64 bindings the controller is 63, which
    // only the last one has, so each pass scans the whole list.
    const MIDIMessage last(0xB0, std::uint8_t((state.range(0) - 1) % 128), 64);
    for (auto _ : state) {
        for (const auto& binding : bindings)
            if (binding.messageMatcher(last)) {
                // Keeps the compiler from dropping the unused command.
                benchmark::DoNotOptimize(binding.buildCommand(last));
                break;
            }
    }
}
BENCHMARK(BM_MatchAndBuild)->Arg(8)->Arg(64)->Arg(128);
BENCHMARK_MAIN();
