// Access to the board without a desktop session: a user in the node's group
// (the udev rule's GROUP="plugdev", MODE="0660") may use it, and one who is
// not hears what would help. avrusb runs as another user (nobody) and
// groups, through setpriv(1), which needs the test to run as root, as it
// does on CI; it runs from a copy that user can reach, since a build folder
// in root's home (mode 0700) is not.
#include <grp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "RunAvrusb.h"
#include "SimBoard.h"
#include "StrictJson.h"

namespace {

using avrusbtest::has;
using avrusbtest::Outcome;
using avrusbtest::runAvrusb;
using avrusbtest::RunOptions;
using simboard::Device;
using simboard::DeviceSpec;
using simboard::Testbed;

constexpr int kNobody = 65534;

gid_t plugdev()
{
    const group* entry = getgrnam("plugdev");
    return entry != nullptr ? entry->gr_gid : 46; // Debian's number for it
}

std::string plugdevName()
{
    const group* entry = getgrgid(plugdev());
    return entry != nullptr ? entry->gr_name : std::to_string(plugdev());
}

// nobody, in the groups given (none: no supplementary group at all).
RunOptions asNobody(const std::vector<gid_t>& groups)
{
    RunOptions options;
    options.as = {"--reuid=" + std::to_string(kNobody), "--regid=" + std::to_string(kNobody)};
    if (groups.empty()) {
        options.as.push_back("--clear-groups");
    } else {
        std::string list;
        for (gid_t gid : groups)
            list += (list.empty() ? "" : ",") + std::to_string(gid);
        options.as.push_back("--groups=" + list);
    }
    return options;
}

class AvrusbAccess : public testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "running avrusb as another user needs root";
        testbed_.shareWithOtherUsers();
        copy_ = std::make_unique<avrusbtest::ReachableCopy>();
        if (const auto why = copy_->unreachableBy(testbed_.childEnvironment(), asNobody({})))
            GTEST_SKIP() << *why;
    }

    // avrusb run as nobody in `groups`, from the copy.
    Outcome run(const std::vector<std::string>& args, const std::vector<gid_t>& groups)
    {
        return runAvrusb(args, copy_->environment(testbed_.childEnvironment()),
                         copy_->run(asNobody(groups)));
    }

    Testbed testbed_;
    std::unique_ptr<avrusbtest::ReachableCopy> copy_;
};

TEST_F(AvrusbAccess, AUserInTheNodesGroupMayUseTheBoard)
{
    DeviceSpec rule; // as the udev rule leaves the node: root:plugdev 0660
    rule.nodeMode = 0660;
    rule.nodeGroup = static_cast<int>(plugdev());
    testbed_.addBoard(rule);

    Outcome member = run({"servo", "5"}, {plugdev()});
    EXPECT_EQ(member.status, 0) << member.err;
    EXPECT_EQ(member.out, "servo value 1575\n");
    ASSERT_EQ(testbed_.vendorRequests().size(), 1u);

    // Not in the group, no seat: refused, and told both ways in.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"servo", "5"}, std::vector<std::string>{"list"}}) {
        Outcome stranger = run(args, {});
        EXPECT_EQ(stranger.status, 4) << args[0] << ": " << stranger.err;
        const std::vector<std::string> parts = {
            "/dev/bus/usb/001/002 is refused", "for the group " + plugdevName(),
            "sudo adduser nobody " + plugdevName(), "log in again", "desktop session"};
        for (const std::string& part : parts)
            EXPECT_TRUE(has(stranger.err, part)) << "no \"" << part << "\" in " << stranger.err;
    }
    EXPECT_EQ(testbed_.vendorRequests().size(), 1u) << "nothing sent when refused";
}

// Without the package's rule the node is root's alone, or of root's group
// (Debian's default node is root:root 0664): only installing the rule (or
// the package) helps, and no group but the rule's is named to join.
TEST_F(AvrusbAccess, ANodeWithoutTheRuleNeedsTheRule)
{
    std::vector<std::pair<unsigned, Device*>> boards;
    for (unsigned mode : {0644u, 0664u, 0660u, 0600u}) {
        DeviceSpec noRule;
        noRule.nodeMode = mode;
        noRule.nodeGroup = 0; // root
        boards.emplace_back(mode, &testbed_.addBoard(noRule));
    }
    for (const auto& [mode, board] : boards) {
        for (const std::vector<gid_t>& groups :
             {std::vector<gid_t>{plugdev()}, std::vector<gid_t>{}}) {
            SCOPED_TRACE(testing::Message()
                         << std::oct << mode << std::dec << " in " << groups.size() << " groups");
            Outcome stop = run({"--device", board->sysName(), "stop"}, groups);
            EXPECT_EQ(stop.status, 4);
            EXPECT_TRUE(has(stop.err, "install the avrusb package, or its udev rule")) << stop.err;
            EXPECT_FALSE(has(stop.err, "adduser nobody root")) << stop.err;
            EXPECT_FALSE(has(stop.err, "for the group root")) << stop.err;
        }
    }
    EXPECT_TRUE(testbed_.vendorRequests().empty());
}

} // namespace
