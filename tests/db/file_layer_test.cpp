// The engine's file layer: name operations, the DOS error mapping of every file
// operation, split transfers, the copy, the commit and the drive-not-ready path.
#include "db_test_support.h"

#include "platform/drives.h"

#include <filesystem>

namespace {

TEST(DbNames, MakeFileNameReplacesOrAddsTheExtension) {
    struct Case {
        const char* name;
        const char* ext;
        const char* want;
    } cases[] = {
        {"SERVFEE", "DAT", "SERVFEE.DAT"},
        {"A:\\X.Y", "DAT", "A:\\X.DAT"},
        {"DIR.X\\NAME", "IX", "DIR.X\\NAME.IX"},
        {"NAME.", "IX", "NAME.IX"},
        {"A.B.C", "DIA", "A.B.DIA"},
    };
    for (const Case& c : cases) EXPECT_EQ(MakeFileName(c.name, c.ext), c.want) << c.name;
    size_t dot = 99;
    EXPECT_FALSE(HasExtension("DIR.X\\NAME", dot));
    EXPECT_TRUE(HasExtension("DIR\\NAME.X", dot));
    EXPECT_EQ(dot, 8u);
}

TEST(DbNames, SplitNamesRemovesBlanksAndSplitsAtTheFirstSemicolon) {
    struct Case {
        const char* spec;
        const char* first;
        const char* second;
    } cases[] = {
        {" SERV FEE ", "SERVFEE", "SERVFEE"},
        {"DATA ; INDEX", "DATA", "INDEX"},
        {"A;B;C", "A", "B;C"},
        {";B", "", "B"},
    };
    for (const Case& c : cases) {
        std::string first, second;
        SplitNames(c.spec, first, second);
        EXPECT_EQ(first, c.first) << c.spec;
        EXPECT_EQ(second, c.second) << c.spec;
    }
    std::string data, index;
    SplitDatabaseName("D ; X ; T", data, index);
    EXPECT_EQ(data, "D");
    EXPECT_EQ(index, "X");
    EXPECT_EQ(RemoveBlanks(std::string(200, ' ') + "X"), "");
}

// The files of a database, as the engine itself opens, replays, sets aside and reports
// them: every caller that deletes or names them takes these names.
TEST(DbNames, TheFilesOfADatabaseByItsName) {
    struct Case {
        const char* name;
        const char* data;
        const char* index;
        const char* journal;
        const char* setAside;
        const char* report;
    } cases[] = {
        {"SERVFEE", "SERVFEE.DAT", "SERVFEE.IX", "SERVFEE.DIA", "SERVFEE.SAV", "SERVFEE.MSG"},
        {"D;X", "D.DAT", "X.IX", "D.DIA", "D.SAV", "D.MSG"},
        {"D;X;T", "D.DAT", "X.IX", "D.DIA", "T.SAV", "D.MSG"},
        {"A:\\DIR.X\\NAME", "A:\\DIR.X\\NAME.DAT", "A:\\DIR.X\\NAME.IX", "A:\\DIR.X\\NAME.DIA",
         "A:\\DIR.X\\NAME.SAV", "A:\\DIR.X\\NAME.MSG"},
    };
    for (const Case& c : cases) {
        const DbFileNames files = DbFilesOf(c.name);
        EXPECT_EQ(files.data, c.data) << c.name;
        EXPECT_EQ(files.index, c.index) << c.name;
        EXPECT_EQ(files.journal, c.journal) << c.name;
        EXPECT_EQ(files.setAside, c.setAside) << c.name;
        EXPECT_EQ(files.report, c.report) << c.name;
    }
    const uint8_t live[] = {0, 0, 0, 0, 7}, deleted[] = {0, 0, 0, 1, 0},
                  last[] = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_TRUE(DbRecordInUse(live));
    EXPECT_FALSE(DbRecordInUse(deleted));
    EXPECT_FALSE(DbRecordInUse(last)); // the end of the free chain, -1
}

class FileLayerTest : public EngineTest {};

TEST_F(FileLayerTest, SetFileNameCutsTo64CharactersAndMarksTheFileClosed) {
    DosFile f;
    f.handle = 7;
    SetFileName(f, std::string(70, 'N'));
    EXPECT_EQ(std::string(f.name), std::string(64, 'N'));
    EXPECT_EQ(f.name[64], '\0');
    EXPECT_EQ(f.handle, -1);
}

TEST_F(FileLayerTest, DosErrorsMapToTheCodesOfEachOperation) {
    WriteBytes("HERE.TXT", "abc");
    struct Case {
        const char* what;
        int dosError; // injected through the fault hook, 0 for a real condition
        int16_t code;
        char func; // expected DbDosFunc for DbErrDos
    } cases[] = {
        {"open", DosFileNotFound, DbErrNotFound, 0},
        {"open", DosPathNotFound, DbErrNotFound, 0},
        {"open", DosTooManyOpenFiles, DbErrTooManyFiles, 0},
        {"open", DosInvalidAccess, DbErrAccessDenied, 0},
        {"open", DosAccessDenied, DbErrDos, '='},
        {"create", DosPathNotFound, DbErrNoPath, 0},
        {"create", DosTooManyOpenFiles, DbErrTooManyFiles, 0},
        {"create", DosAccessDenied, DbErrDos, '<'},
        {"close", DosInvalidHandle, DbErrBadHandle, 0},
        {"close", DosAccessDenied, DbErrDos, '>'},
        {"erase", DosFileNotFound, DbErrNotFound, 0},
        {"erase", DosAccessDenied, DbErrDos, 'A'},
        {"rename", DosPathNotFound, DbErrNotFound, 0},
        {"rename", DosNotSameDevice, DbErrNoPath, 0},
        {"rename", DosAccessDenied, DbErrDos, 'V'},
        {"seek", DosInvalidHandle, DbErrBadHandle, 0},
        {"seek", DosAccessDenied, DbErrDos, 'B'},
        {"read", DosInvalidHandle, DbErrBadHandle, 0},
        {"read", DosAccessDenied, DbErrDos, '?'},
        {"write", DosInvalidHandle, DbErrBadHandle, 0},
        {"write", DosDiskFull, DbErrShortWrite, 0},
        {"write", DosAccessDenied, DbErrDos, '@'},
        {"commit", DosAccessDenied, DbErrDos, 'E'},
    };
    for (const Case& c : cases) {
        std::string what = std::string(c.what) + " " + std::to_string(c.dosError);
        DosFile f;
        SetFileName(f, "HERE.TXT");
        std::string op = c.what;
        // The files the operations need, opened before the fault is armed.
        if (op != "open" && op != "create" && op != "erase" && op != "rename") {
            ASSERT_TRUE(FileOpen(f));
        }
        ResetDbStatus();
        // The commit's second call is the close of the duplicate.
        SetFileFault(op == "commit" ? 2 : 1, c.dosError);
        uint8_t buf[4] = {};
        uint16_t got = 0;
        bool viaDup = false;
        bool ok = op == "open"     ? FileOpen(f)
                  : op == "create" ? FileCreate(f)
                  : op == "close"  ? FileClose(f)
                  : op == "erase"  ? FileErase(f)
                  : op == "rename" ? FileRename(f, "THERE.TXT")
                  : op == "seek"   ? FileSeek(f, 1)
                  : op == "read"   ? FileRead(f, buf, 2, got)
                  : op == "write"  ? FileWrite(f, "xy", 2)
                                   : FileCommit(f, viaDup);
        ClearFileFault();
        EXPECT_FALSE(ok) << what;
        EXPECT_FALSE(DbOk) << what;
        EXPECT_EQ(DbError, c.code) << what;
        if (c.code == DbErrDos) {
            EXPECT_EQ(DbDosError, c.dosError) << what;
            EXPECT_EQ(DbDosFunc, c.func) << what;
        } else {
            EXPECT_EQ(DbDosError, 0) << what;
        }
        CloseQuietly(f);
        ResetDosFiles();
    }
    EXPECT_EQ(ReadBytes("HERE.TXT"), "abc");
}

TEST_F(FileLayerTest, RealConditionsGiveTheirCodes) {
    DosFile f;
    SetFileName(f, "MISSING.DAT");
    EXPECT_FALSE(FileOpen(f));
    EXPECT_EQ(DbError, DbErrNotFound);
    EXPECT_FALSE(FileExists(f));
    SetFileName(f, "NODIR\\NEW.DAT");
    ResetStatus();
    EXPECT_FALSE(FileCreate(f));
    EXPECT_EQ(DbError, DbErrNoPath);
    ResetStatus();
    EXPECT_FALSE(FileClose(f));
    EXPECT_EQ(DbError, DbErrBadHandle);

    // DOS's handle table is full.
    std::vector<DosFile> many(30);
    ResetStatus();
    int opened = 0;
    for (DosFile& m : many) {
        SetFileName(m, "F" + std::to_string(opened) + ".TMP");
        if (!FileCreate(m)) break;
        ++opened;
    }
    EXPECT_LT(opened, 30);
    EXPECT_EQ(DbError, DbErrTooManyFiles);
}

TEST_F(FileLayerTest, AReadPastTheEndIsAShortReadNotADosError) {
    WriteBytes("TEN.BIN", "0123456789");
    DosFile f;
    SetFileName(f, "TEN.BIN");
    ASSERT_TRUE(FileOpen(f));
    char buf[8];
    EXPECT_FALSE(FileReadAt(f, 6, 8, buf));
    EXPECT_EQ(DbError, DbErrShortRead);
    ResetStatus();
    EXPECT_FALSE(FileReadAt(f, 100, 1, buf));
    EXPECT_EQ(DbError, DbErrShortRead);
    ResetStatus();
    EXPECT_TRUE(FileReadAt(f, 6, 4, buf));
    EXPECT_EQ(std::string(buf, 4), "6789");
}

TEST_F(FileLayerTest, LongTransfersAreSplitInto65520BytePieces) {
    std::string data(150000, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7 + i / 251);
    DosFile f;
    SetFileName(f, "BIG.BIN");
    ASSERT_TRUE(FileCreate(f));
    ClearFileFault();
    ASSERT_TRUE(FileWriteAt(f, 10, int32_t(data.size()), data.data()));
    EXPECT_EQ(FileCallCount(), 4u); // seek, 65520, 65520, 18960
    std::string back(data.size(), '\0');
    ClearFileFault();
    ASSERT_TRUE(FileReadAt(f, 10, int32_t(back.size()), back.data()));
    EXPECT_EQ(FileCallCount(), 4u);
    EXPECT_EQ(back, data);

    // A failure in the second piece stops the transfer there.
    SetFileFault(3, DosDiskFull);
    EXPECT_FALSE(FileWriteAt(f, 0, int32_t(data.size()), data.data()));
    EXPECT_EQ(DbError, DbErrShortWrite);
    EXPECT_EQ(FileCallCount(), 3u);
    ClearFileFault();

    ResetStatus();
    ASSERT_TRUE(FileFillAt(f, 3, 2500));
    EXPECT_EQ(FileCallCount(), 4u); // seek, 1024, 1024, 452
    ASSERT_TRUE(FileClose(f));
    std::string file = ReadBytes("BIG.BIN");
    EXPECT_EQ(file.substr(0, 3), data.substr(0, 3)); // from the first piece of the failed write
    EXPECT_EQ(file.substr(3, 2500), std::string(2500, '\0'));
    EXPECT_EQ(file.size(), 150010u);
}

TEST_F(FileLayerTest, AZeroLengthWriteCutsTheFile) {
    WriteBytes("CUT.BIN", "0123456789");
    DosFile f;
    SetFileName(f, "CUT.BIN");
    ASSERT_TRUE(FileOpen(f));
    ASSERT_TRUE(FileWriteAt(f, 1, 0, ""));
    ASSERT_TRUE(FileClose(f));
    EXPECT_EQ(ReadBytes("CUT.BIN"), "0");
}

TEST_F(FileLayerTest, DriveNotReadyFailsTheCallAndKeepsTheLastDosError) {
    DosFile f;
    SetFileName(f, "X.BIN");
    SetFileFault(1, DosAccessDenied);
    EXPECT_FALSE(FileCreate(f));
    EXPECT_EQ(DbError, DbErrDos);

    // The critical-error handler of DbInit turns "not ready" into 10110, whatever the
    // call itself returned; the last 10140's details stay.
    for (int notReady : {int(DosDriveNotReady), int(DosDriveNotReadyDos)}) {
        ResetStatus();
        SetFileFault(1, notReady);
        EXPECT_FALSE(FileCreate(f));
        EXPECT_EQ(DbError, DbErrDriveNotReady);
        EXPECT_FALSE(DbDriveNotReady);
        EXPECT_EQ(DbDosError, DosAccessDenied);
        EXPECT_EQ(DbDosFunc, '<');
    }
    ResetStatus();
    SetFileFault(1, DosDriveNotReady);
    EXPECT_FALSE(FileExists(f));
    EXPECT_EQ(DbError, DbErrDriveNotReady);

    // Later successful calls leave them as well.
    ClearFileFault();
    ResetStatus();
    EXPECT_TRUE(FileCreate(f));
    EXPECT_TRUE(FileClose(f));
    EXPECT_EQ(DbDosError, DosAccessDenied);
    EXPECT_EQ(DbDosFunc, '<');
}

TEST_F(FileLayerTest, AnUnmappedDriveIsNotReady) {
    unsetenv("KORA_DRIVE_Q");
    LoadDriveTable();
    DosFile f;
    SetFileName(f, "Q:\\X.DAT");
    EXPECT_FALSE(FileOpen(f));
    EXPECT_EQ(DbError, DbErrDriveNotReady);
}

TEST_F(FileLayerTest, CommitClosesADuplicateOrReopensTheFile) {
    DosFile f;
    SetFileName(f, "C.BIN");
    ASSERT_TRUE(FileCreate(f));
    ASSERT_TRUE(FileWrite(f, "abc", 3));
    bool viaDup = false;
    ASSERT_TRUE(FileCommit(f, viaDup));
    EXPECT_TRUE(viaDup);
    EXPECT_EQ(ReadBytes("C.BIN"), "abc");

    // No handle for the duplicate: the file is closed and opened again.
    SetFileFault(1, DosTooManyOpenFiles);
    ASSERT_TRUE(FileCommit(f, viaDup));
    ClearFileFault();
    EXPECT_FALSE(viaDup);
    ASSERT_TRUE(FileSeekEnd(f));
    ASSERT_TRUE(FileWrite(f, "d", 1));
    ASSERT_TRUE(FileClose(f));
    EXPECT_EQ(ReadBytes("C.BIN"), "abcd");
}

TEST_F(FileLayerTest, CopyMovesTheBytesAndKeepsTheSourceOnFailure) {
    std::string data(200000, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = char(i % 253);
    WriteBytes("SRC.BIN", data);
    ASSERT_TRUE(FileCopy("SRC.BIN", "DST.BIN", false));
    EXPECT_EQ(ReadBytes("DST.BIN"), data);

    // A small heap gives a buffer of whole 2048-byte units: 5000 bytes free -> 4096.
    SetHeapBudget(HeapInUse() + 5000);
    ClearFileFault();
    ASSERT_TRUE(FileCopy("SRC.BIN", "DST2.BIN", true));
    // open, create, 49 reads of 4096 with 48 writes ... plus the final empty read.
    uint32_t pieces = (200000 + 4095) / 4096;
    EXPECT_EQ(FileCallCount(), 2 + pieces * 2 + 1 + 2 + 1);
    EXPECT_FALSE(std::filesystem::exists("SRC.BIN"));
    EXPECT_EQ(ReadBytes("DST2.BIN"), data);

    SetHeapBudget(HeapInUse() + 2047);
    EXPECT_FALSE(FileCopy("DST2.BIN", "DST3.BIN", true));
    EXPECT_EQ(DbError, DbErrCopyBuffer);
    EXPECT_TRUE(std::filesystem::exists("DST2.BIN"));
    SetHeapBudget(DefaultHeapBudget);

    // A full disk half way: the move keeps its source, nothing stays open.
    SetFileFault(6, DosDiskFull);
    EXPECT_FALSE(FileCopy("DST2.BIN", "DST4.BIN", true));
    ClearFileFault();
    EXPECT_EQ(DbError, DbErrShortWrite);
    EXPECT_EQ(ReadBytes("DST2.BIN"), data);
    DosFile probe;
    SetFileName(probe, "DST2.BIN");
    ResetStatus();
    EXPECT_TRUE(FileErase(probe));

    ResetStatus();
    EXPECT_FALSE(FileCopy("NONE.BIN", "DST5.BIN", false));
    EXPECT_EQ(DbError, DbErrNotFound);
    EXPECT_FALSE(std::filesystem::exists("DST5.BIN"));
}

TEST_F(FileLayerTest, RenameMovesTheFile) {
    WriteBytes("OLD.BIN", "x");
    DosFile f;
    SetFileName(f, "OLD.BIN");
    ASSERT_TRUE(FileRename(f, "NEW.BIN"));
    EXPECT_EQ(ReadBytes("NEW.BIN"), "x");
    EXPECT_FALSE(std::filesystem::exists("OLD.BIN"));
}

} // namespace
