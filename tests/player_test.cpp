// kez-player's own parts: the playlist reader and the playback state.
#include "host_api.h"
#include "player.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Lets EXPECT_EQ compare track vectors. It stands in the global namespace beside TrackInfo, where
// argument-dependent lookup finds it from inside std::vector's own comparison.
static bool operator==(const TrackInfo &a, const TrackInfo &b) { return a.artist == b.artist && a.title == b.title; }

namespace {

TEST(Playlist, ReadsM3uEntriesWithAndWithoutInfo)
{
    struct Row {
        const char *name;
        std::string text;
        std::vector<TrackInfo> tracks;
    };
    // The info text is split at its first " - ", so "A - B - C" gives artist "A" and title "B -
    // C". A carriage return is dropped, a last line without a newline still counts, info survives
    // a blank line, and info with no entry after it adds no track.
    const std::vector<Row> rows = {
        {"extended",
         "#EXTM3U\n#EXTINF:215,Daft Punk - Around the World\nmusic/around.mp3\n",
         {{"Daft Punk", "Around the World"}}},
        {"no info: file name", "/srv/music/Song One.ogg\r\nplain.flac", {{"", "Song One.ogg"}, {"", "plain.flac"}}},
        {"info without dash", "#EXTINF:-1,Radio Stream\nhttp://example.invalid/stream\n", {{"", "Radio Stream"}}},
        {"dash in title kept", "#EXTINF:1,A - B - C\na.mp3\n", {{"A", "B - C"}}},
        {"comments and blanks", "# a comment\n\n#EXTINF:1,X - Y\n\nx.mp3\n#EXTINF:2,Lost - Info\n", {{"X", "Y"}}},
        {"empty", "", {}},
    };
    TempDir dir;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        write_text_file(dir.file("list.m3u"), row.text);
        std::vector<TrackInfo> tracks;
        EXPECT_TRUE(playlist_read_m3u(dir.file("list.m3u").c_str(), &tracks));
        EXPECT_EQ(tracks, row.tracks);
    }
    std::vector<TrackInfo> none;
    // A missing file is a failure, unlike the empty file above, which reads successfully and gives
    // no tracks.
    EXPECT_FALSE(playlist_read_m3u(dir.file("missing.m3u").c_str(), &none));
    EXPECT_EQ(playlist_builtin().size(), 3u);
}

TEST(Player, ChangesStateAsAUserExpectsAtBothEnds)
{
    // Capturing starts before player_load because loading already prints the first expected line.
    StdoutCapture console;
    player_load({{"A1", "T1"}, {"A2", "T2"}, {"A3", "T3"}});
    player_previous();
    player_play_pause();
    player_next();
    player_next();
    player_next();
    player_play_pause();
    // Moving between tracks keeps the state: paused on 3/3 becomes paused on 2/3, and the next
    // play_pause resumes there. The nine calls that load or control the player print one line
    // each.
    player_previous();
    EXPECT_STREQ(trackinfo_get_title(kez_core_get_current_trackinfo_ref()), "T2");
    player_play_pause();
    EXPECT_EQ(console.take(), "kez-player: stopped 1/3: A1 - T1\n"
                              "kez-player: already at the first track.\n"
                              "kez-player: playing 1/3: A1 - T1\n"
                              "kez-player: playing 2/3: A2 - T2\n"
                              "kez-player: playing 3/3: A3 - T3\n"
                              "kez-player: already at the last track.\n"
                              "kez-player: paused 3/3: A3 - T3\n"
                              "kez-player: paused 2/3: A2 - T2\n"
                              "kez-player: playing 2/3: A2 - T2\n");
    EXPECT_EQ(trackinfo_get_artist(nullptr), nullptr);
}

} // namespace
