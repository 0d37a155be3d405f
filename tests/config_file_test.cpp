/*
 * Checks how the configuration module reads and writes files and builds paths below HOME, using
 * real files in a temporary directory. Tests fill a ConfigStore from text or by setting keys, then
 * compare its entries, or the bytes of a written file, with what the format rules give. The
 * fixture sets the store up before a test and releases it after. Failures are provoked from
 * outside: allocations by a countdown, writes by a missing folder, a full device or a file-size
 * limit.
 */
#include "alloc_seam.h"
#include "config_store.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Copies the pairs in the order the store holds them, so a comparison checks positions as well as
// contents.
Entries entries_of(const ConfigStore &store)
{
    Entries entries;
    for (int32_t i = 0; i < store.count; ++i)
        entries.emplace_back(store.keys[i], store.values[i]);
    return entries;
}

class ConfigFileTest : public ::testing::Test {
protected:
    void SetUp() override { cfg_init_store(&store); }
    void TearDown() override { cfg_release_store(&store); }
    // Replaces the same file on each call but leaves the store alone, so entries from earlier
    // calls remain unless the test resets it.
    int read_text(const std::string &text)
    {
        std::string path = dir.file("read.conf");
        write_text_file(path, text);
        return cfg_read_file(&store, path.c_str());
    }
    TempDir dir;
    ConfigStore store{};
};

// The text is a std::string because some rows contain NUL bytes.
struct ReadRow {
    const char *name;
    std::string text;
    Entries expected;
};

// 254 characters is the longest key or value kept whole; the rows below try 254, 255 and 300.
const std::string K254(254, 'k');
const std::string V254(254, 'v');

// A key is read up to the next "=", even across line ends, but what is kept stops at its own line
// end: "Host\n# c = v" gives Host the value v. Of 300 key characters 254 are kept and 46 skipped.
// The NUL rows pass their length, since a plain literal would end at the first NUL: "ab\0cd=v\n"
// is 8 bytes.
const std::vector<ReadRow> READ_ROWS = {
    {"empty file", "", {}},
    {"blank lines and comments only", "\n  \t\n# a comment\r\n\n#no line end", {}},
    {"spaces after = skipped, trailing kept", "Password =  two words  \n", {{"Password", "two words  "}}},
    {"indentation and CR LF", "  A=1\r\n\tB = 2\r\n", {{"A", "1"}, {"B", "2"}}},
    {"CR alone ends a line", "A=1\rB=2", {{"A", "1"}, {"B", "2"}}},
    {"key without = takes the next =, even in a comment", "Host\n# c = v\nB=2\n", {{"Host", "v"}, {"B", "2"}}},
    {"key at the end without =", "A=1\nlast", {{"A", "1"}, {"last", ""}}},
    {"line starting with = is dropped", "=x\nB=\n", {{"B", ""}}},
    {"comment on last line without line end", "A=1\n# end", {{"A", "1"}}},
    {"= and # inside a value", "A=x #y=z\n", {{"A", "x #y=z"}}},
    {"300-character key skipped up to =", std::string(300, 'k') + "=v\nB=2\n", {{K254, "v"}, {"B", "2"}}},
    {"254-character key whole", K254 + "=v\n", {{K254, "v"}}},
    {"255-character key cut", K254 + "x=v\n", {{K254, "v"}}},
    {"255-character value cut", "A=" + V254 + "x\nB=2\n", {{"A", V254}, {"B", "2"}}},
    {"300-character value loses the rest of its line",
     "A=" + V254 + std::string(46, 'x') + "\nB=2\n",
     {{"A", V254}, {"B", "2"}}},
    {"0xFF is an ordinary byte", "\xff=\xff\xff\nB=2", {{"\xff", "\xff\xff"}, {"B", "2"}}},
    {"NUL ends a key", std::string("ab\0cd=v\n", 8), {{"ab", "v"}}},
    {"NUL first drops the entry", std::string("\0x=v\nB=1\n", 9), {{"B", "1"}}},
    {"NUL ends a value", std::string("K=ab\0cd\nB=1\n", 12), {{"K", "ab"}, {"B", "1"}}},
    {"same key twice keeps the first position", "A=1\nB=2\nA=3\n", {{"A", "3"}, {"B", "2"}}},
};

TEST_F(ConfigFileTest, ReadsTheFormatRules)
{
    for (const ReadRow &row : READ_ROWS) {
        SCOPED_TRACE(row.name);
        // Reading adds to the store, so without a fresh one the entries of the previous row would
        // remain.
        cfg_release_store(&store);
        cfg_init_store(&store);
        EXPECT_EQ(read_text(row.text), 0);
        EXPECT_EQ(entries_of(store), row.expected);
    }
}

