// Names that a program may be handed in place of a file: one small fixture of each kind,
// made at a host path, and the refusal the platform gives it (DosOpenRegular). Also the
// way to make permissions bind a test that runs as root.
#pragma once
#include "platform/dos_file.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <linux/capability.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

enum class Hostile : uint8_t {
    Fifo,
    DevZeroLink, // a link to /dev/zero, which never ends
    LinkLoop,    // a link to itself
    DanglingLink,
    Directory,
    Unreadable, // a file without read permission
    HugeSparse, // 4 GiB and a page, holding nothing
};

struct HostileKind {
    Hostile kind;
    const char* name;
    FileRefusal refusal;
};
inline constexpr HostileKind HostileKinds[] = {
    {Hostile::Fifo, "FIFO", FileRefusal::Fifo},
    {Hostile::DevZeroLink, "link to /dev/zero", FileRefusal::Device},
    {Hostile::LinkLoop, "loop of links", FileRefusal::LinkLoop},
    {Hostile::DanglingLink, "dangling link", FileRefusal::DanglingLink},
    {Hostile::Directory, "directory", FileRefusal::Directory},
    {Hostile::Unreadable, "unreadable", FileRefusal::NoPermission},
    {Hostile::HugeSparse, "huge sparse", FileRefusal::TooLarge},
};

// Makes the fixture at path (whose directory exists); false when the host cannot.
inline bool MakeHostile(const std::string& path, Hostile kind) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::remove_all(path, ec);
    const std::string name = fs::path(path).filename().string();
    switch (kind) {
    case Hostile::Fifo: return mkfifo(path.c_str(), 0644) == 0;
    case Hostile::DevZeroLink: return symlink("/dev/zero", path.c_str()) == 0;
    case Hostile::LinkLoop: return symlink(name.c_str(), path.c_str()) == 0;
    case Hostile::DanglingLink: return symlink(("gone-" + name).c_str(), path.c_str()) == 0;
    case Hostile::Directory: return fs::create_directory(path, ec);
    case Hostile::Unreadable: {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return false;
        std::fputs("secret", f);
        std::fclose(f);
        return chmod(path.c_str(), 0) == 0;
    }
    case Hostile::HugeSparse: {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return false;
        std::fclose(f);
        return truncate(path.c_str(), off_t((uint64_t(1) << 32) + 4096)) == 0;
    }
    }
    return false;
}

// Permissions bind the process from here on even when it runs as root: the capabilities
// that override file permissions are taken out of its effective set (they stay permitted,
// and RestoreFileOverride puts them back).
inline void SetFileCapabilities(bool effective) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0) return;
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
        const uint32_t bit = 1u << (cap % 32);
        if (effective)
            data[cap / 32].effective |= data[cap / 32].permitted & bit;
        else
            data[cap / 32].effective &= ~bit;
    }
    syscall(SYS_capset, &header, data);
}
inline void DropFileOverride() {
    SetFileCapabilities(false);
}
inline void RestoreFileOverride() {
    SetFileCapabilities(true);
}
