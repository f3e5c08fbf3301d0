#include "config/config_file.h"
#include "platform/clock.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/replace_file.h"
#include "platform/runtime.h"
#include "platform/runtime_errors.h"

#include <string>

const char ConfigFileName[] = "Kora.Cfg";
const char CodeViewFileName[] = "kora.cfg";
const char FirstRunMarkText[] = "KORA CONFIGURED!";
static_assert(sizeof(FirstRunMarkText) == 16 + 1);

ConfigRecord Config;
uint8_t BackgroundColour = 0x00, FrameColour = 0x07, HotLetterColour = 0x70, MenuBarColour = 0x07,
        MenuChoiceColour = 0x70, PromptColour = 0x07, DataFieldColour = 0x70,
        ErrorLineColour = 0x70;
uint32_t LoadStamp = 0;

namespace {

// The open 272-byte view of KORA.CFG, or NoHandle. Only this file opens or closes it.
DosHandle ConfigHandle = NoHandle;

// The colours of ColourScheme 1, in slot order.
constexpr uint8_t FixedColours[8] = {0x00, 0x07, 0x70, 0x07, 0x70, 0x07, 0x70, 0x70};

void SetColours(const uint8_t (&slots)[8]) {
    BackgroundColour = slots[SlotBackground];
    FrameColour = slots[SlotFrame];
    HotLetterColour = slots[SlotHotLetter];
    MenuBarColour = slots[SlotMenuBar];
    MenuChoiceColour = slots[SlotMenuChoice];
    PromptColour = slots[SlotPrompt];
    DataFieldColour = slots[SlotDataField];
    ErrorLineColour = slots[SlotErrorLine];
}

void RequireOpen() {
    if (ConfigHandle == NoHandle) RuntimeError(FileNotOpenError);
}

void WriteRecordZero() {
    uint32_t pos = 0, written = 0;
    CheckIo(DosSeek(ConfigHandle, 0, SeekStart, pos));
    CheckIo(DosWrite(ConfigHandle, &Config, ConfigRecordSize, written));
    if (written != ConfigRecordSize) RuntimeError(DiskWriteError);
}

} // namespace

bool ConfigIsOpen() {
    return ConfigHandle != NoHandle;
}

int OpenConfig(FileRefusal* why) {
    CloseConfig();
    DosHandle h = NoHandle;
    FileRefusal refusal = FileRefusal::None;
    int err = DosOpenRegular(ConfigFileName, AccessReadWrite, h, refusal);
    if (err == DosOk) ConfigHandle = h;
    if (why) *why = refusal;
    return err;
}

void ReadConfig() {
    RequireOpen();
    // Read into a copy, so Config never holds half of a record.
    ConfigRecord record;
    uint32_t pos = 0, got = 0;
    CheckIo(DosSeek(ConfigHandle, 0, SeekStart, pos));
    CheckIo(DosRead(ConfigHandle, &record, ConfigRecordSize, got));
    // A file too short for its record was cut short or is no configuration: nothing
    // here can mend it, so the user is told the two ways out before the stop.
    if (got != ConfigRecordSize)
        RuntimeErrorSaying(ReadPastEndError,
                           "KORA.CFG is damaged: it holds " + std::to_string(got) + " of the " +
                               std::to_string(ConfigRecordSize) +
                               " bytes of the settings. Move it aside (mv KORA.CFG"
                               " KORA.CFG.BAD), start koratool, which sets up a new practice,"
                               " then put the settings back with Maintenance > Restore >"
                               " Configuration from the Back-Up diskette.");
    Config = record;
}

void LoadConfig() {
    FileRefusal why = FileRefusal::None;
    int err = OpenConfig(&why);
    // Only a file that is not there is made afresh (a link that leads to none: the file
    // it names). Any other failure to open (access denied, too many open files) stops, so
    // an existing record is never emptied; a name that is no file says what it is.
    const bool refused =
        why != FileRefusal::None && why != FileRefusal::Other && why != FileRefusal::NoPermission;
    if (err == DosFileNotFound &&
        (why == FileRefusal::Missing || why == FileRefusal::DanglingLink)) {
        CreateConfig();
    } else {
        if (refused)
            RuntimeErrorSaying(err, std::string("KORA.CFG in the current directory cannot be"
                                                " read: ") +
                                        FileRefusalText(why) +
                                        ". Move it aside (mv KORA.CFG KORA.CFG.BAD), start"
                                        " koratool, which sets up a new practice, then put the"
                                        " settings back with Maintenance > Restore >"
                                        " Configuration from the Back-Up diskette.");
        if (err == DosAccessDenied)
            RuntimeErrorSaying(err, "KORA.CFG in the current directory cannot be opened for"
                                    " reading and writing: permission denied. Give this user"
                                    " read and write permission for the directory and its"
                                    " files, or start KORA as the user who owns them.");
        CheckIo(err);
        CheckIo(DosGetFileTime(ConfigHandle, LoadStamp));
        ReadConfig();
    }
    ApplyConfigColours();
}

void CreateConfig() {
    CloseConfig();
    LoadStamp = 0;
    Config = ConfigRecord{};
    Config.ColourScheme = FixedColourScheme;
    // The blank record takes the file's place whole: a file created empty and stopped
    // before its record would stop every later start with a read beyond its end.
    ReplaceFile blank;
    const int begun = BeginReplace(ConfigFileName, blank);
    if (begun == DosAccessDenied)
        RuntimeErrorSaying(begun, "KORA.CFG cannot be created in the current directory:"
                                  " permission denied. Give this user write permission for"
                                  " the directory, or start KORA in a directory of its own.");
    CheckIo(begun);
    uint32_t written = 0;
    int err = DosWrite(blank.h, &Config, ConfigRecordSize, written);
    if (!err && written != ConfigRecordSize) err = DiskWriteError;
    if (err) {
        AbandonReplace(blank);
        RuntimeError(err);
    }
    CheckIo(CommitReplace(blank));
    CheckIo(OpenConfig());
}

// A stored answer is on the disk when the screen that stored it returns: the first-run
// set-up's last save, which marks the practice configured, then never stands over
// settings or service codes that a power cut took back.
void SaveConfig() {
    RequireOpen();
    WriteRecordZero();
    CheckIo(DosCommit(ConfigHandle));
}

void StampConfig() {
    RequireOpen();
    uint32_t now = PackDosDateTime(GetClock());
    CheckIo(DosSetFileTime(ConfigHandle, now > LoadStamp ? now : LoadStamp));
}

void CloseConfig() {
    if (ConfigHandle == NoHandle) return;
    DosHandle h = ConfigHandle;
    ConfigHandle = NoHandle;
    CheckIo(DosClose(h));
}

void SetFixedColours() {
    SetColours(FixedColours);
}

void ApplyConfigColours() {
    if (Config.ColourScheme == StoredColourScheme) {
        SetColours(Config.ColourSlots);
    } else {
        SetFixedColours();
    }
}

void ResetConfigFile() {
    if (ConfigHandle != NoHandle) DosClose(ConfigHandle);
    ConfigHandle = NoHandle;
    Config = ConfigRecord{};
    LoadStamp = 0;
    SetFixedColours();
}
