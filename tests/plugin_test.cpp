// The plug-in loaded into this test executable, which plays the player (fake_host),
// spoken to over 127.0.0.1:4680 byte for byte.
#include "fake_host.h"
#include "frontend.h"
#include "protocol.h"
#include "test_support.h"
#include "wire.h"

#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using Names = std::vector<std::string>;

// Removes the one "Shutting down." line, which the player's thread prints while the
// service thread may still be printing its own.
std::string without_shutdown_line(std::string text)
{
    const std::string line = "kezsrv: Shutting down.\n";
    size_t at = text.find(line);
    // A missing or repeated line yields a text that cannot equal the expected output, so the
    // caller's comparison fails and shows the reason.
    if (at == std::string::npos || text.find(line, at + 1) != std::string::npos)
        return "shutdown line missing or repeated in: " + text;
    return text.erase(at, line.size());
}

// Counts directory entries, including "." and "..", so one thread gives 3. The result is good for
// comparing two moments, not as a number of threads.
size_t thread_count()
{
    size_t count = 0;
    DIR *tasks = opendir("/proc/self/task");
    while (tasks && readdir(tasks))
        ++count;
    if (tasks)
        closedir(tasks);
    return count;
}

// Loads the plug-in for each test and, at the end, stops and unloads it. The plug-in finds the
// host functions in this executable, so its calls land in the fake host, whose state is reset
// before loading.
class PluginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake_host_reset();
        // RTLD_NOW resolves the functions the plug-in needs at load time, so a missing host
        // function fails here and not in the middle of a test.
        plugin = dlopen(KEZSRV_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(plugin, nullptr) << dlerror();
        auto register_frontend =
            reinterpret_cast<const FrontendDescriptor *(*)(void)>(dlsym(plugin, "kez_register_frontend"));
        ASSERT_NE(register_frontend, nullptr);
        frontend = register_frontend();
    }
    void TearDown() override
    {
        // The order matters: a service thread held in an action must be let go before shut_down
        // waits for it, and it must have ended before dlclose can unmap the code it runs.
        fake_host_release_actions();
        if (frontend)
            frontend->shut_down(); // returns at once when nothing runs
        if (plugin)
            dlclose(plugin);
    }
    // A null password leaves the key unset. A failed ASSERT in here leaves this helper, not the
    // calling test.
    void start(const char *password)
    {
        if (password) {
            ASSERT_EQ(cfg_set_key_value(fake_host_config(), "kezsrv.Password", password), 0);
        }
        // Counting before init makes the wait below look for a new call, even if the list already
        // holds some from an earlier start.
        size_t before = fake_host_calls().size();
        ASSERT_EQ(frontend->init(), 0);
        // The thread has read the password once it asked for the configuration.
        ASSERT_TRUE(fake_host_wait_for_calls(before + 1, 5000));
    }
    // Connects and passes the password; the socket is then ready for a command.
    WireSocket authenticated(const std::string &password)
    {
        WireSocket socket = wire_connect(REMOTE_PORT, 5000);
        EXPECT_EQ(wire_read_exactly(socket, PROTO_BANNER_LEN, 5000), PROTO_BANNER);
        wire_send(socket, password);
        EXPECT_EQ(wire_read_exactly(socket, 1, 5000), "1");
        return socket;
    }
    bool wait_until_port_free()
    {
        // 500 tries with 10 ms between them allow about five seconds.
        for (int i = 0; i < 500; ++i) {
            if (wire_port_free(REMOTE_PORT))
                return true;
            usleep(10000);
        }
        return false;
    }
    void *plugin = nullptr;
    const FrontendDescriptor *frontend = nullptr;
};

