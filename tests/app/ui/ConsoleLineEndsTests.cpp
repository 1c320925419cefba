// The two consoles of streamed output, the setup step's and the command run card's, over the
// same output cut into deliveries at every place: what they show never depends on the cuts.

#include "app/workspace/commands/CommandRunCard.h"
#include "app/workspace/worktrees/SetupConsole.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace tandril {
namespace {

// The lines a console's document shows.
std::vector<std::string> shownLines(const QTextDocument& document)
{
    std::vector<std::string> lines;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        lines.push_back(block.text().toStdString());
    }
    return lines;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines) text += (&line == &lines.front() ? "" : "\n") + line;
    return text;
}

struct Cut {
    std::string name;
    std::vector<QString> pieces;
};

// `output` in one piece, in two at every place, and one character at a time.
std::vector<Cut> cutsOf(const QString& output)
{
    std::vector<Cut> cuts{{"in one piece", {output}}};
    for (qsizetype at = 1; at < output.size(); ++at) {
        cuts.push_back({"cut after " + std::to_string(at) + " characters", {output.left(at), output.mid(at)}});
    }
    Cut single{"a character at a time", {}};
    for (const QChar character : output) single.pieces.push_back(QString(character));
    cuts.push_back(single);
    return cuts;
}

TEST(Consoles, ShowStreamedOutputAlikeWhereverItWasCut)
{
    const struct {
        const char* what;
        QString output;
        std::vector<std::string> lines;
    } cases[] = {
        {"a carriage return, then a line feed that completes it", QStringLiteral("three\r\nfour\r\n"),
         {"three", "four", ""}},
        {"every kind of line end, and an empty line", QStringLiteral("one\r\ntwo\rthree\n\r\nfour\r"),
         {"one", "two", "three", "", "four", ""}},
        {"carriage returns on their own", QStringLiteral("50%\r100%\r\rdone"), {"50%", "100%", "", "done"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& cut : cutsOf(c.output)) {
            SCOPED_TRACE(cut.name);
            SetupConsole setup(100000);
            CommandRunCard::Inputs inputs;
            inputs.command = {RunnableCommand::ID::repositoryCommand(Uuid::random()), "Serve", "serve"};
            CommandRunSnapshot run;
            run.id = Uuid::random();
            run.state = CommandRunSnapshot::Running{};
            run.isConsoleOpen = true;
            inputs.run = run;
            CommandRunCard card(inputs);
            QString delivered;
            for (const auto& piece : cut.pieces) {
                setup.append(piece);
                delivered += piece;
                inputs.run->output = delivered.toStdString();
                card.setInputs(inputs);
            }
            EXPECT_EQ(shownLines(*setup.document()), c.lines);
            EXPECT_EQ(shownLines(*card.console()->document()), c.lines);
            // What it holds and copies, too.
            EXPECT_EQ(setup.text().toStdString(), joined(c.lines));
            // Shown anew from the whole output, as when the user comes back to the step.
            setup.setText(delivered);
            EXPECT_EQ(shownLines(*setup.document()), c.lines);
        }
    }
}

} // namespace
} // namespace tandril
