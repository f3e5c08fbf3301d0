// Text files as the DOS run time has them: lines end in CR LF when written; CR LF or a
// lone LF ends a line when read; a Ctrl-Z (0x1A) ends the file. A read of at most N
// characters skips the rest of the line, as a read into a string[N] does.
#pragma once
#include "platform/dos_file.h"
#include "platform/replace_file.h"

#include <string>
#include <string_view>

struct TextFile {
    DosHandle h = NoHandle;
    bool writing = false;
    bool atEof = false;
    bool replacing = false; // written through a ReplaceFile (TextRewriteReplace)
    ReplaceFile replace;
    std::string buf; // read-ahead or pending output
    size_t pos = 0;
    int pendingError = 0; // a read error met by TextEof, reported by the next TextReadLine
    // The line last read by TextReadLine: all its characters, those skipped included and
    // a CR that ends it not, and whether a line end (LF, Ctrl-Z, or a CR before the end
    // of the file) followed it: false when the end of the file ended it.
    uint64_t lineLength = 0;
    bool lineEnded = false;
};

// Opens an existing file for reading.
int TextReset(TextFile& f, std::string_view path);
// Creates (or empties) a file for writing.
int TextRewrite(TextFile& f, std::string_view path);
// Writes a whole new version of path under a temporary name; TextClose renames it over
// the target, TextAbandon drops it and leaves the target as it was.
int TextRewriteReplace(TextFile& f, std::string_view path);
// Reads one line: at most maxChars characters are kept, the rest of the line is skipped.
int TextReadLine(TextFile& f, std::string& line, size_t maxChars = 255);
// True at the end of the file or at a Ctrl-Z.
bool TextEof(TextFile& f);
int TextWrite(TextFile& f, std::string_view s);
int TextWriteLine(TextFile& f, std::string_view s);
// Flushes and closes; a replacing file is renamed over its target here.
int TextClose(TextFile& f);
void TextAbandon(TextFile& f);