// Password changes in place and stays second, while the new key goes to the end.
TEST_F(ConfigFileTest, ReadingAddsToWhatTheStoreHolds)
{
    ASSERT_EQ(cfg_set_key_value(&store, "Host", "127.0.0.1"), 0);
    ASSERT_EQ(cfg_set_key_value(&store, "Password", "changemenowplz"), 0);
    EXPECT_EQ(read_text("Other=1\nPassword=secret\n"), 0);
    EXPECT_EQ(entries_of(store), (Entries{{"Host", "127.0.0.1"}, {"Password", "secret"}, {"Other", "1"}}));
}

TEST_F(ConfigFileTest, FullStoreGivesMinusOneButReadingGoesOn)
{
    // k0 and CFG_MAX_ENTRIES further keys are one more than fits. The last new key is refused, but
    // k0=last only changes an existing entry and still succeeds; the result must be -1 despite
    // that later success.
    std::string text = "k0=first\n";
    for (int i = 1; i <= CFG_MAX_ENTRIES; ++i)
        text += "k" + std::to_string(i) + "=v\n";
    text += "k0=last\n";
    EXPECT_EQ(read_text(text), -1);
    EXPECT_EQ(store.count, CFG_MAX_ENTRIES);
    EXPECT_STREQ(cfg_get_key_value(store, "k0"), "last");
    // The name is written out, so it suits a limit of 128: k0 to k127 are stored and k128 is left
    // over.
    EXPECT_EQ(cfg_has_key(store, "k128"), 0);
}

// The count drops from 2 to 0 with A's key and value and stays there, so C cannot be stored
// either. Outside the inner block allocation works again, and reading the same file must complete
// the store without doubling A.
TEST_F(ConfigFileTest, OutOfMemoryOnAnEarlyEntryIsReportedAfterLaterSuccesses)
{
    std::string path = dir.file("oom.conf");
    write_text_file(path, "A=1\nB=2\nC=3\n");
    {
        FailingAllocations failing(2); // A's two copies succeed, B's key copy fails
        EXPECT_EQ(cfg_read_file(&store, path.c_str()), -2);
    }
    EXPECT_EQ(entries_of(store), (Entries{{"A", "1"}}));
    EXPECT_EQ(cfg_read_file(&store, path.c_str()), 0);
    EXPECT_EQ(entries_of(store), (Entries{{"A", "1"}, {"B", "2"}, {"C", "3"}}));
}

TEST_F(ConfigFileTest, UnreadablePathsGiveMinusOneAndKeepTheStore)
{
    // An entry present beforehand shows that a failed read does not clear the store.
    ASSERT_EQ(cfg_set_key_value(&store, "Host", "h"), 0);
    EXPECT_EQ(cfg_read_file(&store, dir.file("missing.conf").c_str()), -1);
    EXPECT_EQ(cfg_read_file(&store, dir.path().c_str()), -1); // a directory opens, but reads fail
    EXPECT_EQ(entries_of(store), (Entries{{"Host", "h"}}));
    EXPECT_EQ(cfg_file_readable(dir.file("missing.conf").c_str()), -1);
    write_text_file(dir.file("there.conf"), "");
    // An empty file still counts as readable.
    EXPECT_EQ(cfg_file_readable(dir.file("there.conf").c_str()), 0);
}

TEST_F(ConfigFileTest, WritesWhatReadsBackInOrderAtFullLength)
{
    std::string long_key = K254;
    long_key[0] = 'L';
    // The value has inner and trailing spaces, "#" and "=", which must come back unchanged.
    // Leaving two places free lets the next two entries fill the store exactly.
    for (int i = 0; i < CFG_MAX_ENTRIES - 2; ++i)
        ASSERT_EQ(cfg_set_key_value(&store, ("k" + std::to_string(i)).c_str(), "v a#l=ue  "), 0);
    // 254 for the key, 1 for "=", 254 for the value and 1 for the line end make 510.
    ASSERT_EQ(cfg_set_key_value(&store, long_key.c_str(), V254.c_str()), 0); // a 510-character line
    ASSERT_EQ(cfg_set_key_value(&store, "empty", ""), 0);
    std::string path = dir.file("out.conf");
    ASSERT_EQ(cfg_write_file(&store, path.c_str()), 0);

    std::string text = read_text_file(path);
    // The first line is 14 characters with its line end, so 16 also take in the start of the
    // second key.
    EXPECT_EQ(text.substr(0, 16), "k0=v a#l=ue  \nk1");
    EXPECT_NE(text.find("\n" + long_key + "=" + V254 + "\nempty=\n"), std::string::npos);

    ConfigStore again;
    cfg_init_store(&again);
    EXPECT_EQ(cfg_read_file(&again, path.c_str()), 0);
    EXPECT_EQ(entries_of(again), entries_of(store));
    cfg_release_store(&again);
}

