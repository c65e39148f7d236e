#include "Report.h"

namespace avrusb {

const char* statusName(Status status)
{
    switch (status) {
    case Status::Ok:
        return "ok";
    case Status::Failure:
        return "failure";
    case Status::Usage:
        return "usage";
    case Status::NoBoard:
        return "no-board";
    case Status::AccessRefused:
        return "access-refused";
    case Status::Busy:
        return "busy";
    case Status::TransferFailed:
        return "transfer-failed";
    case Status::EchoMismatch:
        return "echo-mismatch";
    case Status::SeveralBoards:
        return "several-boards";
    }
    return "failure";
}

std::string describe(const Place& place)
{
    return "port " + place.port + " (bus " + std::to_string(place.bus) + ", device " +
           std::to_string(place.device) + ")";
}

Status exitStatus(const Report& report)
{
    return report.failure ? report.failure->status : Status::Ok;
}

} // namespace avrusb
