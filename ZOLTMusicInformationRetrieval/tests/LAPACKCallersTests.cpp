// Every call into the serial OpenBLAS's LAPACK holds lapackLock() (MatrixBLAS.h):
// the build's library sources, read as text, give the list of the functions that
// name a LAPACK routine, and each must have taken the lock, in a block still open,
// before it names one. A routine is what a source declares in an extern "C" block
// with the Fortran binding's trailing underscore.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The text with comments, strings and characters blanked (their quotes kept), so
// that braces and names are the code's own; lengths and lines stay.
std::string codeOnly(const std::string& text) {
    std::string code = text;
    enum class In { code, line, block, string, character } in = In::code;
    for (std::size_t i = 0; i < code.size(); ++i) {
        // The state is read from the untouched text, so blanks already written to the copy can't
        // change what a later character means.
        const char c = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        switch (in) {
        case In::code:
            if (c == '/' && next == '/') in = In::line, code[i] = ' ';
            else if (c == '/' && next == '*') in = In::block, code[i] = ' ';
            else if (c == '"') in = In::string;
            else if (c == '\'') in = In::character;
            break;
        case In::line:
            if (c == '\n') in = In::code;
            else code[i] = ' ';
            break;
        case In::block:
            if (c == '*' && next == '/') in = In::code, code[i] = code[i + 1] = ' ', ++i;
            else if (c != '\n') code[i] = ' ';
            break;
        case In::string:
        case In::character:
            if (c == '\\') code[i] = ' ', code[i + 1] = ' ', ++i;
            else if (c == (in == In::string ? '"' : '\'')) in = In::code;
            else if (c != '\n') code[i] = ' ';
            break;
        }
    }
    return code;
}

// A brace pair by its offsets into the blanked code. blocksOf appends one at its opening brace, so
// a list runs in order of open and an outer block comes before those inside it.
struct Block {
    std::size_t open = 0, close = 0;
    enum class Kind { scope, cLinkage, function, inner } kind = Kind::inner;
    std::string name;  // of a function
};

// Every brace pair, and what it opens: a namespace, extern "C" or a class is a scope;
// the outermost other block in scopes only is a function's body.
std::vector<Block> blocksOf(const std::string& code) {
    static const std::regex scopeHead(R"((^|\W)(namespace|class|struct|union|enum)(\W|$))");
    // codeOnly blanks the C but keeps its quotes, so the head of extern "C" { arrives as extern "
    // ", which is what this matches.
    static const std::regex cLinkageHead(R"(extern\s*"\s*"\s*$)");
    // Takes the qualified name before a parameter list that may hold one nested level of
    // parentheses; a head that doesn't fit leaves the block's name empty.
    static const std::regex functionName(R"(([A-Za-z_~][\w:~]*)\s*\([^()]*(\([^()]*\)[^()]*)*\)[^()]*$)");
    std::vector<Block> blocks;
    std::vector<std::size_t> open;
    std::size_t headStart = 0;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == ';') headStart = i + 1;
        if (c == '{') {
            // The head is what stands between the last semicolon or brace and this brace: for ";
            // int held() {" it is " int held() ".
            const std::string head = code.substr(headStart, i - headStart);
            Block block;
            block.open = i;
            const bool inScopes = std::all_of(open.begin(), open.end(), [&](std::size_t b) {
                return blocks[b].kind == Block::Kind::scope || blocks[b].kind == Block::Kind::cLinkage;
            });
            std::smatch name;
            // The order of the tests matters: C linkage comes first, then a class or namespace
            // keyword, which counts only in a head without a parenthesis. So template <class T>
            // int f(T x) { is a function in spite of its "class", and blocks within functions stay
            // inner.
            if (std::regex_search(head, cLinkageHead)) block.kind = Block::Kind::cLinkage;
            else if (inScopes && std::regex_search(head, scopeHead) && head.find('(') == std::string::npos)
                block.kind = Block::Kind::scope;
            else if (inScopes) {
                block.kind = Block::Kind::function;
                if (std::regex_search(head, name, functionName)) block.name = name[1];
            }
            // Indices rather than pointers, since blocks grows and may move its elements.
            open.push_back(blocks.size());
            blocks.push_back(block);
            headStart = i + 1;
        } else if (c == '}') {
            if (!open.empty()) {
                blocks[open.back()].close = i;
                open.pop_back();
            }
            headStart = i + 1;
        }
    }
    // Blocks still open at the end reach to the end of the text, so positions after the brace lie
    // inside them.
    for (std::size_t b : open) blocks[b].close = code.size();
    return blocks;
}

