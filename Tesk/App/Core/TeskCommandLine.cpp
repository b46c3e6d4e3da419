/*
 * Sorts the arguments in one pass into files, Qt options and tesk's own options, and builds the
 * help, version and manual texts. The result is an Invocation that either runs the application or
 * carries the text and status to exit with; nothing is printed from here. Help and manual are two
 * layouts of the same constant tables: wrapped fills plain text into columns, roff escapes it for
 * the manual. The tables only describe what parse decides, so a new option has to be added in both
 * places.
 */
#include "TeskCommandLine.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>

namespace TeskCommandLine {

namespace {

namespace fs = std::filesystem;

struct Entry {
    std::string_view term;
    std::string_view text;
};

// The one description of the command line; help and man page are printed from it.
constexpr std::string_view summary = "learn songs by ear from your own recordings";
constexpr std::string_view synopsis = "[OPTION...] [FILE...]";
constexpr std::array description{
    std::string_view{"Opens each FILE in a document window of its own: an audio file (MP3, M4A, AIFF, WAV "
                     "or FLAC) is analysed for its tempo, beats and bars, key, tuning and chords; a song "
                     "document (.teskbundle, or an older .tesk file) opens as it was saved. With no FILE, "
                     "the welcome window opens."},
    std::string_view{"Every FILE is checked first: when one does not exist or cannot be read, tesk says so "
                     "and ends before any window opens."},
};
constexpr std::array options{
    Entry{"-h, --help", "print this help and exit"},
    Entry{"--version", "print the version and exit"},
    Entry{"--", "take every argument after it as a FILE, even one that starts with -"},
};
constexpr std::string_view qtOptionsNote =
    "Qt's own options (-platform, -style, -display, -reverse and the others) are passed on to Qt.";
constexpr std::array environment{
    Entry{"TESK_AUDIO_OUTPUT", "null: play on a silent device at the real rate instead of the sound card"},
    Entry{"TESK_AUTOMATION", "steps separated by ; that drive the windows from outside, for testing "
                             "(click:NAME, expect:NAME, key:SEQUENCE, doc:FIELD:REGEX, quit, ...); a failing "
                             "step ends tesk with status 3"},
    Entry{"TESK_LOG_LEVEL", "trace, debug, info (the default), warn, error, critical or off"},
    Entry{"TESK_TRACE_TIMING", "when set, print the moments the first window showed and the song became "
                               "playable"},
    Entry{"XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME", "where the folders below go"},
};
constexpr std::array files{
    Entry{"$XDG_CONFIG_HOME/tesk/UserDefaults.json", "the settings (~/.config/tesk when unset)"},
    Entry{"$XDG_DATA_HOME/tesk", "autosaved documents, remote-control bindings and your own instruments (~/.local/share/tesk)"},
    Entry{"$XDG_CACHE_HOME/tesk", "the analyses' caches, made again when removed (~/.cache/tesk)"},
};
// These statuses are typed out by hand and have to agree with unreadableFileStatus and usageStatus
// in the header, which parse returns.
constexpr std::array exitStatuses{
    Entry{"0", "tesk was quit, or the help or the version was printed"},
    Entry{"1", "a FILE does not exist or cannot be read"},
    Entry{"2", "an unknown option"},
};

// Qt's options and whether each takes a value (QGuiApplication, QApplication,
// the X11 platform); "-opt=value" and "--opt" forms are Qt's too.
struct QtOption {
    std::string_view name;
    // Whether the option uses up the next argument. A wrong flag shifts the meaning of what
    // follows: if style were false, the fusion of -style fusion would be checked as a file.
    bool takesValue;
};
constexpr std::array qtOptions{
    QtOption{"platform", true},      QtOption{"platformpluginpath", true}, QtOption{"platformtheme", true},
    QtOption{"plugin", true},        QtOption{"qwindowgeometry", true},    QtOption{"qwindowicon", true},
    QtOption{"qwindowtitle", true},  QtOption{"qmljsdebugger", true},      QtOption{"session", true},
    QtOption{"display", true},       QtOption{"geometry", true},           QtOption{"title", true},
    QtOption{"name", true},          QtOption{"style", true},              QtOption{"stylesheet", true},
    QtOption{"visual", true},        QtOption{"ncols", true},              QtOption{"reverse", false},
    QtOption{"widgetcount", false},  QtOption{"nograb", false},            QtOption{"dograb", false},
    QtOption{"sync", false},         QtOption{"cmap", false},
};

// Looks an argument up without its dashes and without anything from the first = on: --style=fusion
// becomes style. The argument must have a leading - and at least two characters, which parse has
// checked by then, so remove_prefix can't run past the end. The pointer refers to the constant
// table; null means the option is not listed there.
const QtOption* qtOption(std::string_view argument) {
    argument.remove_prefix(argument.starts_with("--") ? 2 : 1);
    argument = argument.substr(0, argument.find('='));
    auto found = std::find_if(qtOptions.begin(), qtOptions.end(), [&](const QtOption& o) { return o.name == argument; });
    return found == qtOptions.end() ? nullptr : &*found;
}

// Why the file cannot be opened, or empty. A folder is read as a song package.
std::string unreadableReason(const fs::path& path) {
    std::error_code error;
    fs::file_status status = fs::status(path, error);
    if (error) return std::generic_category().message(error.value());
    // A folder needs search permission as well as read, since the files inside can't be reached
    // without it.
    int mode = fs::is_directory(status) ? R_OK | X_OK : R_OK;
    // errno has to be read at once, before another call can change it.
    if (::access(path.c_str(), mode) != 0) return std::strerror(errno);
    return {};
}

std::string programName(const std::vector<std::string>& arguments) {
    if (arguments.empty() || arguments[0].empty()) return "tesk";
    return fs::path(arguments[0]).filename().string();
}

Invocation exitWith(int status, std::string output, std::string error) {
    Invocation invocation;
    invocation.action = Invocation::Action::exit;
    invocation.exitStatus = status;
    invocation.standardOutput = std::move(output);
    invocation.standardError = std::move(error);
    return invocation;
}

// Words filled into lines of `width`, each line after `indent` spaces.
std::string wrapped(std::string_view text, std::size_t indent, std::size_t width) {
    std::string out, line;
    auto flush = [&] {
        out += std::string(indent, ' ') + line + "\n";
        line.clear();
    };
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view word = text.substr(start, end - start);
        // The 1 is the space before the word. With indent 26 and width 79 a line holds 53
        // characters. A word longer than that is not split but gets a line of its own, because an
        // empty line is never flushed.
        if (!line.empty() && indent + line.size() + 1 + word.size() > width) flush();
        if (!line.empty()) line += ' ';
        line += word;
        start = end + 1;
    }
    if (!line.empty()) flush();
    return out;
}

template <std::size_t N>
std::string helpEntries(std::string_view title, const std::array<Entry, N>& entries) {
    constexpr std::size_t width = 79, textColumn = 26;
    std::string out = std::string(title) + ":\n";
    for (const Entry& entry : entries) {
        std::string term = "  " + std::string(entry.term);
        std::string text = wrapped(entry.text, textColumn, width);
        // The text's first line begins with 26 spaces, and the term is written over them if at
        // least two remain as a gap. With its indent, "-h, --help" is 12 characters and replaces
        // 12 spaces, so the text stays in its column. A term above 22 characters, such as the
        // three XDG names together, gets a line to itself.
        if (term.size() + 2 <= textColumn) {
            text.replace(0, term.size(), term);
        } else {
            text = term + "\n" + text;
        }
        out += text;
    }
    return out;
}

// Text for roff: backslashes doubled, hyphens as minus signs (options are
// copied from man pages), a leading dot or quote kept from being a request.
std::string roff(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') out += "\\e";
        else if (c == '-') out += "\\-";
        else out += c;
    }
    // The inserted escape has no width, so the printed text is unchanged. Just the start of the
    // whole text is guarded, so a text passed in has to be a single line.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

template <std::size_t N>
std::string manEntries(std::string_view title, const std::array<Entry, N>& entries) {
    std::string out = ".SH " + std::string(title) + "\n";
    // TP takes the next line as the tag and what follows as the indented body, which is why the
    // term has to stay on one line.
    for (const Entry& entry : entries) out += ".TP\n.B " + roff(entry.term) + "\n" + roff(entry.text) + "\n";
    return out;
}

}  // namespace

