// serve's answers as a test reads them: the JSON object on the next line of
// its output.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "LiveSession.h"
#include "StrictJson.h"

namespace avrusbtest {

// The next answer, waiting at most `timeout` for it; null when none came.
inline jsontest::Value nextAnswer(LiveSession& session,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    const std::optional<std::string> out = session.nextLine(timeout);
    return out ? jsontest::parse(*out) : jsontest::Value();
}

// Writes `line` with its newline and reads the answer.
inline jsontest::Value answerTo(LiveSession& session, const std::string& line,
                                std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    session.send(line + "\n");
    return nextAnswer(session, timeout);
}

} // namespace avrusbtest
