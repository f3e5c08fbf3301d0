// Text files as the DOS run time reads and writes them, on real files.
#include "platform/dos_error.h"
#include "platform/fault.h"
#include "platform/runtime.h"
#include "platform/text_file.h"
#include "tests/support/reset_all.h"
#include "tests/support/temp_dir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct TextFileTest : ::testing::Test {
    TempDir tmp;
    void SetUp() override { ResetEverything(); }
    void TearDown() override { ResetEverything(); }
    // Every line of the file as TextEof and TextReadLine give them.
    std::vector<std::string> ReadAll(const std::string& bytes, size_t maxChars = 255) {
        WriteBytes(tmp / "T.TXT", bytes);
        TextFile f;
        EXPECT_EQ(TextReset(f, "T.TXT"), DosOk);
        std::vector<std::string> lines;
        std::string line;
        while (!TextEof(f) && lines.size() < 100000) {
            EXPECT_EQ(TextReadLine(f, line, maxChars), DosOk);
            lines.push_back(line);
        }
        EXPECT_EQ(TextClose(f), DosOk);
        return lines;
    }
};

using Lines = std::vector<std::string>;

TEST_F(TextFileTest, LineEndsAndCtrlZ) {
    struct Case {
        std::string bytes;
        Lines lines;
    } cases[] = {
        {"A\r\nB\r\n", {"A", "B"}},
        {"A\nB\n", {"A", "B"}},
        {"A\r\nB", {"A", "B"}}, // no final line end
        {"A\r\n\x1A", {"A"}},   // only a Ctrl-Z left: the end
        {"A\r\nB\x1A"
         "C\r\nD\r\n",
         {"A", "B"}},
        {"\x1A"
         "A\r\n",
         {}},
        {"", {}},
        {"\r\n\r\n", {"", ""}},
        {"A\rB\r\n", {"A\rB"}}, // a lone CR is a character of the line
        {"A\r", {"A"}},
        {std::string("A\0B\n", 4), {std::string("A\0B", 3)}},
    };
    for (const Case& k : cases)
        EXPECT_EQ(ReadAll(k.bytes), k.lines) << testing::PrintToString(k.bytes);
}

TEST_F(TextFileTest, ReadOfNCharactersSkipsTheRestOfTheLine) {
    EXPECT_EQ(ReadAll("ABCDEF\r\nGH\r\n", 3), (Lines{"ABC", "GH"}));
    EXPECT_EQ(ReadAll("ABC\r\nD\r\n", 3), (Lines{"ABC", "D"}));
    EXPECT_EQ(ReadAll("ABCD\r\n\x1A", 3), (Lines{"ABC"}));
    EXPECT_EQ(ReadAll("ABCD\x1A"
                      "EF\r\n",
                      2),
              (Lines{"AB"}));
    EXPECT_EQ(ReadAll("AB\r\r\nC", 3), (Lines{"AB\r", "C"}));
    EXPECT_EQ(ReadAll("AB\r\nC\r\n", 0), (Lines{"", ""}));
    // A line far longer than a block is skipped to its end.
    EXPECT_EQ(ReadAll(std::string(10000, 'x') + "\r\nEND", 77),
              (Lines{std::string(77, 'x'), "END"}));
}

TEST_F(TextFileTest, LinesAcrossBlockBoundaries) {
    // A CR ending one 4 KiB block with its LF at the start of the next.
    std::string first(4095, 'a');
    EXPECT_EQ(ReadAll(first + "\r\nB\r\n", 5000), (Lines{first, "B"}));
    std::string longLine(9000, 'z');
    EXPECT_EQ(ReadAll(longLine + "\r\n" + longLine, 20000), (Lines{longLine, longLine}));
    // Only a Ctrl-Z in the next block.
    EXPECT_EQ(ReadAll(std::string(4094, 'q') + "\r\n\x1A", 5000), (Lines{std::string(4094, 'q')}));
}

TEST_F(TextFileTest, LargeFileIsReadInBlocks) {
    std::string bytes;
    for (int i = 0; i < 20000; ++i) bytes += "LINE " + std::to_string(i) + " OF THE FILE\r\n";
    ASSERT_GT(bytes.size(), 400000u);
    ClearFileFault();
    Lines lines = ReadAll(bytes);
    ASSERT_EQ(lines.size(), 20000u);
    EXPECT_EQ(lines[12345], "LINE 12345 OF THE FILE");
    // One open, a read per 4 KiB block and the final empty read, one close.
    EXPECT_LE(FileCallCount(), bytes.size() / 4096 + 4);
}

