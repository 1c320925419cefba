#include "app/workspace/worktrees/SetupConsole.h"

#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <random>

using namespace tandril;

namespace {

int longestParagraph(const QTextDocument& document)
{
    int longest = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        longest = std::max(longest, block.length() - 1);
    }
    return longest;
}

} // namespace

// Whatever mix of long and short lines streams in, and however often the oldest text goes, the
// console holds exactly the stream's last characters, and no paragraph is longer than the bound.
TEST(SetupConsole, HoldsTheStreamsTailInBoundedParagraphs)
{
    struct Case {
        const char* name;
        double lineFeedChance; // per character
        int longestPiece;
    };
    const Case cases[] = {
        {"no line feeds", 0.0, 3000},
        {"rare line feeds", 0.0005, 3000},
        {"short lines", 0.05, 400},
        {"empty lines", 0.6, 50},
    };
    constexpr qsizetype limit = 5000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 random(7);
        std::uniform_int_distribution<int> length(1, c.longestPiece);
        std::bernoulli_distribution lineFeed(c.lineFeedChance);
        SetupConsole console(limit);
        QString stream;
        for (int piece = 0; piece < 60; ++piece) {
            QString text;
            for (int i = length(random); i > 0; --i) {
                text += lineFeed(random) ? QChar('\n') : QChar(static_cast<char16_t>('a' + (stream.size() + text.size()) % 26));
            }
            stream += text;
            // Now and then the console starts over from a text, as when another step is shown.
            if (piece % 17 == 16) {
                console.setText(stream);
            } else {
                console.append(text);
            }
            ASSERT_EQ(console.text(), stream.right(limit)) << "piece " << piece;
            ASSERT_LE(longestParagraph(*console.document()), SetupConsole::longestLaidOutRun) << "piece " << piece;
        }
    }
}
