// The physician's OHIP specialty, chosen from the sorted scrolling list of the 33
// specialties the insurer knows.
#include "platform/video.h"
#include "screen/list_node.h"
#include "screen/screen_output.h"
#include "screen/scroll_list.h"
#include "screen/text_helpers.h"
#include "screen/windows.h"
#include "tool/settings_screens.h"

#include <array>
#include <string_view>

namespace {

struct Specialty {
    std::string_view Name;
    std::string_view Code;
};

// In the order the insurer numbers them; the list shows them sorted by name. The names
// are spelt as the billing program's users have always seen them.
constexpr std::array<Specialty, 33> Specialties = {{
    {"Family Practice", "00"},
    {"Anaesthesia", "01"},
    {"Dermatology", "02"},
    {"General Surgery", "03"},
    {"Neurosurgery", "04"},
    {"Orthopedic Surgery", "06"},
    {"Plastic Surgery", "08"},
    {"Cardiovascular and Thoracic", "09"},
    {"Internal Medicine", "13"},
    {"Neurology", "18"},
    {"Psychiatry", "19"},
    {"Obstetrics and Gynecology", "20"},
    {"Ophthamology", "23"},
    {"Optometry", "56"},
    {"Otolaryngology", "24"},
    {"Paediatrics", "26"},
    {"Pathology", "28"},
    {"Microbiology", "29"},
    {"Clinical Biochemistry", "30"},
    {"Physical Medicine", "31"},
    {"Diagnostic Radiology", "33"},
    {"Therapeutic Radiology", "34"},
    {"Urology", "35"},
    {"Gastroenterology", "41"},
    {"Respiratory Diseases", "47"},
    {"Rheumatology", "48"},
    {"Cardiology", "60"},
    {"Haematology", "61"},
    {"Clinical Immunology", "62"},
    {"Nuclear Medicine", "63"},
    {"Thoracic Surgery", "64"},
    {"Physiotherapy - Home", "80"},
    {"Physiotherapy - Office/Home", "81"},
}};

// An entry's text is the name padded to 31 characters, then the code; a node's Text is a
// blank and the entry, 34 characters, so the code is at characters 33-34.
constexpr uint8_t NameWidth = 31;
constexpr int CodeAt = 33;

// The picker's list: the nodes go back to the heap however the picker is left.
struct SpecialtyList {
    ListNode* head = nullptr;
    ListNode* tail = nullptr;
    ~SpecialtyList() { FreeListNodes(head); }
};

} // namespace

std::string SpecialtyPicker(const std::string& code, uint16_t colour1, uint16_t colour2,
                            uint16_t colour3, uint16_t colour4) {
    SetCursorShape(HiddenCursorShape);
    SpecialtyList list;
    for (const Specialty& s : Specialties) {
        ListNode* node = TakeListNode();
        node->Text.Set(" " + PadRight(s.Name, NameWidth) + std::string(s.Code));
        InsertSorted(list.head, list.tail, node);
    }

    ListNode* chosen = list.head;
    ScrollList(chosen, 0, 4, int(Specialties.size()), 16, 1, 1, colour1, colour2, colour3, colour4,
               " Highlight Specialty then press Enter to select ");
    // Esc keeps the highlighted entry as Enter does; only a list that showed nothing
    // would leave the code as it was.
    std::string result = chosen ? chosen->Text.Str().substr(CodeAt - 1, 2) : code;

    FreeListNodes(list.head);
    ClearWindow();
    return result;
}
