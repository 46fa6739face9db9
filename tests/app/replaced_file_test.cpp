// What a picture exported over a file leaves of that file, through the real binary run as root
// or as other users: the file keeps its owner, group, whole mode and other names and shows the
// new picture under each of them, also where a new file could not be it (another owner, a sticky
// folder, a hard link); under a file-size limit that stops the export, the older bytes stay with
// the same identity. A link that cannot be followed is refused with the system's reason.
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "capture.h"
#include "cbf_frame.h"
#include "test_files.h"
#include "test_users.h"
#include "xelpor_run.h"

namespace {

using Args = std::vector<std::string>;
using testfiles::RunResult;

const std::string kOlder = "OLD\n";
// Far below any picture of the frame below, far above what the run prints.
constexpr long long kSizeLimit = 2000;
constexpr unsigned kRoot = 0;

// Who takes part in a case: users by their slot of the test users, or root.
struct Who {
    bool root;
    unsigned slot;
    unsigned id() const { return root ? kRoot : testfiles::test_user_id(slot); }
};
constexpr Who kAsRoot{true, 0};
constexpr Who user(unsigned slot) { return Who{false, slot}; }

struct Case {
    const char* name;
    Who owner;          // the file's owner
    unsigned group;     // the file's group, a test user's slot; the writer is made a member of it
    mode_t mode;        // the file's whole mode
    bool hardLink;      // the file has a second name in the folder
    Who folderOwner;
    mode_t folderMode;
    Who writer;         // who exports
    bool inPlace;       // no new file can be the same file: the file itself takes the picture
};

const Case kCases[] = {
    {"ReadOnlyOfAnotherUserWithAHardLinkAsRoot", user(1), 1, 0444, true, kAsRoot, 0755, kAsRoot, true},
    {"ReadOnlyOfAnotherUserAsRoot", user(1), 1, 0444, false, kAsRoot, 0755, kAsRoot, false},
    {"SetgidOfItsOwner", user(2), 2, 02664, false, user(2), 0755, user(2), false},
    {"SetuidOfItsOwner", user(2), 2, 04755, false, user(2), 0755, user(2), false},
    {"StickyOfItsOwner", user(2), 2, 01777, false, user(2), 0755, user(2), false},
    {"HardLinkedOfItsOwner", user(2), 2, 0644, true, user(2), 0755, user(2), true},
    {"AnotherUsersInAStickyFolder", user(1), 1, 0666, false, kAsRoot, 01777, user(3), true},
    {"GroupSharedOfAnotherUserInTheWritersFolder", user(1), 4, 0664, false, user(3), 0755, user(3), true},
};

struct Identity {
    ino_t inode;
    uid_t owner;
    gid_t group;
    mode_t mode;
    nlink_t links;
    bool operator==(const Identity& o) const
    {
        return inode == o.inode && owner == o.owner && group == o.group && mode == o.mode && links == o.links;
    }
};

std::ostream& operator<<(std::ostream& out, const Identity& i)
{
    return out << "inode " << i.inode << ", " << i.owner << ":" << i.group << ", mode 0" << std::oct << i.mode
               << std::dec << ", " << i.links << " links";
}

Identity identityOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return {st.st_ino, st.st_uid, st.st_gid, st.st_mode & 07777, st.st_nlink};
}

bool isWholePicture(const std::string& content, const std::string& suffix)
{
    if (suffix == "png")
        return content.rfind("\x89PNG\r\n\x1a\n", 0) == 0 && content.find("IEND") != std::string::npos;
    return content.rfind("<?xml", 0) == 0 && content.find("</svg>") != std::string::npos;
}

bool canChangeUsers()
{
    if (geteuid() != 0)
        return false;
    const std::string id = std::to_string(testfiles::test_user_id(0));
    return testfiles::run_program("/usr/bin/setpriv", {"--reuid=" + id, "--regid=" + id, "--clear-groups", "/bin/true"})
               .status == 0;
}

// A folder of its own for each case, with the frame, the older file and its second name.
struct OlderFile {
    std::string folder, picture, second;
};

OlderFile makeOlderFile(const testfiles::TempDir& dir, const Case& c, const std::string& suffix)
{
    OlderFile s;
    s.folder = dir.file(std::string(c.name) + "-" + suffix);
    EXPECT_EQ(mkdir(s.folder.c_str(), 0700), 0);
    EXPECT_EQ(chown(s.folder.c_str(), c.folderOwner.id(), c.folderOwner.id()), 0);
    EXPECT_EQ(chmod(s.folder.c_str(), c.folderMode), 0);
    s.picture = s.folder + "/older." + suffix;
    testfiles::write_file(s.picture, kOlder);
    EXPECT_EQ(chown(s.picture.c_str(), c.owner.id(), testfiles::test_user_id(c.group)), 0);
    EXPECT_EQ(chmod(s.picture.c_str(), c.mode), 0);
    if (c.hardLink) {
        s.second = s.folder + "/second." + suffix;
        EXPECT_EQ(link(s.picture.c_str(), s.second.c_str()), 0);
    }
    return s;
}

