#include "Causes.h"

#include <cerrno>
#include <cstring>

namespace avrusb {

const char* accessName(Access access)
{
    switch (access) {
    case Access::Ok:
        return "ok";
    case Access::Refused:
        return "access refused";
    case Access::Busy:
        return "busy";
    case Access::Gone:
        return "gone";
    case Access::Failed:
        return "failed";
    case Access::NotUsed:
        return "not used";
    }
    return "failed";
}

const char* accessKey(Access access)
{
    switch (access) {
    case Access::Refused:
        return "refused";
    case Access::NotUsed:
        return "not-used";
    default:
        return accessName(access);
    }
}

Access accessOf(int error)
{
    switch (error) {
    case 0:
        return Access::Ok;
    case EACCES: // the node's permissions
    case EPERM:  // a container's device rules, a security policy
    case EROFS:  // /dev mounted read-only
        return Access::Refused;
    case ENODEV:
    case ENOENT:
    case ENXIO:
        return Access::Gone;
    case EBUSY:
        return Access::Busy;
    default:
        return Access::Failed;
    }
}

std::string errnoName(int negativeErrno)
{
    // strerrorname_np() is glibc's (2.32 on): every value it knows, by name.
    if (const char* name = strerrorname_np(-negativeErrno))
        return name;
    return "E" + std::to_string(-negativeErrno);
}

TransferFault transferFault(int negativeErrno)
{
    switch (-negativeErrno) {
    case ETIMEDOUT:
        return TransferFault::TimedOut;
    case EPIPE:
        return TransferFault::Stalled;
    case ENODEV:
    case ENOENT:
        return TransferFault::Gone;
    case EOVERFLOW:
        return TransferFault::Overflow;
    default:
        return TransferFault::Other;
    }
}

std::string failureReason(int negativeErrno, int timeoutMs)
{
    switch (transferFault(negativeErrno)) {
    case TransferFault::TimedOut:
        return "timed out after " + std::to_string(timeoutMs) + " ms";
    case TransferFault::Stalled:
        return "stalled";
    case TransferFault::Gone:
        return "device gone";
    case TransferFault::Overflow:
        return "the board sent more than was asked for";
    case TransferFault::Other:
        break;
    }
    return std::strerror(-negativeErrno);
}

} // namespace avrusb
