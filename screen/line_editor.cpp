#include "screen/line_editor.h"

#include "platform/console.h"
#include "screen/screen_output.h"

KeyPress ReadKeyPress() {
    uint8_t c = uint8_t(ReadKey());
    if (c != 0 || !KeyPressed()) return {c, false};
    uint8_t scan = uint8_t(ReadKey());
    return {scan >= 128 ? scan : uint8_t(scan + 128), true};
}

uint8_t ReadKeyCode() {
    return ReadKeyPress().Code;
}

namespace {

void BeepEditor() {
    Beep(300, 200);
}

// A key that types itself: a printable ASCII character, or a code page 437 character from
// the keyboard. Codes of 128 and more from extended keys are never typed.
bool IsTypedChar(const KeyPress& k) {
    return !k.Extended && ((k.Code >= 32 && k.Code <= 126) || k.Code >= 128);
}

// Whether the key ends the editing. A typed code page 437 character never does: the
// terminator sets name control keys and the codes of extended keys, and a typed box
// character must not act as the cursor key it shares a code with.
bool IsTerminator(const KeyPress& k, const CharSet& terminators) {
    if (!k.Extended && k.Code >= 128) return false;
    return InCharSet(terminators, UpCaseCode(k.Code));
}

} // namespace

void EditField(uint8_t attr, FieldSlot& slot, const CharSet& terminators, uint8_t& key) {
    const uint8_t row = slot.Row, col = slot.Col, maxLen = slot.MaxLen;
    // buffer holds the text as edited, never more than maxLen characters; p characters of
    // it lie before the cursor (0 <= p <= buffer.size()). A value longer than the field is
    // cut, so that neither the text nor its redraw can run past the field on the screen.
    std::string buffer = slot.Value.substr(0, maxLen);
    bool fresh = buffer.empty();
    size_t p = 0;
    WriteAt(row, col, attr, buffer);

    KeyPress k;
    bool ended = false;
    while (!ended) {
        GotoRowCol(row, uint8_t(col + p));
        k = ReadKeyPress();
        const bool terminator = IsTerminator(k, terminators);
        if (!terminator) {
            if (IsTypedChar(k)) {
                // Allowed is tested on the key as typed, before any upper-casing.
                if (p >= maxLen || !InCharSet(slot.Allowed, k.Code)) {
                    BeepEditor();
                } else {
                    char c = char(slot.UpperCase == 1 ? UpCaseCode(k.Code) : k.Code);
                    if (fresh) WriteAt(row, col, attr, std::string(maxLen, ' '));
                    if (buffer.size() >= maxLen) buffer.pop_back();
                    buffer.insert(p, 1, c);
                    p++;
                    WriteAt(row, uint8_t(col + p - 1), attr,
                            std::string_view(buffer).substr(p - 1));
                }
            } else {
                switch (k.Code) {
                case KeyCodeLeft:
                case KeyCodeCtrlS:
                    if (p > 0) p--;
                    break;
                case KeyCodeRight:
                case KeyCodeCtrlD:
                    if (p < buffer.size()) p++;
                    break;
                case KeyCodeHome:
                case KeyCodeCtrlA: p = 0; break;
                case KeyCodeEnd:
                case KeyCodeCtrlF: p = buffer.size(); break;
                case KeyCodeDel:
                case KeyCodeCtrlG:
                    if (p < buffer.size()) {
                        buffer.erase(p, 1);
                        WriteAt(row, uint8_t(col + p), attr, buffer.substr(p) + ' ');
                    }
                    break;
                case KeyCodeBackspace:
                    if (p > 0) {
                        buffer.erase(p - 1, 1);
                        WriteAt(row, uint8_t(col + p - 1), attr, buffer.substr(p - 1) + ' ');
                        p--;
                    }
                    break;
                case KeyCodeCtrlY:
                    // Deletes from the cursor to the end; the field is blanked and what
                    // remains before the cursor is shown again, so the screen never hides
                    // part of the value.
                    WriteAt(row, col, attr, std::string(maxLen, ' '));
                    buffer.erase(p);
                    WriteAt(row, col, attr, buffer);
                    break;
                default: break;
                }
            }
        }
        fresh = false;
        if (terminator) {
            ended = true;
        } else if (p == maxLen) {
            ended = true;
            k = {KeyCodeEnter, false};
        }
    }
    GotoRowCol(row, uint8_t(col + buffer.size()));
    key = UpCaseCode(k.Code);
    slot.Value = buffer;
}
