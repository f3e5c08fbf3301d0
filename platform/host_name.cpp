/*
 * Asks the system for the host's name and gives it in two spellings, one for text and one for file
 * names. Each is made at its first call and kept, so a later change of name goes unseen.
 */
#include "platform/host_name.h"

#include <unistd.h>

namespace {

// Host names are at most 64 bytes on this system; more is cut.
constexpr size_t MaxHostName = 64;

std::string RawHostName() {
    // The last byte is never offered to gethostname and stays zero, which ends even a cut name.
    char name[MaxHostName + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return std::string(name);
}

std::string Mapped(const std::string& name, bool (*keep)(unsigned char), char replacement) {
    std::string out;
    for (char ch : name) out += keep(static_cast<unsigned char>(ch)) ? ch : replacement;
    // A failed query arrives here as an empty name and becomes the replacement alone.
    return out.empty() ? std::string(1, replacement) : out;
}

bool Printable(unsigned char b) {
    return b > 0x20 && b < 0x7F;
}

bool FileNameSafe(unsigned char b) {
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-';
}

} // namespace

const std::string& HostName() {
    static const std::string name = Mapped(RawHostName(), Printable, '?');
    return name;
}

const std::string& HostNameInFileNames() {
    static const std::string name = Mapped(RawHostName(), FileNameSafe, '_');
    return name;
}
