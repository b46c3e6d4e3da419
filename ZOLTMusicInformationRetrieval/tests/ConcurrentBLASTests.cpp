#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// The kernels OpenBLAS can pick on x86-64, with what the processor needs to run each.
struct CoreType {
    const char* name;
    bool runs;
};

std::vector<CoreType> coreTypes() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                        __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
    return {{"Prescott", bool(__builtin_cpu_supports("sse3"))},
            {"Nehalem", bool(__builtin_cpu_supports("sse4.2"))},
            {"Sandybridge", bool(__builtin_cpu_supports("avx"))},
            {"Haswell", __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")},
            {"Zen", __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")},
            {"SkylakeX", avx512},
            {"Cooperlake", avx512 && __builtin_cpu_supports("avx512bf16")}};
#else
    return {};
#endif
}

struct HelperRun {
    int status = -1;
    std::string output;
};

HelperRun concurrentProducts(const std::string& coreType) {
    // The names come from the table above; nothing outside reaches the command.
    const std::string command = "OPENBLAS_CORETYPE=" + coreType + " " + std::string(TESK_TEST_HELPER_DIR) +
                                "/ZOLTMusicInformationRetrievalConcurrentProducts";
    HelperRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) run.output += buffer;
    run.status = ::pclose(pipe);
    return run;
}

std::string productsDigest(const std::string& output) {
    const auto at = output.find("products ");
    return at == std::string::npos ? std::string() : output.substr(at, output.find('\n', at) - at);
}

}  // namespace

TEST(ConcurrentBLAS, EightThreadsGetTheSerialResultsUnderEveryKernelTheProcessorRuns) {
    // OpenBLAS picks its kernel by processor; its AVX-512 paths happened not to show
    // the race that its other kernels show, so each is forced in turn.
    std::map<std::string, std::string> digests;
    for (const CoreType& type : coreTypes()) {
        if (!type.runs) continue;
        const HelperRun run = concurrentProducts(type.name);
        EXPECT_EQ(run.status, 0) << type.name << ": " << run.output;
        EXPECT_NE(run.output.find("wrong 0 of"), std::string::npos) << type.name << ": " << run.output;
        digests[type.name] = productsDigest(run.output);
    }
    if (digests.empty()) GTEST_SKIP() << "not an x86-64 processor";
    // The products do not go through OpenBLAS at all: its kernel leaves their bits alone.
    for (const auto& [name, digest] : digests) {
        EXPECT_FALSE(digest.empty()) << name;
        EXPECT_EQ(digest, digests.begin()->second) << name << " against " << digests.begin()->first;
    }
}