TEST_F(PluginTest, ExportsOnlyItsEntryPointsAndDoesNothingUntilInit)
{
    auto register_frontend =
        reinterpret_cast<const FrontendDescriptor *(*)(void)>(dlsym(plugin, "kez_register_frontend"));
    // Registering again must hand out the same descriptor, not a second one.
    EXPECT_EQ(register_frontend(), frontend);
    EXPECT_STREQ(frontend->id, "kezsrv");
    EXPECT_EQ(reinterpret_cast<void *>(frontend->get_name), dlsym(plugin, "get_name"));
    EXPECT_EQ(reinterpret_cast<void *>(frontend->init), dlsym(plugin, "init"));
    EXPECT_EQ(reinterpret_cast<void *>(frontend->shut_down), dlsym(plugin, "shut_down"));
    for (void *slot : frontend->unused)
        EXPECT_EQ(slot, nullptr);
    EXPECT_STREQ(frontend->get_name(), "Kez Srv v1");
    // The plug-in's internal functions must stay hidden from dlsym.
    for (const char *internal : {"service_start", "service_serve", "service_running", "service_log"})
        EXPECT_EQ(dlsym(plugin, internal), nullptr) << internal;

    size_t threads = thread_count();
    EXPECT_TRUE(wire_port_free(REMOTE_PORT));
    EXPECT_EQ(thread_count(), threads);
    EXPECT_EQ(fake_host_calls().size(), 0u);
}

// One command with its full reply and the host calls expected in order. The first call also tells
// the test whether the command acts on the player or just reads the track.
struct CommandRow {
    std::string command;
    std::string reply;
    Names calls; // host calls after the start-up get_config
};

TEST_F(PluginTest, AnswersEveryCommandByteForByteAndActsAfterTheReply)
{
    // The first byte picks the command, so "next" works like "n", while "P" and "?x" are unknown.
    // "_ke" is one character short of the stop prefix "_kez". The row with a leading zero byte
    // needs its explicit length, or the string would be empty.
    const std::vector<CommandRow> rows = {
        {"h", REPLY_HELP, {}},
        {"help", REPLY_HELP, {}},
        {"p", "KezSrv: Play/pause\n", {"play"}},
        {"n", "KezSrv: Jumping to next track in playlist.\n", {"next"}},
        {"next", "KezSrv: Jumping to next track in playlist.\n", {"next"}},
        {"l", "KezSrv: Jumping to previous track in playlist.\n", {"previous"}},
        {"x", "KezSrv: Terminating Kez.\n", {"quit"}},
        {"t", "Artist - Title", {"track", "artist", "title"}},
        {"s", "", {}},
        {"P", "KezSrv: Unknown command\n", {}},
        {"?x", "KezSrv: Unknown command\n", {}},
        {"_ke", "KezSrv: Unknown command\n", {}},
        {std::string("\0h", 2), "KezSrv: Unknown command\n", {}},
    };
    start("pw");
    for (const CommandRow &row : rows) {
        SCOPED_TRACE("command \"" + row.command + "\"");
        fake_host_clear_calls();
        // Track rows are left out because the fake host's getters do not wait when actions are
        // held.
        bool acts = !row.calls.empty() && row.calls[0] != "track";
        // The hold must be set before the command is sent, or the action could slip through before
        // the test has looked at the open connection.
        fake_host_hold_actions(acts);
        WireSocket socket = authenticated("pw");
        wire_send(socket, row.command);
        if (acts) {
            // The reply is there, and the connection still open, while the host acts.
            ASSERT_TRUE(fake_host_wait_for_calls(1, 5000));
            EXPECT_EQ(wire_read_exactly(socket, row.reply.size(), 5000), row.reply);
            EXPECT_TRUE(wire_stays_open(socket, 50));
            fake_host_release_actions();
        }
        bool closed = false;
        std::string rest = wire_read_to_close(socket, 5000, &closed);
        EXPECT_TRUE(closed);
        // For an acting command the reply was already read above, so nothing may follow it; for
        // the others the whole reply arrives here.
        EXPECT_EQ(rest, acts ? "" : row.reply);
        EXPECT_EQ(fake_host_call_names(), row.calls);
        // The host must be called from the service thread, not from the thread that started the
        // plug-in.
        for (const HostCall &call : fake_host_calls())
            EXPECT_FALSE(pthread_equal(call.thread, pthread_self())) << call.name;
    }
    EXPECT_EQ(std::string(REPLY_HELP).size(), 154u);
}

