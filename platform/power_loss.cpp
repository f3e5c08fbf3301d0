// The power-loss model of the fault hook: what reached the disk of each file written.
#include "platform/power_loss.h"

#include "platform/fault.h"
#include "platform/host_calls.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// One file written while armed. `durable` is what a cut leaves of it (before the form's
// exceptions); `paths` are the names it was reached by, newest last: at the cut the file
// is found again by the first of them that still leads to it.
struct FollowedFile {
    dev_t dev = 0;
    ino_t ino = 0;
    std::string durable;
    std::vector<std::string> paths;
};

bool armed = false;
PowerLossForm armedForm = PowerLossForm::SyncedOnly;
std::string keptName;
std::vector<FollowedFile> followed;

FollowedFile* FindFollowed(dev_t dev, ino_t ino) {
    for (FollowedFile& f : followed)
        if (f.dev == dev && f.ino == ino) return &f;
    return nullptr;
}

void AddPath(FollowedFile& f, const std::string& path) {
    if (std::find(f.paths.begin(), f.paths.end(), path) == f.paths.end()) f.paths.push_back(path);
}

// The whole contents of the regular file at path, provided it is still the file dev/ino.
bool ReadWhole(const std::string& path, dev_t dev, ino_t ino, std::string& bytes) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool same = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == dev && st.st_ino == ino;
    bytes.clear();
    if (same) {
        bytes.resize(size_t(st.st_size));
        bytes.resize(ReadHostAt(fd, bytes.data(), bytes.size(), 0));
    }
    close(fd);
    return same;
}

// Starts following the file behind fd, taking its contents now as what is on the disk.
FollowedFile* Follow(int fd, const std::string& path) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    FollowedFile* f = FindFollowed(st.st_dev, st.st_ino);
    if (!f) {
        followed.push_back({st.st_dev, st.st_ino, {}, {}});
        f = &followed.back();
        ReadWhole(path, f->dev, f->ino, f->durable);
    }
    AddPath(*f, path);
    return f;
}

// What the cut leaves of a file that holds `now` and last reached the disk as `durable`.
std::string LeftByCut(const std::string& name, const std::string& durable, const std::string& now) {
    constexpr size_t FirstPage = 512;
    switch (armedForm) {
    case PowerLossForm::SyncedOnly: return durable;
    case PowerLossForm::OneFileKept:
        return strcasecmp(name.c_str(), keptName.c_str()) == 0 ? now : durable;
    case PowerLossForm::NewFirstPage: {
        std::string left = durable;
        size_t head = std::min(FirstPage, now.size());
        if (left.size() < head) left.resize(head);
        std::copy(now.begin(), now.begin() + long(head), left.begin());
        return left;
    }
    case PowerLossForm::OldFirstPage: {
        // A file that reaches past its first page has that length on the disk; one that
        // does not is only its first page, as last synced.
        if (now.size() <= FirstPage) return durable;
        std::string left = now;
        size_t head = std::min(FirstPage, left.size());
        for (size_t i = 0; i < head; ++i) left[i] = i < durable.size() ? durable[i] : '\0';
        return left;
    }
    }
    return durable;
}

void PutBack(const FollowedFile& f) {
    for (const std::string& path : f.paths) {
        std::string now;
        if (!ReadWhole(path, f.dev, f.ino, now)) continue;
        std::string left = LeftByCut(BaseName(path), f.durable, now);
        int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return;
        if (ftruncate(fd, off_t(left.size())) == 0) WriteHostAt(fd, left.data(), left.size(), 0);
        close(fd);
        return;
    }
}

} // namespace

void ArmPowerLoss(PowerLossForm form, std::string_view kept) {
    armed = true;
    armedForm = form;
    keptName = std::string(kept);
    followed.clear();
}

void DisarmPowerLoss() {
    armed = false;
    keptName.clear();
    followed.clear();
}

bool PowerLossArmed() {
    return armed;
}

void NoteBeforeCreate(const std::string& hostPath) {
    if (!armed) return;
    int fd = open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return; // a new file: followed from its open, empty on the disk
    Follow(fd, hostPath);
    close(fd);
}

void NoteOpenedForWrite(int fd, const std::string& hostPath) {
    if (armed) Follow(fd, hostPath);
}

void NoteBeforeWrite(int fd, const std::string& hostPath) {
    if (armed) Follow(fd, hostPath);
}

void NoteSynced(int fd, const std::string& hostPath) {
    if (!armed) return;
    if (FollowedFile* f = Follow(fd, hostPath)) ReadWhole(hostPath, f->dev, f->ino, f->durable);
}

void NoteRenamedTo(const std::string& hostPath) {
    if (!armed) return;
    struct stat st {};
    if (stat(hostPath.c_str(), &st) != 0) return;
    if (FollowedFile* f = FindFollowed(st.st_dev, st.st_ino)) AddPath(*f, hostPath);
}

void NoteBeforeUnlink(const std::string& hostPath) {
    if (!armed) return;
    struct stat st {};
    if (lstat(hostPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink > 1) return;
    followed.erase(std::remove_if(followed.begin(), followed.end(),
                                  [&](const FollowedFile& f) {
                                      return f.dev == st.st_dev && f.ino == st.st_ino;
                                  }),
                   followed.end());
}

void CutPower() {
    for (const FollowedFile& f : followed) PutBack(f);
    _exit(FaultStopExitCode);
}