TEST_F(TextFileTest, WritesCrLfLines) {
    TextFile f;
    ASSERT_EQ(TextRewrite(f, "out.txt"), DosOk);
    ASSERT_EQ(TextWriteLine(f, "FIRST"), DosOk);
    ASSERT_EQ(TextWrite(f, "PART "), DosOk);
    ASSERT_EQ(TextWriteLine(f, "TWO"), DosOk);
    std::string big(10000, 'b');
    ASSERT_EQ(TextWriteLine(f, big), DosOk);
    ASSERT_EQ(TextWrite(f, "\x1A"), DosOk);
    std::string line;
    EXPECT_EQ(TextReadLine(f, line), 104); // not open for input
    ASSERT_EQ(TextClose(f), DosOk);
    EXPECT_EQ(ReadBytes(tmp / "OUT.TXT"), "FIRST\r\nPART TWO\r\n" + big + "\r\n\x1A");
    EXPECT_EQ(TextClose(f), 103);
    EXPECT_EQ(TextWrite(f, "x"), 103);
    EXPECT_EQ(TextReadLine(f, line), 103);
    EXPECT_TRUE(TextEof(f));
}

TEST_F(TextFileTest, MissingFileAndShortWrite) {
    TextFile f;
    EXPECT_EQ(TextReset(f, "NOFILE.TXT"), DosFileNotFound);
    EXPECT_EQ(f.h, NoHandle);
    // A full disk is the run time's disk write error.
    ASSERT_EQ(TextRewrite(f, "OUT.TXT"), DosOk);
    ASSERT_EQ(TextWriteLine(f, "X"), DosOk);
    SetFileFault(1, DosDiskFull);
    EXPECT_EQ(TextClose(f), 101);
}

TEST_F(TextFileTest, ReadErrorIsReportedNotTakenForTheEnd) {
    WriteBytes(tmp / "T.TXT", "A\r\n");
    TextFile f;
    std::string line;
    ASSERT_EQ(TextReset(f, "T.TXT"), DosOk); // call 1
    ASSERT_EQ(TextReadLine(f, line), DosOk); // call 2 reads the block
    SetFileFault(1, DosAccessDenied);        // the read-ahead of TextEof
    EXPECT_FALSE(TextEof(f));
    EXPECT_EQ(TextReadLine(f, line), DosAccessDenied);
    EXPECT_TRUE(TextEof(f));
    EXPECT_EQ(TextClose(f), DosOk);

    ASSERT_EQ(TextReset(f, "T.TXT"), DosOk);
    SetFileFault(1, DosAccessDenied);
    EXPECT_EQ(TextReadLine(f, line), DosAccessDenied);
    TextAbandon(f);
    EXPECT_EQ(f.h, NoHandle);
}

TEST_F(TextFileTest, RewriteReplaceCommitsAtCloseOnly) {
    WriteBytes(tmp / "KORA.DX", "old\r\n");
    TextFile f;
    ASSERT_EQ(TextRewriteReplace(f, "kora.dx"), DosOk);
    ASSERT_EQ(TextWriteLine(f, "new"), DosOk);
    EXPECT_EQ(ReadBytes(tmp / "KORA.DX"), "old\r\n");
    ASSERT_EQ(TextClose(f), DosOk);
    EXPECT_EQ(ReadBytes(tmp / "KORA.DX"), "new\r\n");

    ASSERT_EQ(TextRewriteReplace(f, "KORA.DX"), DosOk);
    ASSERT_EQ(TextWriteLine(f, "dropped"), DosOk);
    TextAbandon(f);
    EXPECT_EQ(ReadBytes(tmp / "KORA.DX"), "new\r\n");

    // A full disk while writing the new version: the old one stays.
    ASSERT_EQ(TextRewriteReplace(f, "KORA.DX"), DosOk);
    ASSERT_EQ(TextWriteLine(f, std::string(5000, 'x')), DosOk);
    SetFileFault(1, DosDiskFull);
    EXPECT_EQ(TextClose(f), 101);
    EXPECT_EQ(ReadBytes(tmp / "KORA.DX"), "new\r\n");
    std::vector<fs::path> left;
    for (const auto& e : fs::directory_iterator(tmp.path)) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<fs::path>{"KORA.DX"});
}

} // namespace