struct Source {
    fs::path path;
    std::string code;
    std::vector<Block> blocks;
};

std::size_t lineOf(const std::string& code, std::size_t at) {
    return std::size_t(std::count(code.begin(), code.begin() + std::ptrdiff_t(at), '\n')) + 1;
}

// The library sources the build compiles: below each deliverable's folder, outside
// tests/, bench/, fuzz/, tools/ and Resources/.
std::vector<Source> librarySources(const fs::path& root) {
    static const std::set<std::string> skipped{"tests", "bench", "fuzz", "tools", "Resources", "docs", "scripts", "TestSupport"};
    std::vector<Source> sources;
    for (const auto& top : fs::directory_iterator(root)) {
        const std::string name = top.path().filename().string();
        if (!top.is_directory() || name.starts_with(".") || skipped.count(name) ||
            fs::exists(top.path() / "CMakeCache.txt"))
            continue;
        // Written with the iterator itself, since disable_recursion_pending, which keeps the walk
        // out of a skipped folder, is its member and a range-based for would hand out only the
        // entries.
        for (auto it = fs::recursive_directory_iterator(top.path()); it != fs::recursive_directory_iterator(); ++it) {
            if (it->is_directory() && skipped.count(it->path().filename().string())) {
                it.disable_recursion_pending();
                continue;
            }
            const auto extension = it->path().extension();
            if (!it->is_regular_file() || (extension != ".cpp" && extension != ".c" && extension != ".h")) continue;
            std::ifstream in(it->path(), std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            // The path is relative to root, as are the file names the test looks for; blocks
            // follows once code is in place.
            Source source{fs::relative(it->path(), root), codeOnly(text.str()), {}};
            source.blocks = blocksOf(source.code);
            sources.push_back(std::move(source));
        }
    }
    return sources;
}

// The innermost block around a position (none: the file's own scope).
const Block* blockAround(const std::vector<Block>& blocks, std::size_t at) {
    // Blocks nest, so among those around the position the one that opens last is the innermost.
    // The pointer returned points into the caller's list.
    const Block* found = nullptr;
    for (const auto& block : blocks)
        if (block.open < at && at < block.close && (!found || block.open > found->open)) found = &block;
    return found;
}

// At most one function block holds a position, because blocksOf marks a function only where no
// other function is open; the first hit is therefore the right one, and a lambda's body counts
// towards the function it stands in.
const Block* functionAround(const std::vector<Block>& blocks, std::size_t at) {
    for (const auto& block : blocks)
        if (block.kind == Block::Kind::function && block.open < at && at < block.close) return &block;
    return nullptr;
}

// The routines declared with C linkage and a trailing underscore.
std::set<std::string> lapackRoutines(const std::vector<Source>& sources) {
    static const std::regex declared(R"(([A-Za-z]\w*_)\s*\()");
    std::set<std::string> routines;
    for (const auto& source : sources) {
        for (const auto& block : source.blocks) {
            if (block.kind != Block::Kind::cLinkage) continue;
            const std::string body = source.code.substr(block.open, block.close - block.open);
            for (std::sregex_iterator it(body.begin(), body.end(), declared), end; it != end; ++it)
                routines.insert((*it)[1]);
        }
        // The one-line form, extern "C" void f_(...);
        static const std::regex oneLine(R"(extern\s*"\s*"\s*[^{;]*?([A-Za-z]\w*_)\s*\()");
        // The pattern may not cross a brace or semicolon, so it stays within a single declaration
        // and doesn't reach into an extern "C" { block, which the loop above has read.
        for (std::sregex_iterator it(source.code.begin(), source.code.end(), oneLine), end; it != end; ++it)
            routines.insert((*it)[1]);
    }
    return routines;
}

struct Use {
    std::string caller;  // file: function
    std::string routine;
    std::size_t line = 0;
    bool locked = false;
};

std::vector<Use> lapackUses(const std::vector<Source>& sources, const std::set<std::string>& routines) {
    // Whole identifiers are compared, so a routine's name inside a longer one is no use of it.
    static const std::regex identifier(R"([A-Za-z_]\w*)");
    // Recognises a guard built in parentheses from lapackLock() as its one argument, in a single
    // statement; lock{lapackLock()} would not count.
    static const std::regex lockTaken(R"((lock_guard|scoped_lock|unique_lock)[^;{}]*\(\s*lapackLock\s*\(\s*\)\s*\))");
    std::vector<Use> uses;
    for (const auto& source : sources) {
        const std::string& code = source.code;
        for (std::sregex_iterator it(code.begin(), code.end(), identifier), end; it != end; ++it) {
            const std::string name = (*it)[0];
            if (!routines.count(name)) continue;
            const auto at = std::size_t(it->position());
            const Block* around = blockAround(source.blocks, at);
            if (around && around->kind == Block::Kind::cLinkage) continue;  // its declaration
            const Block* function = functionAround(source.blocks, at);
            Use use{source.path.string() + ": " + (function ? function->name : "(outside a function)"), name,
                    lineOf(code, at), false};
            // A use outside a function has no block to search and stays unlocked, which fails the
            // test.
            if (function) {
                const std::string before = code.substr(function->open, at - function->open);
                for (std::sregex_iterator lock(before.begin(), before.end(), lockTaken), none; lock != none; ++lock) {
                    const std::size_t taken = function->open + std::size_t(lock->position());
                    // The guard lives until the brace that closes the block it was declared in, so
                    // that block must still be open at the use.
                    const Block* holder = blockAround(source.blocks, taken);
                    if (holder && holder->open < at && at < holder->close) use.locked = true;
                }
            }
            uses.push_back(use);
        }
    }
    return uses;
}

}  // namespace

