// The one table from host errno values to DOS error numbers.
#include "platform/dos_error.h"

#include <cerrno>

namespace {

// DOS's "general failure": a device error that is not a missing medium.
constexpr int DosGeneralFailure = 31;

struct ErrnoMapping {
    int err;
    int dos;
};

// A host condition that DOS has no number for falls back to "access denied", DOS's own
// answer to a request it refuses. ENOSPC appears here for completeness: a write on a full
// disk is reported as a short count by DosWrite, never as an error.
constexpr ErrnoMapping ErrnoTable[] = {
    {ENOENT, DosFileNotFound},    {ENOTDIR, DosPathNotFound},    {ENAMETOOLONG, DosPathNotFound},
    {ELOOP, DosPathNotFound},     {EMFILE, DosTooManyOpenFiles}, {ENFILE, DosTooManyOpenFiles},
    {EACCES, DosAccessDenied},    {EPERM, DosAccessDenied},      {EISDIR, DosAccessDenied},
    {ENOTEMPTY, DosAccessDenied}, {EEXIST, DosAccessDenied},     {EBUSY, DosAccessDenied},
    {ETXTBSY, DosAccessDenied},   {EINVAL, DosAccessDenied},     {EBADF, DosInvalidHandle},
    {EXDEV, DosNotSameDevice},    {EROFS, DosWriteProtected},    {ENOSPC, DosDiskFull},
    {EDQUOT, DosDiskFull},        {EFBIG, DosDiskFull},          {EIO, DosGeneralFailure},
    {ENXIO, DosDriveNotReadyDos}, {ENODEV, DosDriveNotReadyDos}, {ENOMEDIUM, DosDriveNotReadyDos},
};

} // namespace

int DosErrorFromErrno(int err) {
    if (err == 0) return DosOk;
    for (const ErrnoMapping& m : ErrnoTable)
        if (m.err == err) return m.dos;
    return DosAccessDenied;
}
