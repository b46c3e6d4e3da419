#pragma once

// What `tesk` makes of its command line before any window exists: --help and
// --version answer on stdout, an unknown option or a file that cannot be read
// is refused on stderr with an exit status, and everything else starts the
// application with the files to open and Qt's own options for QApplication.
// The help text and the man page are printed from one description, so they
// cannot tell different stories.

#include <filesystem>
#include <string>
#include <vector>

namespace TeskCommandLine {

// Exit statuses besides 0.
inline constexpr int unreadableFileStatus = 1;
inline constexpr int usageStatus = 2;

struct Invocation {
    enum class Action { run, exit };
    Action action = Action::run;
    // For `exit`: what goes to stdout (help, version) or stderr (refusals), and the status.
    std::string standardOutput;
    std::string standardError;
    int exitStatus = 0;
    // For `run`: the files in the order given, and the program name followed by
    // the options Qt reads itself (-platform, -style, ...).
    std::vector<std::filesystem::path> files;
    std::vector<std::string> qtArguments;
};

// `arguments[0]` is the program. Each file is checked on the file system.
Invocation parse(const std::vector<std::string>& arguments);

// "tesk 0.1.0" and a line of licence.
std::string versionText();
// The usage, the files it opens, its options, environment, files and exit statuses.
std::string helpText();
// The same as a man page (section 1) in roff.
std::string manPage();

}  // namespace TeskCommandLine
