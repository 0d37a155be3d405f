// The real kez-player with the real plug-in, driven over TCP like a user's client would.
#include "child_process.h"
#include "protocol.h"
#include "test_support.h"
#include "wire.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

namespace {

const int STARTUP_MS = 20000; // generous: the player may run under an emulator

// Members are destroyed in reverse order, so the player object goes before the directory holding
// its files.
class PlayerEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The space inside the password checks that the configuration reader takes the value to
        // the end of the line.
        write_text_file(dir.file("player.conf"), "# the player's settings\nkezsrv.Password = open sesame\n");
        // The third entry has no #EXTINF line, so its title falls back to the file name and its
        // artist is empty.
        write_text_file(dir.file("list.m3u"), "#EXTM3U\n#EXTINF:1,Ann - One\none.mp3\n#EXTINF:2,Bob - Two\n"
                                              "two.mp3\n/music/three.ogg\n");
    }
    bool start_player(bool with_config)
    {
        std::vector<std::string> argv = {KEZ_PLAYER_PATH, "--playlist", dir.file("list.m3u")};
        if (with_config) {
            argv.push_back("--config");
            argv.push_back(dir.file("player.conf"));
        }
        // This line shows that the service made its socket, not that it got the port: the
        // busy-port test in plugin_test.cpp sees it before the port error.
        return player.start(argv) && player.wait_for_output("kezsrv: Socket created.\n", STARTUP_MS);
    }
    // Keeps just the reply; tests that care about the verdict call wire_exchange themselves.
    std::string command(const std::string &text) { return wire_exchange("open sesame", text, STARTUP_MS).reply; }
    TempDir dir;
    ChildProcess player;
};

TEST_F(PlayerEndToEnd, PlaysThePlaylistAndQuitsOnCommand)
{
    ASSERT_TRUE(start_player(true)) << player.output();
    EXPECT_EQ(command("t"), "Ann - One");
    EXPECT_EQ(command("n"), REPLY_NEXT);
    // The reply goes out before the player acts, so the console line has to be waited for. Nothing
    // has been played yet, hence "stopped" for the second track.
    EXPECT_TRUE(player.wait_for_output("kez-player: stopped 2/3: Bob - Two\n", STARTUP_MS));
    EXPECT_EQ(command("p"), REPLY_PLAY);
    EXPECT_TRUE(player.wait_for_output("kez-player: playing 2/3: Bob - Two\n", STARTUP_MS));
    EXPECT_EQ(command("n"), REPLY_NEXT);
    // No wait is needed after "n": the service handles one connection at a time and finishes the
    // action before taking the next client.
    EXPECT_EQ(command("t"), " - three.ogg");
    // A refused client's "x" must not quit the player, which the accepted "x" below still finds
    // running.
    EXPECT_EQ(wire_exchange("wrong", "x").verdict, "0");
    EXPECT_EQ(command("x"), REPLY_QUIT);
    EXPECT_EQ(player.wait_exit(STARTUP_MS), 0);
    const std::string &out = player.output();
    EXPECT_NE(out.find("kez-player: Loaded plug-in kezsrv: Kez Srv v1\n"), std::string::npos);
    // Searching for the four lines as one text pins their order with nothing in between: the
    // plug-in shuts down after the quit request and before the player says goodbye.
    EXPECT_NE(out.find("kezsrv: Command received: \"x\"\nkez-player: quit requested.\nkezsrv: Shutting down.\n"
                       "kez-player: Bye.\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("open sesame"), std::string::npos);
    EXPECT_TRUE(wire_port_free(REMOTE_PORT));
}

TEST_F(PlayerEndToEnd, WithoutPasswordRefusesEveryoneAndStopsOnSigterm)
{
    ASSERT_TRUE(start_player(false)) << player.output();
    EXPECT_NE(player.output().find("kez-player: No kezsrv.Password configured: every client will be refused.\n"),
              std::string::npos);
    EXPECT_EQ(wire_exchange("anything", "h", STARTUP_MS).verdict, "0");
    // This password is in player.conf, but start_player(false) did not pass that file, so it must
    // be refused too.
    EXPECT_EQ(wire_exchange("open sesame", "h", STARTUP_MS).verdict, "0");
    player.send_signal(SIGTERM);
    EXPECT_EQ(player.wait_exit(STARTUP_MS), 0);
    // SIGTERM has to take the orderly way out, with the plug-in shut down first and exit status 0.
    EXPECT_NE(player.output().find("kezsrv: Shutting down.\nkez-player: Bye.\n"), std::string::npos) << player.output();
}

TEST_F(PlayerEndToEnd, RefusesToStartOnBadFiles)
{
    struct Row {
        std::vector<std::string> args;
        std::string message;
        int status;
    };
    write_text_file(dir.file("empty.m3u"), "#EXTM3U\n");
    // Status 1 stands for a file that cannot be used, 2 for a wrong command line. The messages are
    // fragments because the full text may contain the temporary path.
    const std::vector<Row> rows = {
        {{"--playlist", dir.file("missing.m3u")}, "kez-player: ERROR: Cannot read playlist", 1},
        {{"--playlist", dir.file("empty.m3u")}, "has no tracks", 1},
        {{"--config", dir.file("missing.conf")}, "kez-player: ERROR: Cannot read configuration file", 1},
        {{"--plugin", dir.file("missing.so")}, "kez-player: ERROR: Cannot load plug-in", 1},
        {{"--bogus", "x"}, "Usage:", 2},
    };
    for (const Row &row : rows) {
        std::vector<std::string> argv = {KEZ_PLAYER_PATH};
        argv.insert(argv.end(), row.args.begin(), row.args.end());
        RunResult result = run_program(argv);
        EXPECT_EQ(result.status, row.status) << row.message;
        EXPECT_NE(result.output.find(row.message), std::string::npos) << result.output;
    }
}

} // namespace