TEST_F(PluginTest, TrackReplyTakesMissingTextsAsEmptyAndIsCutTo318Bytes)
{
    // The fake host stores pointers to these texts, so they are kept alive for the whole test.
    const std::string long_artist(300, 'a'), long_title(300, 'b');
    struct Row {
        const char *artist;
        const char *title;
        std::string reply;
    };
    // The last row would be 300 + 3 + 300 = 603 bytes; cut to 318 it keeps all of the artist, the
    // " - " and 15 characters of the title.
    const std::vector<Row> rows = {
        {"Kraftwerk", "Radioactivity", "Kraftwerk - Radioactivity"},
        {nullptr, "Title", " - Title"},
        {"Artist", nullptr, "Artist - "},
        {nullptr, nullptr, " - "},
        {long_artist.c_str(), long_title.c_str(), (long_artist + " - " + long_title).substr(0, 318)},
    };
    start("pw");
    for (const Row &row : rows) {
        fake_host_set_track(row.artist, row.title);
        EXPECT_EQ(wire_exchange("pw", "t").reply, row.reply);
    }
}

TEST_F(PluginTest, AcceptsOnlyTheWholePasswordAndNeverLogsIt)
{
    struct Row {
        const char *configured; // null: none in the player's configuration
        std::string sent;
        std::string verdict;
    };
    // The wrong passwords differ in the last character, by being shorter or longer, or in case.
    // The 13-byte one has a zero byte after "Secret99", so a comparison that stops at the zero
    // would accept it. Trailing spaces belong to the password.
    const std::vector<Row> rows = {
        {"Secret99", "Secret99", "1"},  {"two words  ", "two words  ", "1"},
        {"Secret99", "Secret98", "0"},  {"Secret99", "Secret9", "0"},
        {"Secret99", "Secret999", "0"}, {"Secret99", std::string("Secret99\0more", 13), "0"},
        {"Secret99", "secret99", "0"},  {nullptr, "Secret99", "0"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.sent);
        // Resetting also drops the previous row's password, which the row with none configured
        // depends on.
        fake_host_reset();
        StdoutCapture console;
        start(row.configured);
        WireExchange exchange = wire_exchange(row.sent, "h");
        EXPECT_EQ(exchange.banner, PROTO_BANNER);
        EXPECT_EQ(exchange.verdict, row.verdict);
        EXPECT_TRUE(exchange.closed);
        EXPECT_EQ(exchange.reply, row.verdict == "1" ? REPLY_HELP : "");
        // Shutting down before taking the output makes the log complete, and frees the port for
        // the next row.
        EXPECT_EQ(frontend->shut_down(), 0);
        std::string printed = console.take();
        std::string refused =
            row.verdict == "1" ? "kezsrv: Command received: \"h\"\n" : "kezsrv: Client authentication failed.\n";
        EXPECT_EQ(printed, "kezsrv: Socket created.\nkezsrv: Client connected (127.0.0.1).\n" + refused +
                               "kezsrv: Shutting down.\n");
        EXPECT_EQ(printed.find("Secret"), std::string::npos);
    }
}

TEST_F(PluginTest, ClientThatClosesAtOnceGetsNoVerdict)
{
    StdoutCapture console;
    start("pw");
    WireSocket socket = wire_connect(REMOTE_PORT, 5000);
    // Closing just the sending side gives the service an end of input in place of a password,
    // while this side can still read the banner.
    shutdown(socket.fd(), SHUT_WR);
    bool closed = false;
    EXPECT_EQ(wire_read_to_close(socket, 5000, &closed), PROTO_BANNER);
    EXPECT_TRUE(closed);
    EXPECT_EQ(frontend->shut_down(), 0);
    EXPECT_EQ(console.take(), "kezsrv: Socket created.\nkezsrv: Client connected (127.0.0.1).\n"
                              "kezsrv: Client authentication failed.\nkezsrv: Shutting down.\n");
}

