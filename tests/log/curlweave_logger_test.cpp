/*
 * Builds loggers on throwaway directories, sends them lines and checks the bytes that reach disk,
 * since the text layout and the length limits are the contract here. A logger writes the same text
 * to two targets, one inside a developer directory and one fallback path, and several tests spoil
 * one target to show that the other still receives the line. Some tests read a file while its
 * logger is still alive, so a line has to be visible to other readers by the time the log call
 * returns. The last test goes through the process-wide instance instead, with a capture object
 * alive around the call.
 */
#include "log/curlweave_logger.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "support/log_capture.h"

namespace curlweave {
namespace {

using test::makeTempDir;
using test::readFile;

// "[YYYY-MM-DD HH:MM:SS.mmm] " at the start of a line; '#' in the mask stands for a digit.
bool startsWithTimestamp(const std::string& line) {
    const std::string mask = "[####-##-## ##:##:##.###] ";
    // Guards the indexing below: the mask is 26 characters, and a shorter line would be read past
    // its end.
    if (line.size() < mask.size()) return false;
    for (size_t i = 0; i < mask.size(); ++i) {
        const bool ok = mask[i] == '#' ? (line[i] >= '0' && line[i] <= '9') : line[i] == mask[i];
        if (!ok) return false;
    }
    return true;
}

// The thread text between "[T:" and the "] " that precedes the given source tag.
std::string threadTextBefore(const std::string& text, const std::string& sourceTag) {
    // Searching for the closing "] " together with the tag puts the match right where the thread
    // text ends. In "[T:1234] [worker:3]" the result is "1234".
    const size_t tag = text.find("] " + sourceTag);
    if (tag == std::string::npos) return {};
    // Searches backwards from the tag, so the thread field of the same line is found and not one
    // from an earlier line.
    const size_t open = text.rfind("[T:", tag);
    if (open == std::string::npos) return {};
    return text.substr(open + 3, tag - (open + 3));
}

// Members initialise in declaration order and the later paths are built from dir and devDir, so
// those two must stay above them. Nothing here creates devDir.
struct LoggerFiles {
    std::string dir = makeTempDir("curlweave-logger");
    std::string devDir = dir + "/dev";
    std::string fallback = dir + "/fallback.log";
    std::string primary = devDir + "/Curlweave.log";
};

TEST(Logger, FirstLineFollowsTheBannerInBothFiles) {
    LoggerFiles f;
    {
        // The inner scope destroys the logger before the files are read.
        CurlweaveLogger logger(f.devDir, f.fallback);
        logger.log(LogLevel::WARN, "someFunction", 42, "value=%d name=%s", 7, "x");
    }
    for (const std::string& path : {f.primary, f.fallback}) {
        const std::string text = readFile(path);
        // With a start position of 0, rfind can only match at the very beginning, which makes it a
        // prefix test.
        ASSERT_EQ(text.rfind("\n=== Curlweave Logger Initialized ===\n", 0), 0u) << path;
        const std::string line = text.substr(std::string("\n=== Curlweave Logger Initialized ===\n").size());
        ASSERT_TRUE(startsWithTimestamp(line)) << line;
        const std::string rest = line.substr(std::string("[0000-00-00 00:00:00.000] ").size());
        ASSERT_EQ(rest.rfind("[WARN ] [T:", 0), 0u) << line;
        // "[WARN ] [T:" is 11 characters, so the search starts at the thread text. Starting at 0
        // would stop at the bracket that closes the level.
        const size_t threadEnd = rest.find("] ", 11);
        ASSERT_NE(threadEnd, std::string::npos);
        EXPECT_GE(threadEnd - 11, 1u);
        EXPECT_LE(threadEnd - 11, 6u);
        // Compares everything left in the file, so extra text after the first line fails too.
        EXPECT_EQ(rest.substr(threadEnd), "] [someFunction:42] value=7 name=x\n");
    }
}

TEST(Logger, LevelNamesAreFiveCharacters) {
    EXPECT_STREQ(CurlweaveLogger::levelName(LogLevel::DEBUG), "DEBUG");
    EXPECT_STREQ(CurlweaveLogger::levelName(LogLevel::INFO), "INFO ");
    EXPECT_STREQ(CurlweaveLogger::levelName(LogLevel::WARN), "WARN ");
    EXPECT_STREQ(CurlweaveLogger::levelName(LogLevel::ERROR), "ERROR");
    // A value without a name of its own gets the padded INFO text, not null.
    EXPECT_STREQ(CurlweaveLogger::levelName(static_cast<LogLevel>(7)), "INFO ");
}

TEST(Logger, LongMessagesAreCutAt2047AndLinesAt2559) {
    LoggerFiles f;
    {
        CurlweaveLogger logger(f.devDir, f.fallback);
        const std::string longMessage(3000, 'm');
        logger.log(LogLevel::INFO, "f", 1, "%s", longMessage.c_str());
        // A long function name pushes the whole line past the 2560-byte buffer.
        const std::string longName(1000, 'n');
        // The source tag takes 1005 characters and the message up to 2047, together 3052 before
        // the timestamp is even counted.
        logger.log(LogLevel::INFO, longName.c_str(), 2, "%s", longMessage.c_str());
    }
    const std::string text = readFile(f.fallback);
    const size_t first = text.find("[f:1] ");
    ASSERT_NE(first, std::string::npos);
    const size_t firstEnd = text.find('\n', first);
    // "[f:1] " is 6 characters, so the body starts at first + 6.
    EXPECT_EQ(firstEnd - (first + 6), 2047u);  // message body, then the newline

    const size_t secondStart = text.find('[', firstEnd);
    const std::string second = text.substr(secondStart);
    // 2559 is the 2560-byte buffer less its terminating null. The substring runs to the end of the
    // file, so this must remain the last line logged.
    EXPECT_EQ(second.size(), 2559u);  // cut line: no newline survives
    EXPECT_NE(second.back(), '\n');
}

TEST(Logger, MissingDeveloperDirectoryLeavesOnlyTheFallback) {
    LoggerFiles f;
    // A regular file where the directory should be: the directory cannot be created.
    { std::FILE* blocker = std::fopen((f.dir + "/blocked").c_str(), "w"); std::fclose(blocker); }
    CurlweaveLogger logger(f.dir + "/blocked/dev", f.fallback);
    logger.log(LogLevel::INFO, "f", 1, "hello");
    EXPECT_NE(readFile(f.fallback).find("hello"), std::string::npos);
}

TEST(Logger, RefusesAPlantedSymbolicLink) {
    LoggerFiles f;
    const std::string victim = f.dir + "/victim.txt";
    { std::FILE* v = std::fopen(victim.c_str(), "w"); std::fputs("original\n", v); std::fclose(v); }
    // The link has to exist before the logger is built, because the logger opens its files by path
    // and would otherwise create a plain file there.
    ASSERT_EQ(::symlink(victim.c_str(), f.fallback.c_str()), 0);
    {
        CurlweaveLogger logger(f.devDir, f.fallback);
        logger.log(LogLevel::INFO, "f", 1, "must not reach the victim");
    }
    // Even the start-up banner would change this content, so equality shows that nothing was
    // written through the link.
    EXPECT_EQ(readFile(victim), "original\n");
    EXPECT_NE(readFile(f.primary).find("must not reach the victim"), std::string::npos);
}

TEST(Logger, RefusesSomethingOtherThanARegularFile) {
    LoggerFiles f;
    ASSERT_EQ(::mkdir(f.fallback.c_str(), 0700), 0);  // a directory under the log's name
    EXPECT_EQ(openLogFileForAppend(f.fallback), nullptr);
    const std::string fifo = f.dir + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // O_WRONLY on a FIFO without a reader fails or is refused by the type check; never opened.
    EXPECT_EQ(openLogFileForAppend(fifo), nullptr);
}

TEST(Logger, CreatesFilesOwnerOnlyAndAppends) {
    LoggerFiles f;
    // The second round opens files that already exist. Truncating them on open would lose "round
    // 0".
    for (int round = 0; round < 2; ++round) {
        CurlweaveLogger logger(f.devDir, f.fallback);
        logger.log(LogLevel::INFO, "f", round, "round %d", round);
    }
    struct stat st {};
    ASSERT_EQ(::stat(f.fallback.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string text = readFile(f.fallback);
    EXPECT_NE(text.find("round 0"), std::string::npos);
    EXPECT_NE(text.find("round 1"), std::string::npos);
}

TEST(Logger, ThreadTextIsAtMostSixCharacters) {
    LoggerFiles f;
    CurlweaveLogger logger(f.devDir, f.fallback);
    // The join makes sure the worker's line is complete before the file is read.
    std::thread([&] { logger.log(LogLevel::DEBUG, "worker", 3, "from a thread"); }).join();
    const std::string text = readFile(f.fallback);
    const std::string thread = threadTextBefore(text, "[worker:3]");
    EXPECT_LE(thread.size(), 6u);
    EXPECT_GE(thread.size(), 1u);
}

TEST(Logger, CommandNames) {
    EXPECT_STREQ(CurlweaveLogger::cmdSelectorName(0), "PF_Cmd_ABOUT");
    EXPECT_STREQ(CurlweaveLogger::cmdSelectorName(13), "PF_Cmd_USER_CHANGED_PARAM");
    EXPECT_STREQ(CurlweaveLogger::cmdSelectorName(23), "PF_Cmd_SMART_PRE_RENDER");
    EXPECT_STREQ(CurlweaveLogger::cmdSelectorName(24), "PF_Cmd_SMART_RENDER");
    EXPECT_STREQ(CurlweaveLogger::cmdSelectorName(99), "PF_Cmd_OTHER");
    // Negative numbers need the same fallback as numbers that are too large.
    EXPECT_STREQ(CurlweaveLogger::cmdSelectorName(-1), "PF_Cmd_OTHER");
}

TEST(Logger, SingletonWritesIntoTheTestDirectory) {
    // Must be alive before the macro runs, since the line is looked up through it afterwards.
    test::LogCapture capture;
    CURLWEAVE_LOG(INFO, "singleton line %d", 5);
    EXPECT_TRUE(capture.contains("singleton line 5"));
    EXPECT_NE(CurlweaveLogger::instance().fallbackPath(), "/tmp/Curlweave.log");
}

}  // namespace
}  // namespace curlweave