class ReplacedFile : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        if (!canChangeUsers())
            GTEST_SKIP() << "needs root and setpriv to make files of other users and run as them";
        ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
        frame_ = dir_.file("noise_0001.cbf");
        std::vector<int32_t> values(300 * 200);
        uint32_t state = 12345;
        for (int32_t& v : values) {
            state = state * 1664525u + 1013904223u;
            v = static_cast<int32_t>(state >> 20);
        }
        testfiles::write_file(frame_, testfiles::pilatus_cbf(300, 200, values));
        ASSERT_EQ(chmod(frame_.c_str(), 0644), 0);
    }

    RunResult exportAs(const Who& writer, unsigned group, const std::string& picture, long long fileSize)
    {
        const std::string id = std::to_string(writer.id());
        const std::string runtime = dir_.file("runtime-" + id);
        if (access(runtime.c_str(), F_OK) != 0) {
            EXPECT_EQ(mkdir(runtime.c_str(), 0700), 0);
            EXPECT_EQ(chown(runtime.c_str(), writer.id(), writer.id()), 0);
        }
        const Args command = {XELPOR_BINARY_PATH, frame_, "--export=" + picture};
        Args args = {"--reuid=" + id, "--regid=" + id,
                     "--groups=" + std::to_string(testfiles::test_user_id(group))};
        args.insert(args.end(), command.begin(), command.end());
        return testfiles::run_limited("/usr/bin/setpriv", args, {120, 0, fileSize},
                                      testfiles::headless_environment({"XDG_RUNTIME_DIR=" + runtime}));
    }

    testfiles::TempDir dir_;
    std::string frame_;
};

TEST_P(ReplacedFile, TheFileTakesThePictureAndStaysTheSameFile)
{
    const Case& c = GetParam();
    for (const std::string suffix : {"png", "svg"}) {
        SCOPED_TRACE(suffix);
        const OlderFile s = makeOlderFile(dir_, c, suffix);
        const Identity before = identityOf(s.picture);
        const RunResult run = exportAs(c.writer, c.group, s.picture, 0);
        EXPECT_EQ(run.status, 0) << run.err;
        const Identity after = identityOf(s.picture);
        EXPECT_EQ(after.owner, before.owner);
        EXPECT_EQ(after.group, before.group);
        EXPECT_EQ(after.mode, before.mode);
        EXPECT_EQ(after.links, before.links);
        if (c.inPlace) {
            EXPECT_EQ(after.inode, before.inode);
        }
        EXPECT_TRUE(isWholePicture(testfiles::read_file(s.picture), suffix));
        if (c.hardLink) {
            EXPECT_EQ(testfiles::read_file(s.second), testfiles::read_file(s.picture));
        }
    }
}

TEST_P(ReplacedFile, FileSizeLimitKeepsTheOlderBytesAndTheIdentity)
{
    const Case& c = GetParam();
    for (const std::string suffix : {"png", "svg"}) {
        SCOPED_TRACE(suffix);
        const OlderFile s = makeOlderFile(dir_, c, suffix);
        const Identity before = identityOf(s.picture);
        const RunResult run = exportAs(c.writer, c.group, s.picture, kSizeLimit);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(testfiles::lines_starting_with(run.err, {"xelpor: "}),
                  "xelpor: cannot export \"" + s.picture + "\": File too large\n");
        EXPECT_EQ(identityOf(s.picture), before);
        EXPECT_EQ(testfiles::read_file(s.picture), kOlder);
        if (c.hardLink) {
            EXPECT_EQ(testfiles::read_file(s.second), kOlder);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Export, ReplacedFile, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A link that leads to itself names no file: the export is refused with the system's reason and
// the link stays, with or without a file-size limit.
TEST(ReplacedFileLinkLoop, IsRefusedWithTheSystemsReason)
{
    testfiles::TempDir dir;
    const std::string frame = dir.file("frame_0001.cbf");
    testfiles::write_file(frame, testfiles::varied_pilatus_cbf(64));
    for (const std::string suffix : {"png", "svg"}) {
        const std::string picture = dir.file("loop." + suffix);
        ASSERT_EQ(symlink(("loop." + suffix).c_str(), picture.c_str()), 0);
        for (const long long fileSize : {0LL, kSizeLimit}) {
            SCOPED_TRACE(suffix + " " + std::to_string(fileSize));
            const RunResult run = testfiles::run_xelpor({frame, "--export=" + picture}, {60, 0, fileSize});
            EXPECT_EQ(run.status, 1) << run.err;
            EXPECT_EQ(testfiles::lines_starting_with(run.err, {"xelpor: "}),
                      "xelpor: cannot export \"" + picture + "\": Too many levels of symbolic links\n");
            struct stat st {};
            ASSERT_EQ(lstat(picture.c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode));
        }
    }
}

}  // namespace