TEST_F(PluginTest, LogsCommandsUpTo1023Bytes)
{
    // The first command is exactly 1 + 1022 = 1023 bytes and is logged whole. The second has 1500,
    // of which the log keeps the first 1023; its first byte still selects "next".
    const std::string exact = "h" + std::string(1022, 'e');
    const std::string longer = "n" + std::string(1499, 'o');
    StdoutCapture console;
    start("pw");
    EXPECT_EQ(wire_exchange("pw", exact).reply, REPLY_HELP);
    EXPECT_EQ(wire_exchange("pw", longer).reply, REPLY_NEXT);
    frontend->shut_down();
    std::string printed = console.take();
    EXPECT_NE(printed.find("kezsrv: Command received: \"" + exact + "\"\n"), std::string::npos);
    EXPECT_NE(printed.find("kezsrv: Command received: \"" + longer.substr(0, 1023) + "\"\n"), std::string::npos);
}

TEST_F(PluginTest, StopPrefixEndsTheServiceAfterItsReply)
{
    for (const char *command : {"_kezsrv_quit", "_kez"}) {
        SCOPED_TRACE(command);
        fake_host_reset();
        start("pw");
        WireExchange exchange = wire_exchange("pw", command);
        // The reply is the same as for an unknown command, so the freed port is what shows that
        // the prefix was recognised.
        EXPECT_EQ(exchange.reply, REPLY_UNKNOWN);
        // The service stops on its own thread after replying, so the port is polled and not
        // checked just once.
        EXPECT_TRUE(wait_until_port_free());
        EXPECT_EQ(fake_host_call_names(), Names{"get_config"}); // no quit: the player goes on
        EXPECT_EQ(frontend->shut_down(), 0);                    // collects the ended thread
        EXPECT_NE(frontend->shut_down(), 0);
    }
}

TEST_F(PluginTest, StartAndStopKeepOneThreadAndRebindAtOnce)
{
    EXPECT_NE(frontend->shut_down(), 0); // never started
    start("pw");
    EXPECT_NE(frontend->init(), 0); // no second thread
    EXPECT_EQ(wire_exchange("pw", "n").reply, REPLY_NEXT);
    EXPECT_EQ(frontend->shut_down(), 0);
    EXPECT_NE(frontend->shut_down(), 0);
    EXPECT_TRUE(wire_port_free(REMOTE_PORT));

    // The last exchange left a connection in TIME_WAIT; address reuse lets a new start bind.
    StdoutCapture console;
    // Calls init directly because start would wait for the thread to read the password, and the
    // point here is to stop while it may still be starting.
    ASSERT_EQ(frontend->init(), 0);
    EXPECT_EQ(frontend->shut_down(), 0); // right after init
    EXPECT_EQ(without_shutdown_line(console.take()), "kezsrv: Socket created.\n");
    EXPECT_TRUE(wire_port_free(REMOTE_PORT));
    // The second get_config shows that the thread read its configuration even though it was told
    // to stop at once.
    EXPECT_EQ(fake_host_call_names(), (Names{"get_config", "next", "get_config"}));
}

TEST_F(PluginTest, BusyPortEndsTheThreadWithItsMessage)
{
    int holder = wire_listen(REMOTE_PORT);
    ASSERT_GE(holder, 0);
    StdoutCapture console;
    start("pw");
    // The thread has ended by itself or is about to, yet shut_down still returns 0 because there
    // is a started thread to collect.
    EXPECT_EQ(frontend->shut_down(), 0);
    close(holder);
    EXPECT_EQ(without_shutdown_line(console.take()),
              "kezsrv: Socket created.\nkezsrv: ERROR: Port 4680 unavailable.\n");
}

TEST_F(PluginTest, SilentClientDoesNotHoldUpShutDown)
{
    start("pw");
    // The first pass leaves the service waiting for a password, the second for a command, so both
    // receives must react to shut_down.
    for (bool authenticated_first : {false, true}) {
        SCOPED_TRACE(authenticated_first);
        if (authenticated_first) {
            // The first pass shut the service down; the password is still in the configuration, so
            // init alone is enough.
            ASSERT_EQ(frontend->init(), 0);
        }
        WireSocket socket = authenticated_first ? authenticated("pw") : wire_connect(REMOTE_PORT, 5000);
        if (!authenticated_first) {
            EXPECT_EQ(wire_read_exactly(socket, PROTO_BANNER_LEN, 5000), PROTO_BANNER);
        }
        auto begin = std::chrono::steady_clock::now();
        EXPECT_EQ(frontend->shut_down(), 0);
        // Well below the five-second receive bound, which would otherwise end the wait.
        EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(3));
        bool closed = false;
        // An empty read means that the silent client is sent neither a refusal nor a reply, just
        // the close.
        EXPECT_EQ(wire_read_to_close(socket, 5000, &closed), "");
        EXPECT_TRUE(closed);
    }
}

