// kez-cli against the real kez-player with the plug-in: the product from a user's shell.
#include "child_process.h"
#include "protocol.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

namespace {

// The temporary directory serves as the client's HOME and also holds the player's own
// configuration and playlist. Both sides must be given the same password.
TEST(ClientEndToEnd, DrivesThePlayerFromTheShell)
{
    TempDir dir;
    write_text_file(dir.file("player.conf"), "kezsrv.Password=correct horse\n");
    write_text_file(dir.file("list.m3u"), "#EXTINF:1,Ann - One\none.mp3\n#EXTINF:2,Bob - Two\ntwo.mp3\n");
    mkdir(dir.file(".config").c_str(), 0700);
    mkdir(dir.file(".config/kez").c_str(), 0700);
    write_text_file(dir.file(".config/kez/kez-cli.conf"), "Host=127.0.0.1\nPassword=correct horse\n");

    ChildProcess player;
    ASSERT_TRUE(
        player.start({KEZ_PLAYER_PATH, "--config", dir.file("player.conf"), "--playlist", dir.file("list.m3u")}));
    ASSERT_TRUE(player.wait_for_output("kezsrv: Socket created.\n", 20000)) << player.output();

    auto cli = [&](const std::string &command) {
        return run_program({KEZ_CLI_PATH, command}, {{"HOME", dir.path().c_str()}}, 30000);
    };
    struct Row {
        const char *command;
        std::string output;
    };
    // The rows share one player and depend on their order: "n" moves from Ann's track to Bob's,
    // which the second "t" shows, and "x" ends the player, so it has to come last.
    for (const Row &row : {Row{"t", "Ann - One"}, Row{"n", REPLY_NEXT}, Row{"t", "Bob - Two"}, Row{"h", REPLY_HELP},
                           Row{"s", ""}, Row{"x", REPLY_QUIT}}) {
        RunResult run = cli(row.command);
        EXPECT_EQ(run.status, 0) << row.command;
        EXPECT_EQ(run.output, row.output) << row.command;
    }
    // Zero means the player ended by itself after "x"; a kill at the timeout would give -1.
    EXPECT_EQ(player.wait_exit(20000), 0);
    EXPECT_NE(player.output().find("kez-player: stopped 2/2: Bob - Two\n"), std::string::npos) << player.output();

    // With the player gone nothing answers, so the wrong password is not reached and the status is
    // 5, not 6. The file has no Host line, so the address in the message is the default.
    write_text_file(dir.file(".config/kez/kez-cli.conf"), "Password=wrong\n");
    RunResult after = cli("t");
    EXPECT_EQ(after.status, 5);
    EXPECT_EQ(after.output, "kez-cli: ERROR: Cannot connect to 127.0.0.1.\n");
}

} // namespace