TEST(LAPACKCallers, EveryCallHoldsTheLock) {
    const auto sources = librarySources(TESK_SOURCE_DIR);
    ASSERT_FALSE(sources.empty());
    const auto routines = lapackRoutines(sources);
    const auto uses = lapackUses(sources, routines);

    std::map<std::string, std::set<std::string>> callers;
    std::ostringstream list;
    // EXPECT rather than ASSERT lets the loop go on, so one run names every use without the lock.
    for (const auto& use : uses) {
        callers[use.caller].insert(use.routine);
        list << use.caller << " line " << use.line << ": " << use.routine << (use.locked ? "" : " WITHOUT THE LOCK")
             << "\n";
        EXPECT_TRUE(use.locked) << use.caller << " line " << use.line << " calls " << use.routine
                                << " without holding lapackLock()";
    }
    SCOPED_TRACE(list.str());
    // The list sees the callers there are: the linear algebra and the weights.
    std::set<std::string> files;
    // Guards against an empty pass: if the patterns ceased to match, uses would be empty and the
    // loop above would check nothing. The first colon ends the path, so "Step.cpp: Step::run"
    // gives "Step.cpp".
    for (const auto& [caller, names] : callers) files.insert(caller.substr(0, caller.find(':')));
    EXPECT_TRUE(files.count("ZOLTMusicInformationRetrieval/Vectors/MatrixLinearAlgebra.cpp"));
    EXPECT_TRUE(files.count("ZOLTMusicInformationRetrieval/MachineLearning/WeightInitialization.cpp"));
    EXPECT_TRUE(routines.count("sgesdd_") && routines.count("dgetrf_"));
}

TEST(LAPACKCallers, TheListFindsACallOutsideTheLock) {
    // The reading on a small source of its own, so that a pass above means what it says.
    const std::string text = R"(
extern "C" {
void sgeqrf_(const int* m, int* info);
}
namespace ZOLTMIR {
namespace {
struct Step { int run(); };
int Step::run() { int info = 0, m = 1; sgeqrf_(&m, &info); return info; }  // "{"
int held() {
    int info = 0, m = 1;
    const std::lock_guard lock(lapackLock());
    sgeqrf_(&m, &info);
    return info;
}
int lockedTooEarly() {
    int info = 0, m = 1;
    { const std::lock_guard lock(lapackLock()); }
    auto call = [&] { sgeqrf_(&m, &info); };
    call();
    return info;
}
}  // namespace
}  // namespace ZOLTMIR
)";
    // The brace in the sample's trailing comment would open a block of its own if codeOnly let it
    // through, and shift the pairs after it.
    Source source{"Step.cpp", codeOnly(text), {}};
    source.blocks = blocksOf(source.code);
    const auto routines = lapackRoutines({source});
    EXPECT_EQ(routines, (std::set<std::string>{"sgeqrf_"}));
    const auto uses = lapackUses({source}, routines);
    // Three and not four: the declaration in the extern "C" block is left out, and the rest follow
    // in text order.
    ASSERT_EQ(uses.size(), 3u);
    EXPECT_EQ(uses[0].caller, "Step.cpp: Step::run");
    EXPECT_FALSE(uses[0].locked);
    EXPECT_EQ(uses[1].caller, "Step.cpp: held");
    EXPECT_TRUE(uses[1].locked);
    EXPECT_EQ(uses[2].caller, "Step.cpp: lockedTooEarly");
    EXPECT_FALSE(uses[2].locked) << "the lock's block had closed";
}