TEST_F(PluginTest, SilentClientIsDroppedAfterItsBoundAndTheNextIsServed)
{
    StdoutCapture console;
    start("pw");
    WireSocket silent = wire_connect(REMOTE_PORT, 5000);
    EXPECT_EQ(wire_read_exactly(silent, PROTO_BANNER_LEN, 5000), PROTO_BANNER);
    // The 15 s limit must exceed the five-second receive bound that the silent client uses up
    // first.
    WireExchange next = wire_exchange("pw", "h", 15000); // waits in the backlog meanwhile
    EXPECT_EQ(next.reply, REPLY_HELP);
    bool closed = false;
    // One second is enough, because the service had to finish with this client before it could
    // answer the next. It sends no verdict on a timeout.
    EXPECT_EQ(wire_read_to_close(silent, 1000, &closed), "");
    EXPECT_TRUE(closed);
    frontend->shut_down();
    // The order of the lines proves that the second client was accepted after the first had been
    // dropped.
    EXPECT_NE(console.take().find("kezsrv: Client authentication failed.\n"
                                  "kezsrv: Client connected (127.0.0.1).\n"
                                  "kezsrv: Command received: \"h\"\n"),
              std::string::npos);
}

TEST_F(PluginTest, ClientThatResetsDoesNotEndThePlayer)
{
    start("pw");
    WireSocket holder = wire_connect(REMOTE_PORT, 5000); // keeps the service busy
    EXPECT_EQ(wire_read_exactly(holder, PROTO_BANNER_LEN, 5000), PROTO_BANNER);
    WireSocket rude = wire_connect(REMOTE_PORT, 5000);
    // Lingering switched on with a time of zero makes close send a reset instead of the normal end
    // of connection.
    struct linger abort_on_close = {1, 0};
    setsockopt(rude.fd(), SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
    rude.reset(); // reset while waiting in the backlog: the banner goes to a dead peer
    // Frees the service to take the reset connection from the backlog. Sending to such a peer
    // raises SIGPIPE by default, which would end this whole process, so the answered exchange
    // below shows that it was survived.
    holder.reset();
    EXPECT_EQ(wire_exchange("pw", "h").reply, REPLY_HELP);
}

TEST_F(PluginTest, DescriptorZeroIsAValidConnection)
{
    start("pw");
    EXPECT_EQ(wire_exchange("pw", "h").reply, REPLY_HELP); // the service is listening now
    int saved_stdin = dup(STDIN_FILENO);
    close(STDIN_FILENO); // the next accepted connection gets descriptor 0
    WireExchange exchange = wire_exchange("pw", "n");
    // Puts the real standard input back at descriptor 0 for the tests that follow.
    dup2(saved_stdin, STDIN_FILENO);
    close(saved_stdin);
    EXPECT_EQ(exchange.reply, REPLY_NEXT);
}

TEST_F(PluginTest, ReadsThePasswordOnceAtStartOnTheServiceThread)
{
    start("pw");
    EXPECT_EQ(wire_exchange("pw", "h").verdict, "1");
    // Changes the configuration while the service runs; the old password must go on working
    // because the thread uses what it read at start.
    ASSERT_EQ(cfg_set_key_value(fake_host_config(), "kezsrv.Password", "changed"), 0);
    EXPECT_EQ(wire_exchange("pw", "h").verdict, "1");
    std::vector<HostCall> calls = fake_host_calls();
    // Two exchanges with "h" add no host calls, so the single entry is the read at start.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, "get_config");
    EXPECT_FALSE(pthread_equal(calls[0].thread, pthread_self()));
}

} // namespace
