// Discovery through the device link against simulated boards, in this
// process. Each test case runs in a process of its own.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "Attach.h"
#include "SimBoard.h"
#include "USBfun.h"
#include "USBfunDetail.h"
#include "UsbCompat.h"
#include "UsbTestSupport.h"

// Counting spy for usb_init(): this test binary is linked with
// --wrap=usb_init, so the device link's call arrives here and goes on to the
// real function.
namespace {
int usbInitCalls = 0;
}
extern "C" void __real_usb_init();
extern "C" void __wrap_usb_init()
{
    ++usbInitCalls;
    __real_usb_init();
}

namespace {

using namespace usbtest;
using simboard::Device;
using simboard::DeviceSpec;
using simboard::Request;
using simboard::StringFault;
using simboard::Testbed;

int discover(usb_dev_handle** device, const char* vendorName = nullptr,
             const char* productName = nullptr)
{
    return usbOpenDevice(device, kVendor, vendorName, kProduct, productName);
}

// The string-descriptor requests that arrived, in order.
std::vector<Request> stringRequests(const Testbed& testbed)
{
    std::vector<Request> strings;
    for (const Request& r : testbed.requests()) {
        if (r.kind == Request::Kind::Control && r.bmRequestType == 0x80 && r.bRequest == 6 &&
            (r.wValue >> 8) == 3)
            strings.push_back(r);
    }
    return strings;
}

// Sends one vendor request on `device` and says which node received it.
std::string nodeBehind(usb_dev_handle* device, const Testbed& testbed)
{
    std::size_t before = testbed.vendorRequests().size();
    wyslij_instrukcje(6, 1785, device);
    std::vector<Request> after = testbed.vendorRequests();
    return after.size() == before + 1 ? after.back().node : "(no request arrived)";
}

// ---- without names

struct NoNameCase {
    const char* name;
    std::vector<bool> openable; // one board each, in walk order
    int result;
    int taken; // index of the board taken, -1 none
};

// Shown by its name in test names and messages.
void PrintTo(const NoNameCase& c, std::ostream* os)
{
    *os << c.name;
}

class DiscoveryWithoutNames : public testing::TestWithParam<NoNameCase> {};

TEST_P(DiscoveryWithoutNames, TakesTheFirstBoardThatOpens)
{
    const NoNameCase& c = GetParam();
    Testbed testbed;
    testbed.addOther(0x046D, 0xC077); // something else on the bus comes first
    std::vector<Device*> boards;
    for (bool openable : c.openable) {
        DeviceSpec spec;
        spec.openable = openable;
        boards.push_back(&testbed.addBoard(spec));
    }

    usb_dev_handle* device = untouchedHandle();
    HandleCloser closer(device);
    EXPECT_EQ(discover(&device), c.result);

    if (c.taken < 0) {
        EXPECT_EQ(device, untouchedHandle());
    } else {
        ASSERT_NE(device, untouchedHandle());
        EXPECT_EQ(nodeBehind(device, testbed), boards[c.taken]->node());
    }
    for (std::size_t i = 0; i < boards.size(); ++i) {
        SCOPED_TRACE("board " + std::to_string(i));
        EXPECT_EQ(boards[i]->programOpens(), static_cast<int>(i) == c.taken ? 1 : 0);
        EXPECT_EQ(boards[i]->programCloses(), 0);
    }
    EXPECT_TRUE(stringRequests(testbed).empty()) << "no names, so no string is read";
}

INSTANTIATE_TEST_SUITE_P(Boards, DiscoveryWithoutNames,
                         testing::Values(NoNameCase{"FirstOfTwo", {true, true}, 0, 0},
                                         NoNameCase{
                                             "FirstUnopenableSecondTaken", {false, true}, 0, 1},
                                         NoNameCase{"OnlyBoardUnopenable", {false}, 2, -1},
                                         NoNameCase{"NoBoard", {}, 1, -1}),
                         caseName<NoNameCase>);

// ---- with names: how the manufacturer string is read and compared

struct NameCase {
    const char* name;
    std::u16string manufacturer;
    std::uint8_t iManufacturer;
    StringFault fault; // on iManufacturer
    std::string wanted;
    int result;
};

// The cases' faults are made by functions, not braces: GCC 12 takes a
// brace-made StringFault's vector for maybe uninitialized in an optimised
// build.
StringFault proper()
{
    return {};
}

StringFault failing()
{
    return {StringFault::Kind::Fail, {}};
}

StringFault raw(std::vector<std::uint8_t> bytes)
{
    return {StringFault::Kind::Raw, std::move(bytes)};
}

// Shown by its name in test names and messages.
void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << c.name;
}

