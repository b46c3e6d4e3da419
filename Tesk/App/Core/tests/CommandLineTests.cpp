/*
 * Checks how the command line is turned into a decision: either exit with a status and texts, or
 * run with a list of files and the options meant for Qt. Both table tests feed argument lists to
 * the same parse call and compare the returned invocation field by field. The fixture supplies
 * real files, since parsing also looks at whether the named files can be opened. The remaining
 * tests read the version, help and man page texts and check their form, without the fixture.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "SemanticVersion.h"
#include "TeskCommandLine.h"

namespace {

namespace fs = std::filesystem;
using TeskCommandLine::Invocation;

class CommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("tesk-command-line-" + std::to_string(::getpid()));
        // The bundle is a directory while the songs are plain files, so both kinds of document get
        // parsed. The last name starts with a dash to test what "--" does.
        fs::create_directories(folder_ / "Song.teskbundle");
        std::ofstream(folder_ / "song.mp3") << "ID3";
        std::ofstream(folder_ / "-dash.wav") << "RIFF";
    }
    void TearDown() override { fs::remove_all(folder_); }
    std::string in(const std::string& name) const { return (folder_ / name).string(); }

    fs::path folder_;
};

TEST_F(CommandLine, AnswersOrRefusesBeforeAnyWindow) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string outputStart;  // of stdout
        std::string errorPart;    // found in stderr
    };
    // Status 0 goes with help and version, 2 with a wrong option and 1 with a file that cannot be
    // opened. The "-x" case also names a missing file, yet expects 2: the option error decides.
    // The last case shows that every missing file gets its own line in the order given, while the
    // readable one is not mentioned.
    const Case cases[] = {
        {{"tesk", "--help"}, 0, "Usage: tesk [OPTION...] [FILE...]\n", ""},
        {{"tesk", "-h"}, 0, "Usage: tesk", ""},
        {{"/usr/bin/tesk", "--version"}, 0, "tesk ", ""},
        // Help wins over a refusal that would come later.
        {{"tesk", in("missing.mp3"), "--help"}, 0, "Usage: tesk", ""},
        {{"tesk", "--bogus"}, 2, "", "tesk: unknown option '--bogus'\nTry 'tesk --help' for more information.\n"},
        {{"tesk", "-x", in("missing.mp3")}, 2, "", "unknown option '-x'"},
        {{"./tesk", "-platform"}, 2, "", "tesk: option '-platform' needs a value"},
        {{"tesk", in("missing.mp3")}, 1, "", "tesk: cannot open '" + in("missing.mp3") + "': No such file or directory\n"},
        // "-" alone is a file name, not an option (and not standard input).
        {{"tesk", "-"}, 1, "", "tesk: cannot open '-': No such file or directory\n"},
        // A path through a file: refused even for root, who may read anything.
        {{"tesk", in("song.mp3/inner.mp3")}, 1, "", "': Not a directory\n"},
        {{"tesk", in("song.mp3"), in("a.mp3"), in("b.flac")},
         1,
         "",
         "tesk: cannot open '" + in("a.mp3") + "': No such file or directory\ntesk: cannot open '" + in("b.flac") +
             "': No such file or directory\n"},
    };
    for (const Case& c : cases) {
        // The joined arguments serve only as the failure message, to tell which row of the table
        // failed.
        std::string shown;
        for (const auto& a : c.arguments) shown += a + " ";
        Invocation invocation = TeskCommandLine::parse(c.arguments);
        EXPECT_EQ(invocation.action, Invocation::Action::exit) << shown;
        EXPECT_EQ(invocation.exitStatus, c.status) << shown;
        EXPECT_TRUE(invocation.standardOutput.starts_with(c.outputStart)) << shown << invocation.standardOutput;
        // Every string starts with the empty string, so the check above proves nothing when no
        // output is expected; this one demands real emptiness.
        if (c.outputStart.empty()) {
            EXPECT_EQ(invocation.standardOutput, "") << shown;
        }
        // The same holds for errors: searching for an empty part succeeds at position 0, so
        // silence needs its own comparison.
        if (c.errorPart.empty()) {
            EXPECT_EQ(invocation.standardError, "") << shown;
        }
        EXPECT_NE(invocation.standardError.find(c.errorPart), std::string::npos) << shown << invocation.standardError;
    }
}

TEST_F(CommandLine, RunsWithTheFilesAndPassesQtItsOwnOptions) {
    struct Case {
        std::vector<std::string> arguments;
        std::vector<fs::path> files;
        std::vector<std::string> qtArguments;
    };
    // The program name stays first in the Qt arguments, and files never appear there. Options
    // differ in how they take a value: "-platform" consumes the next argument, so "offscreen" is
    // not mistaken for a file, "--style=fusion" carries its own, and "-reverse" has none.
    const Case cases[] = {
        {{"tesk"}, {}, {"tesk"}},
        {{"tesk", in("song.mp3"), in("Song.teskbundle")}, {in("song.mp3"), in("Song.teskbundle")}, {"tesk"}},
        {{"tesk", "-platform", "offscreen", in("song.mp3")}, {in("song.mp3")}, {"tesk", "-platform", "offscreen"}},
        {{"tesk", "--style=fusion", "-reverse", "--display", ":3"},
         {},
         {"tesk", "--style=fusion", "-reverse", "--display", ":3"}},
        // The session manager's restart command names the session.
        {{"tesk", "-session", "1234_5"}, {}, {"tesk", "-session", "1234_5"}},
        // After "--", a name with a leading dash is a file, and so is "--help".
        {{"tesk", "--", in("-dash.wav")}, {in("-dash.wav")}, {"tesk"}},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& a : c.arguments) shown += a + " ";
        Invocation invocation = TeskCommandLine::parse(c.arguments);
        // The error text is printed on failure because a wrong refusal explains itself there.
        EXPECT_EQ(invocation.action, Invocation::Action::run) << shown << invocation.standardError;
        EXPECT_EQ(invocation.files, c.files) << shown;
        EXPECT_EQ(invocation.qtArguments, c.qtArguments) << shown;
    }
}

TEST_F(CommandLine, RefusesWhatItsUserCannotRead) {
    // Permission bits do not stop root from reading, so the refusals below could not occur.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    fs::create_directories(folder_ / "Locked.teskbundle");
    ::chmod(in("song.mp3").c_str(), 0);
    ::chmod(in("Locked.teskbundle").c_str(), S_IRUSR);  // listed but not entered
    // The two cases differ: the song has no permission bits at all, while the bundle can be listed
    // but lacks the execute bit needed to reach its contents. Both must count as denied.
    for (const char* name : {"song.mp3", "Locked.teskbundle"}) {
        Invocation invocation = TeskCommandLine::parse({"tesk", in(name)});
        EXPECT_EQ(invocation.exitStatus, 1) << name;
        EXPECT_NE(invocation.standardError.find("': Permission denied"), std::string::npos) << invocation.standardError;
    }
    ::chmod(in("Locked.teskbundle").c_str(), S_IRWXU);
}

TEST(CommandLineTexts, VersionAndHelpReadAsATerminalShowsThem) {
    std::string version = TeskCommandLine::versionText();
    ASSERT_TRUE(version.starts_with("tesk "));
    // Cuts the version out of the first line. For "tesk 1.2.3\n" the newline is at 10, so 10 - 5 =
    // 5 characters are taken after the five of "tesk ".
    auto semantic = SemanticVersion::fromString(version.substr(5, version.find('\n') - 5));
    ASSERT_TRUE(semantic);
    // Printing the parsed version again must give the same line, so the text is already in the
    // form that SemanticVersion writes.
    EXPECT_EQ("tesk " + semantic->description() + "\n", version.substr(0, version.find('\n') + 1));

    // A limit of 79 keeps each line within an 80-column terminal without touching the last column.
    std::istringstream help(TeskCommandLine::helpText());
    std::string line;
    while (std::getline(help, line)) EXPECT_LE(line.size(), 79u) << line;
    for (const char* part : {"--help", "--version", "TESK_AUDIO_OUTPUT", "TESK_AUTOMATION", ".teskbundle", "FLAC",
                             "Exit status:"})
        EXPECT_NE(TeskCommandLine::helpText().find(part), std::string::npos) << part;
}

TEST(CommandLineTexts, TheManPageSaysWhatTheHelpSays) {
    // Every term of the help appears in the man page, its hyphens as roff's minus.
    std::string man = TeskCommandLine::manPage();
    EXPECT_TRUE(man.starts_with(".TH TESK 1 "));
    // The doubled backslash is C++ escaping; the page itself holds "\-", which roff prints as a
    // minus.
    for (const char* term : {"\\-h, \\-\\-help", "\\-\\-version", "TESK_AUDIO_OUTPUT", "TESK_AUTOMATION",
                             "TESK_LOG_LEVEL", "$XDG_CACHE_HOME/tesk", ".SH EXIT STATUS"})
        EXPECT_NE(man.find(term), std::string::npos) << term;
    // No text line may start a request by accident.
    std::istringstream lines(man);
    std::string line;
    while (std::getline(lines, line)) {
        // roff takes a line that begins with a dot or an apostrophe as a request. Only the dot
        // requests listed below are allowed, so a line with a leading apostrophe always fails.
        if (!line.starts_with(".") && !line.starts_with("'")) continue;
        EXPECT_TRUE(line.starts_with(".TH ") || line.starts_with(".SH ") || line.starts_with(".TP") ||
                    line.starts_with(".B ") || line.starts_with(".PP"))
            << line;
    }
}

}  // namespace
