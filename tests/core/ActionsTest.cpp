// What each of the operator's actions sends, as wire values: the request
// numbers and values the board receives.
#include <gtest/gtest.h>

#include <vector>

#include "Actions.h"
#include "Protocol.h"

namespace actions {

// Shown as "{request, value}" in failure messages.
void PrintTo(const VendorRequest& r, std::ostream* os)
{
    *os << "{" << r.request << ", " << r.value << "}";
}

} // namespace actions

namespace {

using actions::VendorRequest;

// The vectors are compared in order, so the direction (request 5) must come before the period
// (request 6). The period is 600000 / (rpm * steps), or 300000 / (rpm * steps) in mode 2, rounded
// down: 7 * 48 = 336 gives 1785 and 892. RPM 0 still sends both requests, with period 0.
TEST(Actions, TurnSendsTheDirectionThenThePeriod)
{
    struct Case {
        int direction, rpm, steps, mode;
        std::vector<VendorRequest> sent;
    };
    const Case cases[] = {
        {protocol::kRight, 7, 48, 0, {{5, 0}, {6, 1785}}},
        {protocol::kLeft, 7, 48, 2, {{5, 1}, {6, 892}}},
        {protocol::kRight, 0, 48, 0, {{5, 0}, {6, 0}}}, // RPM 0: the motor stands
        {protocol::kLeft, 0, 0, 1, {{5, 1}, {6, 0}}},
        {protocol::kRight, 1, 1, 0, {{5, 0}, {6, 65535}}}, // limited to 16 bits
        {protocol::kRight, 100, 100, 2, {{5, 0}, {6, 30}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(actions::turn(c.direction, c.rpm, c.steps, c.mode), c.sent)
            << "direction " << c.direction << ", rpm " << c.rpm << ", steps " << c.steps
            << ", mode " << c.mode;
}

TEST(Actions, EachOtherActionSendsOneRequest)
{
    // A servo position p is sent as 1500 + 15 * p, so 37 gives 2055. The four flags are the bits
    // 8, 4, 2 and 1 in the order written, so the first and last together give 9, and an empty list
    // clears all four.
    const std::pair<VendorRequest, VendorRequest> cases[] = {
        {actions::stop(), {6, 0}},
        {actions::selectMode(0), {4, 0}},
        {actions::selectMode(2), {4, 2}},
        {actions::moveServo(0), {9, 1500}},
        {actions::moveServo(1), {9, 1515}},
        {actions::moveServo(37), {9, 2055}},
        {actions::moveServo(100), {9, 3000}},
        {actions::setOutputs({true, false, false, true}), {1, 9}},
        {actions::setOutputs({false, true, true, false}), {1, 6}},
        {actions::setOutputs({}), {1, 0}},
    };
    for (const auto& [asked, sent] : cases)
        EXPECT_EQ(asked, sent);
}

TEST(Protocol, DescribesEachRequestInWords)
{
    // Words are added only where the value has a meaning: pattern 16 lies beyond the four output
    // bits and direction 2 is neither left nor right, so both keep the bare number, and request 7
    // has no name at all.
    const std::pair<std::pair<int, unsigned>, const char*> cases[] = {
        {{6, 1785}, "request 6 (step period) value 1785"},
        {{1, 9}, "request 1 (output pattern) value 9 (A+ B-)"},
        {{1, 0}, "request 1 (output pattern) value 0 (all off)"},
        {{1, 16}, "request 1 (output pattern) value 16"},
        {{4, 2}, "request 4 (stepping mode) value 2"},
        {{5, 1}, "request 5 (direction) value 1 (left)"},
        {{5, 0}, "request 5 (direction) value 0 (right)"},
        {{5, 2}, "request 5 (direction) value 2"},
        {{9, 2055}, "request 9 (servo value) value 2055"},
        {{0, 4660}, "request 0 (echo) value 4660"},
        {{7, 3}, "request 7 value 3"},
    };
    for (const auto& [request, line] : cases)
        EXPECT_EQ(protocol::describe(request.first, request.second), line);
}

TEST(Protocol, OnlyTheLow16BitsOfAValueTravel)
{
    // 600000 - 9 * 65536 = 10176: a period that was not limited first would arrive as a much
    // shorter one.
    EXPECT_EQ(protocol::wireValue(600000), 10176);
    EXPECT_EQ(protocol::wireValue(-1), 0xFFFF);
    EXPECT_EQ(protocol::wireValue(65536), 0);
    EXPECT_EQ(protocol::wireValue(1785), 1785);
}

} // namespace