TEST_F(ConfigFileTest, NewFilesAreOwnerOnlyAndExistingFilesKeepTheirMode)
{
    ASSERT_EQ(cfg_set_key_value(&store, "Password", "secret"), 0);
    std::string fresh = dir.file("fresh.conf");
    ASSERT_EQ(cfg_write_file(&store, fresh.c_str()), 0);
    struct stat info {};
    ASSERT_EQ(stat(fresh.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    std::string existing = dir.file("existing.conf");
    // The old text is longer than the 16 bytes written over it, so a write that did not cut the
    // file first would leave a tail behind.
    write_text_file(existing, "old content that is longer\n");
    // Set outright, so the mode does not depend on how the helper creates the file or on the
    // umask.
    ASSERT_EQ(chmod(existing.c_str(), 0640), 0);
    ASSERT_EQ(cfg_write_file(&store, existing.c_str()), 0);
    ASSERT_EQ(stat(existing.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(read_text_file(existing), "Password=secret\n");
}

TEST_F(ConfigFileTest, EmptyOrReleasedStoreCutsTheFileToNothing)
{
    std::string path = dir.file("cut.conf");
    // The second pass writes from a released store, which must act like an empty one. TearDown
    // then releases it again, so a repeated release has to be harmless.
    for (bool released : {false, true}) {
        if (released)
            cfg_release_store(&store);
        write_text_file(path, "A=1\n");
        EXPECT_EQ(cfg_write_file(&store, path.c_str()), 0);
        EXPECT_EQ(read_text_file(path), "");
    }
}

TEST_F(ConfigFileTest, WriteFailuresPrintTheirOneLine)
{
    ASSERT_EQ(cfg_set_key_value(&store, "A", "1"), 0);
    std::string missing_dir = dir.file("no/such.conf");
    StdoutCapture open_failure;
    EXPECT_EQ(cfg_write_file(&store, missing_dir.c_str()), -1);
    EXPECT_EQ(open_failure.take(), "config: Failed opening " + missing_dir + " for write access.\n");

    // /dev/full can be opened but refuses each write for lack of space, so the failure comes after
    // the open.
    StdoutCapture full_device;
    EXPECT_EQ(cfg_write_file(&store, "/dev/full"), -1);
    EXPECT_EQ(full_device.take(), "config: ERROR: Failed writing configuration file.\n");
}

TEST_F(ConfigFileTest, FailureOnTheSecondLineStopsThereAndKeepsTheFirst)
{
    for (const char *key : {"A", "B", "C"})
        ASSERT_EQ(cfg_set_key_value(&store, key, "1"), 0);
    std::string path = dir.file("limited.conf");
    int output[2];
    ASSERT_EQ(pipe(output), 0);

    // A file-size limit of one line makes the second write fail; the limit stays in the child.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Going over the limit raises SIGXFSZ, which by default ends the process; when it is
        // ignored, the write returns an error instead.
        signal(SIGXFSZ, SIG_IGN);
        // "A=1\n" is 4 bytes, so the first line just fits and "B=1\n" fails. The limit does not
        // apply to the pipe, so the message gets through.
        struct rlimit limit = {4, 4};
        setrlimit(RLIMIT_FSIZE, &limit);
        dup2(output[1], STDOUT_FILENO);
        int result = cfg_write_file(&store, path.c_str());
        // _exit does not flush stdio, so the message would be lost without this. _exit also skips
        // the destructors, which in the child could remove the directory the parent still needs.
        fflush(stdout);
        _exit(result == -1 ? 0 : 1);
    }
    // With the parent's write end closed, the read below meets end of file instead of blocking if
    // the child printed nothing.
    close(output[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    char printed[256] = {};
    ssize_t printed_len = read(output[0], printed, sizeof printed - 1);
    close(output[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(read_text_file(path), "A=1\n");
    EXPECT_EQ(std::string(printed, static_cast<size_t>(printed_len > 0 ? printed_len : 0)),
              "config: ERROR: Failed writing configuration file.\n");
}

TEST(ConfigHomePath, JoinsHomeAndName)
{
    const char *saved = getenv("HOME");
    // Copied because changing HOME may invalidate the pointer from getenv.
    std::string saved_home = saved ? saved : "";
    struct Row {
        const char *home;
        const char *expected;
    };
    // An empty HOME still gives a path, "/.config"; an unset one gives null.
    for (Row row : {Row{"/home/u", "/home/u/.config"}, Row{"", "/.config"}, Row{nullptr, nullptr}}) {
        if (row.home)
            setenv("HOME", row.home, 1);
        else
            unsetenv("HOME");
        char *path = cfg_home_path(".config");
        if (row.expected)
            EXPECT_STREQ(path, row.expected);
        else
            EXPECT_EQ(path, nullptr);
        // The caller owns the path; freeing the null of the last row does nothing.
        free(path);
    }
    // HOME must be set here, so that the null below can come only from the failed allocation.
    setenv("HOME", "/home/u", 1);
    {
        FailingAllocations failing(0);
        EXPECT_EQ(cfg_home_path(".config"), nullptr);
    }
    // Puts HOME back, or removes it if it was not set, because later tests run in the same
    // process.
    if (saved)
        setenv("HOME", saved_home.c_str(), 1);
    else
        unsetenv("HOME");
}

} // namespace
