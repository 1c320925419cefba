/*
 * Splits an Exec value into words first and expands the field codes within each word afterwards,
 * so a file name with blanks or quotes stays inside one argument. The argument builder takes the
 * words in order and calls the URL encoder for the URL codes. No state is kept between calls.
 */
#include "app/platform/DesktopExec.h"

#include <cstdio>

namespace tandril {

std::vector<std::string> desktopExecWords(std::string_view exec)
{
    std::vector<std::string> words;
    std::string word;
    // Kept apart from word.empty() so that a quoted empty word still counts: a "" b gives three
    // words, the middle one empty.
    bool inWord = false;
    bool quoted = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        char c = exec[i];
        if (quoted) {
            if (c == '"') {
                // Closing a quote does not end the word: a"b c"d becomes the single word ab cd.
                quoted = false;
            } else if (c == '\\' && i + 1 < exec.size() && std::string_view("\"`$\\").find(exec[i + 1]) != std::string_view::npos) {
                // The increment consumes the escaped character, so \" cannot close the quote.
                // Before any other character the backslash is kept as text.
                word.push_back(exec[++i]);
            } else {
                word.push_back(c);
            }
        } else if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord) words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else if (c == '"') {
            quoted = true;
            inWord = true;
        } else {
            word.push_back(c);
            inWord = true;
        }
    }
    if (inWord) words.push_back(std::move(word));
    return words;
}

std::string fileURL(std::string_view path)
{
    std::string url = "file://";
    // Unsigned, because a negative char would be widened to a long hex number and cut off by the
    // buffer; the UTF-8 bytes C3 A9 become %C3%A9.
    for (unsigned char c : path) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     std::string_view("-._~/").find(static_cast<char>(c)) != std::string_view::npos;
        if (plain) {
            url.push_back(static_cast<char>(c));
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            url += escaped;
        }
    }
    return url;
}

std::vector<std::string> desktopExecArguments(const DesktopApplication& application,
                                              const std::vector<std::string>& files)
{
    std::vector<std::string> arguments;
    for (const auto& word : desktopExecWords(application.exec)) {
        // A list code standing alone becomes one argument per file.
        if (word == "%F" || word == "%U") {
            for (const auto& file : files) arguments.push_back(word == "%F" ? file : fileURL(file));
            continue;
        }
        if (word == "%i") {
            if (!application.icon.empty()) {
                arguments.push_back("--icon");
                arguments.push_back(application.icon);
            }
            continue;
        }
        std::string expanded;
        for (std::size_t i = 0; i < word.size(); ++i) {
            if (word[i] != '%' || i + 1 >= word.size()) {
                expanded.push_back(word[i]);
                continue;
            }
            // Consuming the code here keeps %%f from being read twice: it gives the text %f, not a
            // file.
            char code = word[++i];
            switch (code) {
            case '%': expanded.push_back('%'); break;
            case 'f':
            case 'F':
                // Inside a longer word a list code takes the first file alone: --open=%F with a
                // and b gives --open=a.
                if (!files.empty()) expanded += files.front();
                break;
            case 'u':
            case 'U':
                if (!files.empty()) expanded += fileURL(files.front());
                break;
            case 'c': expanded += application.name; break;
            case 'k': expanded += application.path; break;
            default: break; // deprecated or unknown codes expand to nothing
            }
        }
        // A word made only of codes that gave nothing (no file, a deprecated code) disappears.
        if (expanded.empty()) continue;
        arguments.push_back(std::move(expanded));
    }
    return arguments;
}

} // namespace tandril
