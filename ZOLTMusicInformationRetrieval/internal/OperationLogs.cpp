/*
 * Each logger is a function-local static, built on the first call and reused after that, so even
 * code that runs during static initialisation can log.
 */
#include "ZOLTMusicInformationRetrieval/internal/OperationLogs.h"

namespace ZOLTMIR::logs {

const Platform::Logger& waveform() {
    static const Platform::Logger logger("com.quorvane.MusicInformationRetrieval", "Waveform");
    return logger;
}

const Platform::Logger& analysisOperations() {
    static const Platform::Logger logger("com.quorvane.MusicInformationRetrieval", "AnalysisOperations",
                                         "ZOLT_MIR_DEBUG");
    return logger;
}

}  // namespace ZOLTMIR::logs