class DiscoveryByName : public testing::TestWithParam<NameCase> {};

TEST_P(DiscoveryByName, ComparesTheManufacturerAsReadByteWise)
{
    const NameCase& c = GetParam();
    Testbed testbed;
    DeviceSpec spec;
    spec.manufacturer = c.manufacturer;
    spec.iManufacturer = c.iManufacturer;
    spec.productName = u"AVR USB";
    Device& board = testbed.addBoard(spec);
    board.setStringFault(c.iManufacturer, c.fault);

    usb_dev_handle* device = untouchedHandle();
    HandleCloser closer(device);
    EXPECT_EQ(discover(&device, c.wanted.c_str(), "AVR USB"), c.result);

    std::vector<Request> strings = stringRequests(testbed);
    ASSERT_FALSE(strings.empty());
    EXPECT_EQ(strings[0].wValue, 0x0300 + c.iManufacturer);
    EXPECT_EQ(strings[0].wIndex, 0x0409);
    EXPECT_EQ(strings[0].wLength, 256);
    // The product string is read only once the manufacturer matched.
    EXPECT_EQ(strings.size(), c.result == 0 ? 2u : 1u);
    EXPECT_EQ(board.programOpens(), 1);
    if (c.result == 0) {
        EXPECT_NE(device, untouchedHandle());
        EXPECT_EQ(board.programCloses(), 0);
    } else {
        EXPECT_EQ(device, untouchedHandle());
        EXPECT_TRUE(board.waitForProgramCloses(1, kWait)) << "the board was not closed";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Strings, DiscoveryByName,
    testing::Values(NameCase{"Matches", u"simboard", 1, proper(), "simboard", 0},
                    NameCase{"Differs", u"simboard", 1, proper(), "simboarx", 1},
                    NameCase{"LatinOneUnitIsThatByte", u"Caf\u00E9", 1, proper(), "Caf\xE9", 0},
                    // "Łódź": Ł and ź lie above U+00FF and read as '?'.
                    NameCase{"UnitAboveFFMatchesQuestionMark", u"\u0141\u00F3d\u017A", 1, proper(),
                             "?\xF3"
                             "d?",
                             0},
                    // The same name in Windows-1250 never matches.
                    NameCase{"CodePageSpellingDiffers", u"\u0141\u00F3d\u017A", 1, proper(),
                             "\xA3\xF3\x64\x9F", 1},
                    NameCase{"TypeByteNot3ReadsAsEmpty", u"simboard", 1,
                             raw({6, 2, 'a', 0, 'b', 0}), "", 0},
                    NameCase{"TypeByteNot3DiffersFromItsBytes", u"simboard", 1,
                             raw({6, 2, 'a', 0, 'b', 0}), "ab", 1},
                    NameCase{"ShortReplyUsesBytesReceived", u"simboard", 1,
                             raw({10, 3, 'a', 0, 'b', 0}), "ab", 0},
                    NameCase{"IndexZeroReadsLanguageList", u"simboard", 0, proper(), "?", 0},
                    NameCase{"ReadFails", u"simboard", 1, failing(), "simboard", 3}),
    caseName<NameCase>);

TEST(DiscoveryByName, ProductStringTimeOutGives3AndClosesTheBoard)
{
    Testbed testbed;
    Device& board = testbed.addBoard();
    board.setStringFault(2, {StringFault::Kind::Timeout, {}});

    usb_dev_handle* device = untouchedHandle();
    HandleCloser closer(device);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(discover(&device, "simboard", "AVR USB"), 3);
    const auto took = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(device, untouchedHandle());
    std::vector<Request> strings = stringRequests(testbed);
    ASSERT_EQ(strings.size(), 2u);
    EXPECT_EQ(strings[1].wValue, 0x0302);
    // Given up at its 1000 ms time-out: libusb counts it on the monotonic
    // clock inside this call, so the call took at least that long on the
    // same clock.
    EXPECT_GE(took, std::chrono::milliseconds(1000));
    // And well before a vendor request's 5000: the board's own figure runs
    // from the submission's arrival on its thread to the discard's, which
    // falls short of the time-out by the first delay and exceeds it by the
    // second; 3000 ms is room for a loaded machine.
    EXPECT_LT(strings[1].discardedAfterMs, 4000u);
    EXPECT_TRUE(board.waitForProgramCloses(1, kWait));
    EXPECT_EQ(board.programOpens(), 1);
}

// ---- with names: the last board examined decides the code

enum class Board { Unopenable, ReadFails, OtherName, Matching };

struct SequenceCase {
    const char* name;
    std::vector<Board> boards; // in walk order
    int result;
};

void PrintTo(const SequenceCase& c, std::ostream* os)
{
    *os << c.name;
}

class DiscoverySequence : public testing::TestWithParam<SequenceCase> {};

TEST_P(DiscoverySequence, LastBoardExaminedDecidesTheCode)
{
    const SequenceCase& c = GetParam();
    Testbed testbed;
    std::vector<Device*> boards;
    for (Board kind : c.boards) {
        DeviceSpec spec;
        spec.openable = kind != Board::Unopenable;
        if (kind == Board::OtherName)
            spec.manufacturer = u"someone else";
        Device& board = testbed.addBoard(spec);
        if (kind == Board::ReadFails)
            board.setStringFault(spec.iManufacturer, {StringFault::Kind::Fail, {}});
        boards.push_back(&board);
    }

    usb_dev_handle* device = untouchedHandle();
    HandleCloser closer(device);
    EXPECT_EQ(discover(&device, "simboard", "AVR USB"), c.result);

    EXPECT_EQ(device != untouchedHandle(), c.result == 0);
    for (std::size_t i = 0; i < boards.size(); ++i) {
        SCOPED_TRACE("board " + std::to_string(i));
        bool opened = c.boards[i] != Board::Unopenable;
        bool taken = c.boards[i] == Board::Matching;
        if (opened && !taken) {
            EXPECT_TRUE(boards[i]->waitForProgramCloses(1, kWait)) << "it was not closed";
        }
        EXPECT_EQ(boards[i]->programOpens(), opened ? 1 : 0);
        EXPECT_EQ(boards[i]->programCloses(), opened && !taken ? 1 : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Boards, DiscoverySequence,
    testing::Values(
        SequenceCase{"UnopenableThenOtherName", {Board::Unopenable, Board::OtherName}, 1},
        SequenceCase{"ReadFailsThenUnopenable", {Board::ReadFails, Board::Unopenable}, 2},
        SequenceCase{"UnopenableThenReadFails", {Board::Unopenable, Board::ReadFails}, 3},
        SequenceCase{"ReadFailsThenOtherName", {Board::ReadFails, Board::OtherName}, 1},
        SequenceCase{"OtherNameThenMatching", {Board::OtherName, Board::Matching}, 0}),
    caseName<SequenceCase>);

// ---- exactly one name given: the null one matches any device unread

struct OneNameCase {
    const char* name;
    const char* vendorName;
    const char* productName;
    int result;
    std::uint16_t stringRead; // wValue of the only string request
};

// Shown by its name in test names and messages.
void PrintTo(const OneNameCase& c, std::ostream* os)
{
    *os << c.name;
}

class DiscoveryWithOneName : public testing::TestWithParam<OneNameCase> {};

TEST_P(DiscoveryWithOneName, ReadsOnlyTheGivenName)
{
    const OneNameCase& c = GetParam();
    Testbed testbed;
    testbed.addBoard();

    usb_dev_handle* device = untouchedHandle();
    HandleCloser closer(device);
    EXPECT_EQ(discover(&device, c.vendorName, c.productName), c.result);

    EXPECT_EQ(device != untouchedHandle(), c.result == 0);
    std::vector<Request> strings = stringRequests(testbed);
    ASSERT_EQ(strings.size(), 1u);
    EXPECT_EQ(strings[0].wValue, c.stringRead);
}

INSTANTIATE_TEST_SUITE_P(
    Names, DiscoveryWithOneName,
    testing::Values(OneNameCase{"ProductOnlyMatches", nullptr, "AVR USB", 0, 0x0302},
                    OneNameCase{"ProductOnlyDiffers", nullptr, "Other", 1, 0x0302},
                    OneNameCase{"ManufacturerOnlyMatches", "simboard", nullptr, 0, 0x0301},
                    OneNameCase{"ManufacturerOnlyDiffers", "Other", nullptr, 1, 0x0301}),
    caseName<OneNameCase>);

// ---- scanning

TEST(DiscoveryScan, HundredCallsWithoutBoardInitialiseOnceAndScanEveryTime)
{
    Testbed testbed;
    testbed.addOther(0x046D, 0xC077);
    usb_dev_handle* device = untouchedHandle();
    HandleCloser closer(device);
    for (int call = 1; call <= 100; ++call)
        ASSERT_EQ(nawiaz_kontakt(&device, kVendor, nullptr, kProduct, nullptr), 1)
            << "call " << call;
    EXPECT_EQ(usbInitCalls, 1);
    EXPECT_EQ(testbed.scans(), 100);
    EXPECT_EQ(device, untouchedHandle());
}

TEST(DiscoveryScan, WalksBusNumbersUpThenDevicesInOrderOfAdding)
{
    Testbed testbed;
    DeviceSpec onBus2;
    onBus2.bus = 2;
    Device& a = testbed.addBoard(onBus2);
    Device& b = testbed.addBoard();
    testbed.addOther(0x046D, 0xC077);
    Device& c = testbed.addBoard();
    Device& d = testbed.addBoard(onBus2);

    // No board carries the wanted names, so every one is opened and asked
    // for its manufacturer, in walk order.
    usb_dev_handle* device = untouchedHandle();
    HandleCloser closer(device);
    EXPECT_EQ(discover(&device, "nobody", "nothing"), 1);

    std::vector<std::string> order;
    for (const Request& r : stringRequests(testbed))
        order.push_back(r.node);
    EXPECT_EQ(order, (std::vector<std::string>{b.node(), c.node(), a.node(), d.node()}));
}

// The device behind the handle discovery took, for naming the board taken.
TEST(DiscoveryScan, TheTakenHandleLeadsBackToItsDevice)
{
    Testbed testbed;
    DeviceSpec refusing;
    refusing.openable = false;
    testbed.addBoard(refusing);
    Device& second = testbed.addBoard();

    usb_dev_handle* device = untouchedHandle();
    HandleCloser closer(device);
    ASSERT_EQ(discover(&device), 0);
    usb_device* dev = usbcompat::deviceOf(device);
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(std::string(dev->bus->dirname) + "/" + dev->filename, second.node());
    EXPECT_EQ(usbcompat::deviceOf(nullptr), nullptr);
}

// Strings read as discovery reads them, by the 8-bit rule, or the failure.
TEST(DiscoveryScan, ReadsAStringDescriptorAsDiscoveryDoes)
{
    Testbed testbed;
    DeviceSpec spec;
    spec.manufacturer = u"Zak\u0142ad \u00d3"; // U+0142 is above 8 bits, U+00D3 is not
    Device& board = testbed.addBoard(spec);
    board.setStringFault(2, {StringFault::Kind::Fail, {}});
    usb_dev_handle* device = openBoard();
    HandleCloser closer(device);
    ASSERT_NE(device, nullptr);

    char text[usbfun::kTextBufferSize];
    EXPECT_EQ(usbfun::readStringDescriptor(device, 1, text), 8);
    EXPECT_STREQ(text, "Zak?ad \xd3");
    EXPECT_EQ(usbfun::readStringDescriptor(device, 2, text), -EPIPE);
    EXPECT_STREQ(text, "");
    std::vector<Request> strings = stringRequests(testbed);
    ASSERT_EQ(strings.size(), 2u);
    EXPECT_EQ(strings[0].wIndex, 0x0409);
    EXPECT_EQ(strings[1].wValue, 0x0302);
}

class DiscoveryOfLateBoard : public testing::TestWithParam<int> {};

TEST_P(DiscoveryOfLateBoard, FindsItFirstOnTheScanItAppearsIn)
{
    Testbed testbed;
    DeviceSpec late;
    late.bus = GetParam();
    late.appearOnScan = 3;
    Device& board = testbed.addBoard(late);

    usb_dev_handle* device = untouchedHandle();
    HandleCloser closer(device);
    EXPECT_EQ(discover(&device), 1);
    EXPECT_EQ(discover(&device), 1);
    EXPECT_EQ(discover(&device), 0);
    EXPECT_EQ(testbed.scans(), 3);
    ASSERT_NE(device, untouchedHandle());
    EXPECT_EQ(nodeBehind(device, testbed), board.node());
}

INSTANTIATE_TEST_SUITE_P(Bus, DiscoveryOfLateBoard, testing::Values(1, 2));

TEST(DiscoveryScan, FindsABoardOnBus255)
{
    Testbed testbed;
    DeviceSpec last;
    last.bus = 255;
    Device& board = testbed.addBoard(last);
    usb_dev_handle* device = untouchedHandle();
    HandleCloser closer(device);
    ASSERT_EQ(discover(&device), 0);
    EXPECT_EQ(board.node(), "255/001");
    EXPECT_EQ(nodeBehind(device, testbed), board.node());
}

TEST(DiscoveryScan, OfAHundredBoardsTakesTheFirstAndOpensNoOther)
{
    Testbed testbed;
    std::vector<Device*> boards;
    for (int i = 0; i < 100; ++i)
        boards.push_back(&testbed.addBoard());
    usb_dev_handle* device = untouchedHandle();
    HandleCloser closer(device);
    ASSERT_EQ(discover(&device), 0);
    EXPECT_EQ(nodeBehind(device, testbed), boards.front()->node());
    int opened = 0;
    for (const Device* board : boards)
        opened += board->programOpens();
    EXPECT_EQ(opened, 1);
}

// Devices with other IDs whose descriptors break the rules, all on the bus
// before the board and one after it: the device library skips or copes with
// them, and the board is found and driven as ever. The sanitizer build runs
// this too.
TEST(DiscoveryScan, OtherDevicesWithBrokenDescriptorsDoNoHarm)
{
    Testbed testbed;
    for (simboard::Malformed kind : simboard::kAllMalformed)
        testbed.addMalformed(kind);
    Device& board = testbed.addBoard();
    testbed.addMalformed(simboard::Malformed::EndpointLength2);

    for (int call = 1; call <= 3; ++call) {
        usb_dev_handle* device = untouchedHandle();
        HandleCloser closer(device);
        ASSERT_EQ(discover(&device), 0) << "call " << call;
        EXPECT_EQ(nodeBehind(device, testbed), board.node());
    }
}

// A node whose open fails with an errno that libusb-1.0 folds into
// LIBUSB_ERROR_IO: usb_open() keeps the kernel's errno for the diagnostics,
// while discovery and the start-up answer as they always have (result 2, the
// node named as refused).
class OpenFailure : public testing::TestWithParam<int> {};

TEST_P(OpenFailure, KeepsTheKernelsErrnoAndDiscoveryGives2)
{
    const int error = GetParam();
    Testbed testbed;
    DeviceSpec spec;
    spec.openError = error;
    Device& board = testbed.addBoard(spec);

    usb_init();
    usb_find_busses();
    usb_find_devices();
    usb_device* found = nullptr;
    for (usb_bus* bus = usb_get_busses(); bus != nullptr; bus = bus->next) {
        for (usb_device* dev = bus->devices; dev != nullptr; dev = dev->next) {
            if (usbfun::isBoard(*dev))
                found = dev;
        }
    }
    ASSERT_NE(found, nullptr);
    errno = 0;
    EXPECT_EQ(usb_open(found), nullptr);
    EXPECT_EQ(errno, error) << strerrorname_np(errno);

    usb_dev_handle* device = untouchedHandle();
    EXPECT_EQ(discover(&device), USBOPEN_ERR_ACCESS);
    EXPECT_EQ(device, untouchedHandle());
    handle = untouchedHandle();
    EXPECT_EQ(usbfun::attachBoard(usbOpenDevice).refusedNode, board.devicePath());
    EXPECT_EQ(board.programOpens(), 0);

    board.setOpenError(0);
    HandleCloser closer(device);
    EXPECT_EQ(discover(&device), USBOPEN_SUCCESS) << "the node opens again";
}

INSTANTIATE_TEST_SUITE_P(Errno, OpenFailure,
                         testing::Values(EPERM, EBUSY, EMFILE, ENXIO, EROFS, EINTR, EACCES),
                         [](const testing::TestParamInfo<int>& errorCase) {
                             return std::string(strerrorname_np(errorCase.param));
                         });

// ---- start-up

TEST(Attach, SelectsConfigurationOneAndClaimsInterfaceZero)
{
    Testbed testbed;
    Device& board = testbed.addBoard();

    HandleCloser closer(handle);
    ASSERT_TRUE(usbfun::attachBoard(nawiaz_kontakt).attached);

    ASSERT_NE(handle, nullptr);
    std::vector<std::string> seen;
    for (const Request& r : testbed.requests())
        seen.push_back(r.node + " " + r.describe());
    EXPECT_EQ(seen, (std::vector<std::string>{board.node() + " set configuration 1",
                                              board.node() + " claim interface 0"}));
}

// Without a board the last attempt's result decides what the program says:
// a board found and refused at the 100th attempt is named, whatever came
// before; one that has gone by then is not.
struct RefusedCase {
    const char* name;
    int appearOnScan;
    int goneOnScan;
    bool named;
};

void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.name;
}

class AttachRefused : public testing::TestWithParam<RefusedCase> {};

TEST_P(AttachRefused, NamesTheBoardOnlyWhenTheLastAttemptWasRefused)
{
    const RefusedCase& c = GetParam();
    Testbed testbed;
    DeviceSpec spec;
    spec.openable = false;
    spec.appearOnScan = c.appearOnScan;
    spec.goneOnScan = c.goneOnScan;
    Device& board = testbed.addBoard(spec);

    handle = untouchedHandle();
    const usbfun::Attachment attachment = usbfun::attachBoard(usbOpenDevice);
    EXPECT_FALSE(attachment.attached);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(attachment.refusedNode, c.named ? board.devicePath() : "");
    EXPECT_EQ(testbed.scans(), 100);
    EXPECT_EQ(board.programOpens(), 0);
    EXPECT_TRUE(testbed.requests().empty());
}

INSTANTIATE_TEST_SUITE_P(LastAttempt, AttachRefused,
                         testing::Values(RefusedCase{"RefusedEveryTime", 0, 0, true},
                                         RefusedCase{"FirstSeenAtTheLastAttempt", 100, 0, true},
                                         RefusedCase{"GoneAtTheLastAttempt", 0, 100, false}),
                         caseName<RefusedCase>);

TEST(Attach, RetriesUntilTheBoardAppears)
{
    Testbed testbed;
    DeviceSpec late;
    late.appearOnScan = 5;
    testbed.addBoard(late);

    HandleCloser closer(handle);
    ASSERT_TRUE(usbfun::attachBoard(nawiaz_kontakt).attached);

    EXPECT_EQ(testbed.scans(), 5);
    EXPECT_EQ(testbed.requests().size(), 2u); // configuration and interface
}

} // namespace
