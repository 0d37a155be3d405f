/*
 * Builds track lists, either from M3U text or from a fixed set. The reader goes line by line and
 * holds the latest #EXTINF details until an entry line uses them up; blank lines and other # lines
 * in between do not discard them.
 */
#include "player.h"

#include <fstream>

static TrackInfo playlist_parse_extinf(const std::string &info)
{
    /* "#EXTINF:secs,Artist - Title"; without " - " the whole text is the title. */
    size_t comma = info.find(',');
    std::string name = comma == std::string::npos ? std::string() : info.substr(comma + 1);
    // The first separator splits: "A - B - C" gives artist "A" and title "B - C".
    size_t dash = name.find(" - ");
    if (dash == std::string::npos)
        return {"", name};
    return {name.substr(0, dash), name.substr(dash + 3)};
}

static std::string playlist_file_name(const std::string &entry)
{
    size_t slash = entry.find_last_of('/');
    return slash == std::string::npos ? entry : entry.substr(slash + 1);
}

bool playlist_read_m3u(const char *path, std::vector<TrackInfo> *tracks)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::string line;
    bool have_info = false;
    TrackInfo info;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind("#EXTINF:", 0) == 0) {
            info = playlist_parse_extinf(line);
            have_info = true;
        } else if (!line.empty() && line[0] != '#') {
            tracks->push_back(have_info ? info : TrackInfo{"", playlist_file_name(line)});
            have_info = false;
        }
    }
    // The loop's normal end also sets the fail bit, so only bad() signals a read error.
    return !in.bad();
}

std::vector<TrackInfo> playlist_builtin(void)
{
    return {
        {"The Test Tones", "Sine at 440"},
        {"Loopback Quartet", "One Hundred Thirty Microseconds"},
        {"Null Device", "Silence in B Flat"},
    };
}