// Options are settled as they are met, unreadable files only after the loop. So --help after a
// missing file still prints the help and exits with 0, and an unknown option after it exits with 2
// without mentioning the file.
Invocation parse(const std::vector<std::string>& arguments) {
    const std::string program = programName(arguments);
    const std::string tryHelp = "Try '" + program + " --help' for more information.\n";
    Invocation invocation;
    // Qt expects the program name in the first place, as in argv.
    invocation.qtArguments.push_back(arguments.empty() ? "tesk" : arguments[0]);
    std::vector<std::string> unreadable;
    bool optionsEnded = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A lone - or an empty argument is too short to be an option and goes to the file check.
        // After -- everything does.
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            fs::path path(argument);
            // Refused files are gathered, not returned at once, so that one run names them all.
            if (std::string reason = unreadableReason(path); !reason.empty())
                unreadable.push_back(program + ": cannot open '" + argument + "': " + reason + "\n");
            invocation.files.push_back(path);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "-h" || argument == "--help") {
            return exitWith(0, helpText(), {});
        } else if (argument == "--version") {
            return exitWith(0, versionText(), {});
        } else if (const QtOption* option = qtOption(argument)) {
            invocation.qtArguments.push_back(argument);
            // With -style=fusion the value is already inside the argument. In the form -style
            // fusion the next argument is taken whatever it looks like, so -title --help sets a
            // title and prints no help.
            if (option->takesValue && argument.find('=') == std::string::npos) {
                if (i + 1 == arguments.size())
                    return exitWith(usageStatus, {}, program + ": option '" + argument + "' needs a value\n" + tryHelp);
                invocation.qtArguments.push_back(arguments[++i]);
            }
        } else {
            return exitWith(usageStatus, {}, program + ": unknown option '" + argument + "'\n" + tryHelp);
        }
    }
    if (!unreadable.empty()) {
        std::string message;
        for (const std::string& line : unreadable) message += line;
        return exitWith(unreadableFileStatus, {}, message);
    }
    return invocation;
}

