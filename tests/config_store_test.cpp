/*
 * Checks the store's limits and failure results: capacity, cut texts, exact keys, replacement,
 * release and lack of memory. The fixture initialises one store before a test body and releases it
 * afterwards, so entries do not carry over between tests. Lookups mostly go through value_of,
 * while some tests also read keys and count directly to pin slot order and the number of entries.
 */
#include "alloc_seam.h"
#include "config_store.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override { cfg_init_store(&store); }
    void TearDown() override { cfg_release_store(&store); }
    // A std::string cannot be built from a null pointer, so a missing key is turned into a
    // printable text that shows up in the failure message.
    std::string value_of(const std::string &key)
    {
        const char *value = cfg_get_key_value(store, key.c_str());
        return value ? value : "<null>";
    }
    ConfigStore store{};
};

TEST_F(StoreTest, HoldsExactly128EntriesAndStillReplacesWhenFull)
{
    for (int i = 0; i < CFG_MAX_ENTRIES; ++i)
        ASSERT_EQ(cfg_set_key_value(&store, ("k" + std::to_string(i)).c_str(), "v"), 0) << i;
    EXPECT_EQ(cfg_set_key_value(&store, "k128", "v"), -1);
    EXPECT_EQ(cfg_has_key(store, "k128"), 0);
    EXPECT_EQ(cfg_set_key_value(&store, "k77", "new"), 0);
    EXPECT_EQ(store.count, CFG_MAX_ENTRIES);
    EXPECT_EQ(value_of("k77"), "new");
    // k77 went in after k0 to k76, so it sits at index 77; replacing its value must not move it.
    EXPECT_EQ(std::string(store.keys[77]), "k77");
}

TEST_F(StoreTest, CutsKeysAndValuesTo254Characters)
{
    struct Row {
        size_t length;
        size_t stored;
    };
    // 254 is the longest text kept whole; 255 already loses one character.
    for (Row row : {Row{254, 254}, Row{255, 254}, Row{300, 254}}) {
        SCOPED_TRACE(row.length);
        // Starting from an empty store puts each row's key at index 0, where the size check looks.
        cfg_release_store(&store);
        cfg_init_store(&store);
        std::string key(row.length, 'k');
        std::string value(row.length, 'v');
        ASSERT_EQ(cfg_set_key_value(&store, key.c_str(), value.c_str()), 0);
        EXPECT_EQ(std::string(store.keys[0]).size(), row.stored);
        EXPECT_EQ(value_of(key), std::string(row.stored, 'v'));
    }
}

TEST_F(StoreTest, OverlongKeyIsOneEntryFoundByItsFullAndItsCutText)
{
    // The 'z' at index 299 lies beyond the cut, so a lookup that compared the full text with the
    // stored one would miss, and the second set would add a duplicate.
    std::string key(300, 'a');
    key[299] = 'z';
    EXPECT_EQ(cfg_set_key_value(&store, key.c_str(), "first"), 0);
    EXPECT_EQ(cfg_set_key_value(&store, key.c_str(), "second"), 0);
    EXPECT_EQ(store.count, 1);
    EXPECT_EQ(value_of(key), "second");
    EXPECT_EQ(value_of(key.substr(0, 254)), "second");
    // 253 characters are one short of the stored 254, and a mere prefix must not match.
    EXPECT_EQ(cfg_has_key(store, key.substr(0, 253).c_str()), 0);
}

TEST_F(StoreTest, ReplacingKeepsPositionAndKeysAreExactAndCaseSensitive)
{
    ASSERT_EQ(cfg_set_key_value(&store, "Host", "a"), 0);
    ASSERT_EQ(cfg_set_key_value(&store, "Password", "p"), 0);
    ASSERT_EQ(cfg_set_key_value(&store, "Host", "b"), 0);
    EXPECT_EQ(store.count, 2);
    EXPECT_EQ(std::string(store.keys[0]), "Host");
    EXPECT_EQ(value_of("Host"), "b");
    for (const char *other : {"host", "Hostname", "Hos", ""})
        EXPECT_EQ(cfg_get_key_value(store, other), nullptr) << other;
}

TEST_F(StoreTest, EmptyValueIsATextNotNull)
{
    ASSERT_EQ(cfg_set_key_value(&store, "Password", ""), 0);
    const char *value = cfg_get_key_value(store, "Password");
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value, "");
}

TEST_F(StoreTest, AddIfAbsentStoresOnlyNewKeys)
{
    EXPECT_EQ(cfg_add_key_if_absent(&store, "Host", "a"), 1);
    EXPECT_EQ(cfg_add_key_if_absent(&store, "Host", "b"), 0);
    EXPECT_EQ(value_of("Host"), "a");
}

TEST_F(StoreTest, ReleasedStoreIsEmptyAndStoresNothingUntilInitialised)
{
    ASSERT_EQ(cfg_set_key_value(&store, "Host", "a"), 0);
    cfg_release_store(&store);
    EXPECT_EQ(store.count, -1);
    EXPECT_EQ(cfg_has_key(store, "Host"), 0);
    EXPECT_EQ(cfg_get_key_value(store, "Host"), nullptr);
    EXPECT_EQ(cfg_set_key_value(&store, "Host", "b"), -1);
    // The result is 0 here as well as for a key already present, so 0 alone does not tell that the
    // key exists.
    EXPECT_EQ(cfg_add_key_if_absent(&store, "Host", "b"), 0);
    // Releasing twice must be harmless and leave the count at -1.
    cfg_release_store(&store);
    EXPECT_EQ(store.count, -1);
    cfg_init_store(&store);
    EXPECT_EQ(cfg_set_key_value(&store, "Host", "c"), 0);
    EXPECT_EQ(value_of("Host"), "c");
}

TEST_F(StoreTest, OutOfMemoryLeavesNewAndReplacedEntriesAsTheyWere)
{
    ASSERT_EQ(cfg_set_key_value(&store, "Host", "old"), 0);
    for (int successes : {0, 1}) { // the key's copy fails, or the value's
        SCOPED_TRACE(successes);
        {
            FailingAllocations failing(successes);
            EXPECT_EQ(cfg_set_key_value(&store, "New", "v"), -2);
            EXPECT_EQ(cfg_add_key_if_absent(&store, "New", "v"), 0);
        }
        EXPECT_EQ(store.count, 1);
        {
            // A new object gives the replacement its own number of successes. Expecting -2 after
            // one success too means that replacing takes a second allocation, and the old value
            // must survive until both are made.
            FailingAllocations failing(successes);
            EXPECT_EQ(cfg_set_key_value(&store, "Host", "new"), -2);
        }
        EXPECT_EQ(value_of("Host"), "old");
        EXPECT_EQ(std::string(store.keys[0]), "Host");
    }
}

} // namespace
