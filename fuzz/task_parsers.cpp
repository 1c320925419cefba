// Fuzzes the task-file parsers with random, mutated and truncated inputs for a bounded time.
// Built with libFuzzer (-DTANDRIL_LIBFUZZER, clang -fsanitize=fuzzer) the entry point below is
// driven by libFuzzer; otherwise our own driver runs: `fuzz_task_parsers [seconds-per-parser]`.
// Every parser must return (or, for npm and mise, throw its own error) without crashing, and
// memory must stay bounded.

#include "services/tasks/JustfileTaskParser.h"
#include "services/tasks/MakefileTaskParser.h"
#include "services/tasks/MiseTaskParser.h"
#include "services/tasks/NpmTaskParser.h"
#include "services/tasks/TaskParserError.h"

#include <sys/resource.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

using namespace tandril;

namespace {

// The order matters: both drivers cast numbers from 0 to 4 to this type, and names in main follows
// it. A new parser needs the modulus, the loop bound and the names extended.
enum class Parser { npm, make, just, mise, miseHeader };

// Results are discarded, as only returning matters. Just the listed error types are caught; any
// other exception escapes and ends the process, which is how it shows up as a finding. The make
// and just parsers are not expected to throw at all.
void runParser(Parser parser, std::string_view input)
{
    switch (parser) {
    case Parser::npm:
        try {
            NpmTaskParser::parse(input);
        } catch (const nlohmann::json::exception&) {
        }
        break;
    case Parser::make: MakefileTaskParser::parse(input); break;
    case Parser::just: JustfileTaskParser::parse(input); break;
    case Parser::mise:
        try {
            MiseTaskParser::parse(input);
        } catch (const TaskParserError&) {
        }
        break;
    case Parser::miseHeader:
        // A file task's header comments, as they reach the TOML parser.
        try {
            // The table header goes in front so that the input is read as the keys of one task.
            MiseTaskParser::visibleTasks("[tasks.script]\n" + std::string(input));
        } catch (const TaskParserError&) {
        }
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Without this, data[0] would be read out of bounds and size - 1 would wrap around.
    if (size == 0) return 0;
    // The first byte picks the parser and the rest is its input: a first byte of 7 gives 7 % 5 =
    // 2, the just parser.
    const auto parser = static_cast<Parser>(data[0] % 5);
    runParser(parser, std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    return 0;
}

#ifndef TANDRIL_LIBFUZZER
namespace {

const std::array<std::string_view, 4> seeds{
    R"({"name": "x", "scripts": {"build": "tsc", "a b": " x ", "-x": "y", "n": 1, "u\u00e9": "z"}})",
    ".PHONY: all\nall: a \\\n b\n\techo\ndefine X\nq:\nendef\n.RECIPEPREFIX = >\nc d &: ; x\n> y\n%.o: x\n",
    "# doc\n[doc(\"a\\tb\\u{1F600}\"), group('x')]\n@build arg='x':\n    echo\nalias b := build\nset shell := [\n'a',\n]\n",
    "[tasks.build]\nrun = ['a', \"b\\n\"]\ndescription = '''\nx\n'''\n[tasks]\nt = { run = 'x', hide = true }\n"
    "tasks.'a.b'.file = \"y\"\n[[tasks]]\nz = 1\n"};

// Characters are drawn byte by byte, so the multi-byte UTF-8 characters at the end mostly turn up
// as broken sequences.
const std::string_view alphabet = "[]{}()\"'`\\#:=;,.@_-+&%$|!\n\r\t abcXYZ019\xc3\xa9\xe2\x80\xa8";

// Applies one to eight random edits, each to the result of the one before. The input is taken by
// value, so the caller's base stays unchanged.
std::string mutate(std::string input, std::mt19937_64& random)
{
    std::uniform_int_distribution<int> kind(0, 5);
    const int steps = 1 + static_cast<int>(random() % 8);
    for (int step = 0; step < steps; ++step) {
        // The position may equal the size, which insert and resize accept as the end; erasing
        // needs a character there and checks for it.
        const std::size_t at = input.empty() ? 0 : random() % (input.size() + 1);
        switch (kind(random)) {
        case 0: input.insert(at, 1, alphabet[random() % alphabet.size()]); break;
        case 1:
            if (!input.empty() && at < input.size()) input.erase(at, 1 + random() % 4);
            break;
        case 2: input.resize(at); break; // truncation
        // Repeats one opening bracket or quote up to 200 times without closing it.
        case 3: input.insert(at, std::string(1 + random() % 200, "[{(\"'"[random() % 5])); break; // nesting
        case 4:
            if (!input.empty()) input.insert(at, input.substr(random() % input.size(), 1 + random() % 64));
            break;
        default: input.insert(at, 1, static_cast<char>(random() % 256)); break; // any byte
        }
    }
    return input;
}

// This is the peak of the whole process, in kilobytes on Linux. It never falls, so the figure
// printed for one parser includes what earlier ones reached.
long maximumResidentKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv)
{
    // The time is for each parser, so the default run takes about 50 seconds. Text that is not a
    // number gives 0, and the loops then try no input.
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    const char* names[] = {"npm", "make", "just", "mise", "mise header"};
    // The fixed seed repeats the same random sequence, but the loops are bounded by time, so the
    // number of inputs still varies between runs.
    std::mt19937_64 random(0x7A5C);
    for (int p = 0; p < 5; ++p) {
        const auto parser = static_cast<Parser>(p);
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        std::size_t runs = 0;
        std::size_t bytes = 0;
        std::string corpus(seeds[static_cast<std::size_t>(p % 4)]);
        while (std::chrono::steady_clock::now() < end) {
            std::string input;
            // Takes turns between a mutated base, a seed cut at a random length and up to 511
            // characters from the alphabet.
            switch (runs % 3) {
            case 0: input = mutate(corpus, random); break;
            // The length is drawn from the size of the current base. Once that has outgrown the
            // seed, larger draws give the whole seed, as substr stops at its end.
            case 1: input = std::string(seeds[static_cast<std::size_t>(p % 4)]).substr(0, random() % (corpus.size() + 1)); break;
            default: {
                input.resize(random() % 512);
                for (char& c : input) c = alphabet[random() % alphabet.size()];
            }
            }
            runParser(parser, input);
            bytes += input.size();
            ++runs;
            // Keep an occasional mutant as the next base, within a size bound.
            if (runs % 64 == 0 && input.size() < 16384) corpus = input;
        }
        std::printf("%-12s %9zu inputs, %10zu bytes, max RSS %ld KiB\n", names[p], runs, bytes,
                    maximumResidentKilobytes());
    }
    // A few pathological inputs of our own, beyond what random mutation reaches quickly.
    runParser(Parser::mise, "x = " + std::string(200000, '[') + std::string(200000, ']'));
    // Brackets that are never closed, followed by an ordinary recipe.
    runParser(Parser::just, std::string(200000, '(') + "\nbuild:\n");
    runParser(Parser::make, std::string(200000, '\\'));
    // The brackets balance, so this is valid JSON and the full depth is reached instead of an
    // early syntax error.
    runParser(Parser::npm, std::string(100000, '[') + std::string(100000, ']'));
    std::printf("pathological inputs done, max RSS %ld KiB\n", maximumResidentKilobytes());
    // Reached only when no input crashed or threw an unexpected error, so the exit status tells
    // success from failure.
    return 0;
}
#endif
