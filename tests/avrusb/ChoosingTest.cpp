// Which device is the board, as a pure decision over the devices with the
// board's IDs and their strings: the cases the simulated board makes slow to
// set up, a session's board coming back among look-alikes above all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Choosing.h"

namespace {

using avrusb::Candidate;
using avrusb::chooseBoard;
using avrusb::DeviceStrings;
using avrusb::Status;
using avrusb::Wanted;

Candidate device(const std::string& port, std::optional<std::string> manufacturer,
                 std::optional<std::string> product)
{
    Candidate c;
    c.place.port = port;
    c.strings = {std::move(manufacturer), std::move(product), std::nullopt};
    return c;
}

TEST(AvrusbChoosing, ASessionTakesBackOnlyItsBoard)
{
    Wanted wanted;
    wanted.followed = avrusb::Identity{"1-1", {"simboard", "AVR USB", std::nullopt}};
    struct Case {
        const char* what;
        std::vector<Candidate> devices;
        std::optional<std::size_t> taken;
        Status status;
    };
    const Case cases[] = {
        {"back at its port",
         {device("1-2", "simboard", "AVR USB"), device("1-1", "simboard", "AVR USB")},
         1,
         Status::Ok},
        {"at another port, alone", {device("1-3", "simboard", "AVR USB")}, 0, Status::Ok},
        {"another device at its port",
         {device("1-1", "other", "AVR USB")},
         std::nullopt,
         Status::NoBoard},
        {"two look-alikes elsewhere",
         {device("1-2", "simboard", "AVR USB"), device("1-3", "simboard", "AVR USB")},
         std::nullopt,
         Status::SeveralBoards},
        {"a USBasp at its port",
         {device("1-1", "www.fischl.de", "USBasp")},
         std::nullopt,
         Status::NoBoard},
    };
    for (const Case& c : cases) {
        const avrusb::Chosen chosen = chooseBoard(c.devices, wanted);
        EXPECT_EQ(chosen.index, c.taken) << c.what;
        EXPECT_EQ(chosen.failure ? chosen.failure->status : Status::Ok, c.status) << c.what;
    }

    // A board without strings is taken back at its port alone.
    wanted.followed = avrusb::Identity{"1-1", {}};
    EXPECT_EQ(chooseBoard({device("1-1", std::nullopt, std::nullopt)}, wanted).index, 0u);
    EXPECT_FALSE(chooseBoard({device("1-2", std::nullopt, std::nullopt)}, wanted).index);
}

TEST(AvrusbChoosing, StringsByTheEightBitRuleAndTheOptions)
{
    EXPECT_EQ(avrusb::eightBitText("Warsztat \xc5\x81\xc3\xb3"
                                   "d\xc5\xba"),
              "Warsztat ?\xf3"
              "d?");
    EXPECT_EQ(avrusb::eightBitText("a\xff"
                                   "b"),
              "a?b")
        << "a byte that is not UTF-8";
    EXPECT_EQ(avrusb::eightBitText("\xf0\x9f\x98\x80"), "?");

    Wanted wanted;
    wanted.manufacturer = "Warsztat ?\xc3\xb3"
                          "d?"; // UTF-8, as list prints it
    const std::vector<Candidate> devices = {device("1-1", "simboard", "AVR USB"),
                                            device("1-2",
                                                   "Warsztat ?\xf3"
                                                   "d?",
                                                   "AVR USB"),
                                            device("1-3", std::nullopt, std::nullopt)};
    EXPECT_EQ(chooseBoard(devices, wanted).index, 1u);
    wanted.manufacturer = "Warsztat";
    EXPECT_EQ(chooseBoard(devices, wanted).failure->status, Status::NoBoard) << "whole, not a part";
    wanted.manufacturer.reset();
    wanted.product = "AVR USB";
    EXPECT_EQ(chooseBoard(devices, wanted).failure->status, Status::SeveralBoards);
}

} // namespace