std::string versionText() {
    return std::string("tesk ") + TESK_BUILD_VERSION + "\n" +
           "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n";
}

std::string helpText() {
    constexpr std::size_t width = 79;
    std::string out = "Usage: tesk " + std::string(synopsis) + "\n";
    std::string first(summary);
    first[0] = char(std::toupper(static_cast<unsigned char>(first[0])));
    out += first + ".\n\n";
    for (std::string_view paragraph : description) out += wrapped(paragraph, 0, width) + "\n";
    // No blank line is added here, unlike after Environment and Files, so that the note on Qt's
    // options reads as part of this section.
    out += helpEntries("Options", options);
    out += wrapped(qtOptionsNote, 0, width) + "\n";
    out += helpEntries("Environment", environment) + "\n";
    out += helpEntries("Files", files) + "\n";
    out += helpEntries("Exit status", exitStatuses);
    return out;
}

std::string manPage() {
    std::string out = ".TH TESK 1 \"\" \"tesk " + roff(TESK_BUILD_VERSION) + "\" \"User Commands\"\n";
    // Name, escaped hyphen and short description on one line is the form that whatis and apropos
    // look for.
    out += ".SH NAME\ntesk \\- " + roff(summary) + "\n";
    out += ".SH SYNOPSIS\n.B tesk\n" + roff(synopsis) + "\n";
    out += ".SH DESCRIPTION\n";
    // PP separates paragraphs, so the first one, right under its heading, goes without.
    for (std::size_t i = 0; i < description.size(); ++i) out += (i ? ".PP\n" : "") + roff(description[i]) + "\n";
    out += manEntries("OPTIONS", options);
    out += ".PP\n" + roff(qtOptionsNote) + "\n";
    out += manEntries("ENVIRONMENT", environment);
    out += manEntries("FILES", files);
    out += manEntries("EXIT STATUS", exitStatuses);
    out += ".SH SEE ALSO\nThe user guide: https://www.quorvane.com/products/tesk/user\\-guide/\n";
    return out;
}

}  // namespace TeskCommandLine
