#pragma once

// Test helper: what an independent reader (Python's plistlib) sees in a keyed
// archive that our archiver wrote.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace TestSupport {

// The root object's class name and its sorted keys, as plistlib reads them, e.g.
// "ZChord addedBase,intervalID,root"; empty when Python could not read the archive.
inline std::string describedByPlistlib(const std::vector<std::uint8_t>& data) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("tesk-archive-" + std::to_string(::getpid()) + "-" + std::to_string(data.size()) + ".plist");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    const std::string script =
        "import plistlib,sys\n"
        "d=plistlib.load(open(sys.argv[1],'rb'))\n"
        "assert d['$archiver']=='NSKeyedArchiver'\n"
        "o=d['$objects']\n"
        "r=o[d['$top']['root'].data]\n"
        "print(o[r['$class'].data]['$classname'], ','.join(sorted(k for k in r if k!='$class')))\n";
    std::string output;
    if (FILE* pipe = ::popen(("/usr/bin/python3 - " + path.string() + " <<'EOF'\n" + script + "EOF\n").c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
        ::pclose(pipe);
    }
    std::filesystem::remove(path);
    if (!output.empty() && output.back() == '\n') output.pop_back();
    return output;
}

}  // namespace TestSupport
