// Each program under valgrind's memcheck: start among devices whose
// descriptors break the rules, attach to the simulated board, send a few
// requests through real clicks, close. Valgrind ends the
// program with kValgrindError when it found an invalid access, a use of an
// uninitialised value or a definite leak that toolkit.supp does not explain,
// so the exit status alone tells whether our code is clean; on failure the
// report is printed.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "EndToEnd.h"
#include "XSession.h"
#include "ProgramUnderTest.h"
#include "Programs.h"
#include "SimBoard.h"
#include "lumivor/Layout.h"
#include "ostrevan/Layout.h"

namespace {

using namespace std::chrono_literals;
using harness::describe;

constexpr int kValgrindError = 97;
// Everything runs several times slower under memcheck, and CI has two cores.
constexpr auto kStartTimeout = 300s;
constexpr auto kTimeout = 120s;

std::vector<std::string> memcheck()
{
    return {VALGRIND,
            "--tool=memcheck",
            "--error-exitcode=" + std::to_string(kValgrindError),
            "--leak-check=full",
            "--show-leak-kinds=definite",
            "--errors-for-leak-kinds=definite",
            "--suppressions=" TOOLKIT_SUPPRESSIONS,
            "--gen-suppressions=all",
            "--num-callers=40"};
}

class Memcheck : public harness::EndToEndTest {
protected:
    void SetUp() override
    {
        harness::EndToEndTest::SetUp();
        for (simboard::Malformed kind : simboard::kAllMalformed)
            testbed.addMalformed(kind);
        testbed.addBoard();
    }

    // Starts the program under memcheck and waits until it has attached.
    harness::Window start(harness::ProgramUnderTest& program, const faults::Program& which)
    {
        harness::Window dialog =
            x->waitForWindow(which.title, kStartTimeout).value_or(harness::Window{});
        if (dialog.id == 0)
            ADD_FAILURE() << "no dialog; output:\n" << program.process().output();
        else if (!harness::waitForClaim(testbed, kStartTimeout))
            ADD_FAILURE() << "never claimed interface 0:" << describe(testbed.requests());
        return dialog;
    }

    void expectRequests(std::size_t count)
    {
        EXPECT_TRUE(testbed.waitForVendorRequests(count, kTimeout))
            << "expected " << count << " vendor requests:" << describe(testbed.vendorRequests());
    }

    void closeAndExpectClean(harness::ProgramUnderTest& program, const harness::Window& dialog)
    {
        x->close(dialog);
        const std::optional<int> status = program.process().waitExit(kTimeout);
        EXPECT_EQ(status, 0) << (status == kValgrindError ? "memcheck found errors" : "")
                             << "; output:\n"
                             << program.process().output();
        EXPECT_TRUE(x->windows(faults::kBoxTitle).empty());
    }

    simboard::Testbed testbed;
};

TEST_F(Memcheck, Lumivor)
{
    namespace layout = lumivor::layout;
    harness::ProgramUnderTest program(faults::lumivor().binary, testbed.childEnvironment(),
                                      memcheck());
    const harness::Window dialog = start(program, faults::lumivor());
    ASSERT_NE(dialog.id, 0u);

    const layout::Rect boxes[] = {layout::kOut4Box, layout::kOut1Box, layout::kOut4Box};
    std::size_t sent = 0;
    for (const layout::Rect& box : boxes) {
        x->click(dialog, layout::clickX(box), layout::clickY(box));
        expectRequests(++sent);
    }
    closeAndExpectClean(program, dialog);
}

TEST_F(Memcheck, Ostrevan)
{
    harness::ProgramUnderTest program(faults::ostrevan().binary, testbed.childEnvironment(),
                                      memcheck());
    const harness::Window dialog = start(program, faults::ostrevan());
    ASSERT_NE(dialog.id, 0u);

    // ">>" sends the direction and the period, "stop" the period 0, and a
    // click on the slider's trough at least one servo value.
    x->click(dialog, layout::kPrawo.centreX(), layout::kPrawo.centreY());
    expectRequests(2);
    x->click(dialog, layout::kStop.centreX(), layout::kStop.centreY());
    expectRequests(3);
    x->click(dialog, layout::kServo.x + layout::kServo.width * 3 / 4, layout::kServo.centreY());
    expectRequests(4);
    closeAndExpectClean(program, dialog);
}

} // namespace
