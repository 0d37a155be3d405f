// kez-cli run as a program against fake services on 127.0.0.1:4680.
#include "child_process.h"
#include "fake_service.h"
#include "protocol.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

// Gives each test a home directory of its own and runs the client with HOME pointing there, so the
// configuration it reads or creates stays apart from the user's.
class ClientTest : public ::testing::Test {
protected:
    std::string config_dir() const { return home.file(".config/kez"); }
    std::string config_path() const { return config_dir() + "/kez-cli.conf"; }
    // May be called again within a test: mkdir then fails on the existing folders, which does no
    // harm, and the file gets the new text.
    void write_config(const std::string &text)
    {
        mkdir(home.file(".config").c_str(), 0700);
        mkdir(config_dir().c_str(), 0700);
        write_text_file(config_path(), text);
    }
    RunResult cli(const std::vector<std::string> &args, EnvChanges env = {}, bool close_stdin = false)
    {
        std::vector<std::string> argv = {KEZ_CLI_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        // A test that names HOME itself keeps its choice, even a null that removes the variable.
        if (env.count("HOME") == 0)
            env["HOME"] = home.path().c_str();
        return run_program(argv, env, 60000, close_stdin);
    }
    TempDir home;
};

// Returns just the permission bits. A path that cannot be examined gives 0, which matches none of
// the modes expected below.
mode_t mode_of(const std::string &path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

// The second pass has no arguments and still expects status 2, not the usage status 1: the missing
// configuration is dealt with before the missing command. It also finds the folders left by the
// first pass, so both creating and reusing them are covered.
TEST_F(ClientTest, FirstRunWritesAnOwnerOnlyTemplateAndSendsNothing)
{
    for (const std::vector<std::string> &args : {std::vector<std::string>{"n"}, std::vector<std::string>{}}) {
        // Listens just to show that the client makes no connection.
        FakeService service({});
        RunResult run = cli(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.output, "kez-cli: No config file found. Creating a config file at " + config_path() +
                                  ". Please edit that file and try again.\n");
        EXPECT_EQ(read_text_file(config_path()), "Host=127.0.0.1\nPassword=changemenowplz\n");
        EXPECT_EQ(mode_of(home.file(".config")), 0700u);
        EXPECT_EQ(mode_of(config_dir()), 0700u);
        EXPECT_EQ(mode_of(config_path()), 0600u);
        EXPECT_FALSE(service.finish().connected);
        // The second pass must not find the file: remove it again.
        std::remove(config_path().c_str());
    }
}

// A plain file named .config makes it impossible to create anything below it. The announcement
// still comes first, then the configuration module's own line, then the client's error, and the
// status stays 2.
TEST_F(ClientTest, TemplateThatCannotBeWrittenSaysSo)
{
    write_text_file(home.file(".config"), "a file where the folder should be");
    RunResult run = cli({"n"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output, "kez-cli: No config file found. Creating a config file at " + config_path() +
                              ". Please edit that file and try again.\n"
                              "config: Failed opening " +
                              config_path() + " for write access.\nkez-cli: ERROR: Unable to create config file.\n");
}

TEST_F(ClientTest, RefusesUnusableSettingsBeforeConnecting)
{
    struct Row {
        std::string config;
        std::string message;
    };
    // The Host rows show that names are not looked up and that five number groups are refused. The
    // last row sets no Host, so the default address has to pass before the empty password is
    // reported.
    const std::vector<Row> rows = {
        {"Host=\nPassword=pw\n", "kez-cli: ERROR: Host \"\" is not a dotted IPv4 address.\n"},
        {"Host=localhost\nPassword=pw\n", "kez-cli: ERROR: Host \"localhost\" is not a dotted IPv4 address.\n"},
        {"Host=1.2.3.4.5\n", "kez-cli: ERROR: Host \"1.2.3.4.5\" is not a dotted IPv4 address.\n"},
        {"Password=\n", "kez-cli: ERROR: Password is empty.\n"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.config);
        write_config(row.config);
        FakeService service({});
        RunResult run = cli({"n"});
        EXPECT_EQ(run.status, 4);
        EXPECT_EQ(run.output, row.message);
        EXPECT_FALSE(service.finish().connected);
    }
}

// Status 4 instead of 2 tells a configuration that exists but cannot be read from one that is
// missing; the exact output shows that no template was announced.
TEST_F(ClientTest, UnreadableConfigurationIsNeverOverwritten)
{
    mkdir(home.file(".config").c_str(), 0700);
    mkdir(config_dir().c_str(), 0700);
    mkdir(config_path().c_str(), 0700); // a folder at the file's path opens but cannot be read
    RunResult run = cli({"n"});
    EXPECT_EQ(run.status, 4);
    EXPECT_EQ(run.output, "kez-cli: ERROR: Cannot read config file " + config_path() + ".\n");
}

TEST_F(ClientTest, MissingHomeAndMissingCommand)
{
    RunResult no_home = cli({"n"}, {{"HOME", nullptr}});
    EXPECT_EQ(no_home.status, 3);
    EXPECT_EQ(no_home.output, "kez-cli: ERROR: Cannot find user's home directory.\n");

    // Without a configuration file these runs would end with status 2 before the command is looked
    // at. An empty command counts as a missing one.
    write_config("Password=pw\n");
    for (const std::vector<std::string> &args : {std::vector<std::string>{}, std::vector<std::string>{""}}) {
        FakeService service({});
        RunResult run = cli(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output, std::string("Usage: ") + KEZ_CLI_PATH + " <command> [parameters]\nUse \"" + KEZ_CLI_PATH +
                                  " h\" for a list of available commands.\n");
        EXPECT_FALSE(service.finish().connected);
    }
}

// One run of the client: what it is given, what the fake service plays, and what both sides must
// have seen. An empty password_received or command_received means the exchange ended before that
// message was sent.
struct ExchangeRow {
    const char *name;
    std::string config;
    std::vector<std::string> args;
    ServiceScript script;
    int status;
    std::string output;
    std::string password_received;
    std::string command_received;
};

TEST_F(ClientTest, SpeaksTheExchangeAndReportsEachOutcome)
{
    // Each script changes just what its case needs. Left at its defaults, as silent_reply is, a
    // script accepts the password and sends no reply.
    ServiceScript reply_next;
    reply_next.reply = REPLY_NEXT;
    ServiceScript reply_track;
    reply_track.reply = "Artist - Title";
    ServiceScript silent_reply; // `s`: the service closes without a word
    ServiceScript refused;
    refused.verdict = "0";
    // The first byte alone decides the verdict. The text after it must not show up as part of the
    // reply, so the row expects exactly REPLY_HELP.
    ServiceScript extra_after_verdict;
    extra_after_verdict.verdict = "1 and more";
    extra_after_verdict.reply = REPLY_HELP;
    // A service that closes instead of giving a verdict counts as a refusal, hence status 6 with
    // the same message.
    ServiceScript no_verdict;
    no_verdict.close_after_password = true;
    // One banner differs in its last digit, the other lacks the line end. In both cases the client
    // must stop before sending the password, so the rows expect none to be received.
    ServiceScript wrong_banner;
    wrong_banner.banner = "KezSrv2\n";
    ServiceScript short_banner;
    short_banner.banner = "KezSrv1";
    const std::string fine = "Host=127.0.0.1\nPassword=pw\n";

    const std::vector<ExchangeRow> rows = {
        {"reply printed as received", fine, {"n"}, reply_next, 0, REPLY_NEXT, "pw", "n"},
        {"only the first argument is sent", fine, {"next", "track", "please"}, reply_next, 0, REPLY_NEXT, "pw", "next"},
        {"no line end added", fine, {"t"}, reply_track, 0, "Artist - Title", "pw", "t"},
        {"no reply, no output", fine, {"s"}, silent_reply, 0, "", "pw", "s"},
        {"only Host set: default password",
         "Host=127.0.0.1\n",
         {"h"},
         extra_after_verdict,
         0,
         REPLY_HELP,
         "changemenowplz",
         "h"},
        {"refused", fine, {"n"}, refused, 6, "Invalid password.\n", "pw", ""},
        {"no verdict", fine, {"n"}, no_verdict, 6, "Invalid password.\n", "pw", ""},
        {"wrong banner", fine, {"n"}, wrong_banner, 5, "kez-cli: ERROR: No valid answer from 127.0.0.1.\n", "", ""},
        {"short banner", fine, {"n"}, short_banner, 5, "kez-cli: ERROR: No valid answer from 127.0.0.1.\n", "", ""},
    };
    for (const ExchangeRow &row : rows) {
        SCOPED_TRACE(row.name);
        write_config(row.config);
        FakeService service(row.script);
        // Stops here if the fake service could not listen, as the client's failure to connect
        // would then say nothing about the row.
        ASSERT_TRUE(service.listening());
        RunResult run = cli(row.args);
        // Ends the service and takes its record before the checks, which compare the client's view
        // with what actually arrived.
        ServiceRecord record = service.finish();
        EXPECT_EQ(run.status, row.status);
        EXPECT_EQ(run.output, row.output);
        EXPECT_TRUE(record.connected);
        EXPECT_EQ(record.password, row.password_received);
        EXPECT_EQ(record.command, row.command_received);
    }
}

// Zero is a valid descriptor, so a client that took it for a failed socket call would give up
// here.
TEST_F(ClientTest, SocketOnDescriptorZeroWorks)
{
    write_config("Host=127.0.0.1\nPassword=pw\n");
    ServiceScript script;
    script.reply = REPLY_NEXT;
    FakeService service(script);
    RunResult run = cli({"n"}, {}, true); // with standard input closed, the socket gets descriptor 0
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, REPLY_NEXT);
    EXPECT_EQ(service.finish().command, "n");
}

// Password stands before 140 other keys and Host after them, so the settings have to work on both
// sides of the point where the store fills up. A full store makes cfg_read_file return -1, as an
// unreadable file does, yet the client must carry on.
TEST_F(ClientTest, GoesOnWithAFullStoreWhereverTheSettingsStand)
{
    std::string text = "Password=from-file\n";
    for (int i = 0; i < 140; ++i)
        text += "Other" + std::to_string(i) + "=x\n";
    write_config(text + "Host=127.0.0.1\n");
    ServiceScript script;
    script.reply = REPLY_PLAY;
    FakeService service(script);
    RunResult run = cli({"p"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, REPLY_PLAY);
    EXPECT_EQ(service.finish().password, "from-file");
}

// Covers two failures with the same status but different messages. The first run needs port 4680
// free, so the fake service is created after it; the second run does connect but gets no banner.
TEST_F(ClientTest, UnreachableOrSilentServiceEndsWithStatusFive)
{
    write_config("Host=127.0.0.1\nPassword=pw\n");
    RunResult nobody = cli({"n"});
    EXPECT_EQ(nobody.status, 5);
    EXPECT_EQ(nobody.output, "kez-cli: ERROR: Cannot connect to 127.0.0.1.\n");

    ServiceScript silent;
    silent.banner = "";
    silent.stop_after_banner = true;
    FakeService service(silent);
    RunResult run = cli({"n"}); // gives up after its ten-second bound
    EXPECT_EQ(run.status, 5);
    EXPECT_EQ(run.output, "kez-cli: ERROR: No valid answer from 127.0.0.1.\n");
    EXPECT_TRUE(service.finish().connected);
}

} // namespace
