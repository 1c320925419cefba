/*
 * Sends records through a sink that collects lines, then compares the one expected line in full.
 */
#include "platform/Logger.h"

#include <gtest/gtest.h>

using namespace tandril;

namespace {
std::vector<std::string> captured;
void capture(const std::string& line) { captured.push_back(line); }
} // namespace

TEST(Logger, WritesOneLinePerRecordWithQuotedFields)
{
    captured.clear();
    Logger::setSink(capture);
    Logger logger(LogSubsystem::tandril, "FileObservation");
    logger.error("Could not watch", {{"path", "/tmp/a b"}, {"code", "28"}, {"note", "line\nbreak"}});
    logger.debug("hidden at the default level");
    Logger::setSink(nullptr);
    ASSERT_EQ(captured.size(), 1u);
    // The path is quoted for its space, 28 stays bare, and the line break is escaped so the record
    // remains one line.
    EXPECT_EQ(captured[0],
              "[io.corvell.tandril:FileObservation] error \"Could not watch\" path=\"/tmp/a b\" code=28 "
              "note=\"line\\nbreak\"");
}
