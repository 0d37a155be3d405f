/* The remote-control exchange, shared by the service and the client.
 *
 * One TCP connection carries one exchange: the service sends the banner, the
 * client sends its password, the service answers with a verdict byte, the client
 * sends one command, the service sends the reply and closes. Every message is
 * bare bytes (no terminator, no line end beyond the text's own), written with one
 * send and read with one receive of at most PROTO_MAX_RECEIVE bytes.
 */
#ifndef KEZ_PROTOCOL_H
#define KEZ_PROTOCOL_H

#include <stddef.h>

enum { REMOTE_PORT = 4680 };

/* A receive takes at most this many bytes; its buffer also holds the NUL put after them. */
enum { PROTO_MAX_RECEIVE = 1023, PROTO_BUFFER_SIZE = PROTO_MAX_RECEIVE + 1 };

/* The track reply is "artist - title", formatted with this limit into this many bytes,
 * so it holds at most PROTO_TRACK_LIMIT - 1 characters. */
enum { PROTO_TRACK_SIZE = 320, PROTO_TRACK_LIMIT = 319 };

inline constexpr char PROTO_BANNER[] = "KezSrv1\n";
inline constexpr size_t PROTO_BANNER_LEN = sizeof PROTO_BANNER - 1;

inline constexpr char PROTO_VERDICT_ACCEPTED = '1';
inline constexpr char PROTO_VERDICT_REFUSED = '0';

/* A command that begins with these four bytes (of "_kezsrv_quit") stops the service. */
inline constexpr char PROTO_STOP_PREFIX[] = "_kez";
inline constexpr size_t PROTO_STOP_PREFIX_LEN = sizeof PROTO_STOP_PREFIX - 1;

/* Commands are told by their first byte alone; case matters. */
enum : char {
    CMD_HELP = 'h',
    CMD_PLAY = 'p',
    CMD_NEXT = 'n',
    CMD_PREVIOUS = 'l',
    CMD_QUIT = 'x',
    CMD_TRACK = 't',
    CMD_SILENT = 's',
};

inline constexpr char REPLY_HELP[] = "KezSrv help\n"
                                     "Available commands:\n"
                                     "p : Play/Pause\n"
                                     "n : Jump to next track in playlist\n"
                                     "l : Jump to previous track in playlist\n"
                                     "x : Terminate Kez\n"
                                     "t : Track info\n";
inline constexpr char REPLY_PLAY[] = "KezSrv: Play/pause\n";
inline constexpr char REPLY_NEXT[] = "KezSrv: Jumping to next track in playlist.\n";
inline constexpr char REPLY_PREVIOUS[] = "KezSrv: Jumping to previous track in playlist.\n";
inline constexpr char REPLY_QUIT[] = "KezSrv: Terminating Kez.\n";
inline constexpr char REPLY_UNKNOWN[] = "KezSrv: Unknown command\n";

/* The fixed reply to a command; null for CMD_TRACK (made from the track) and CMD_SILENT (none). */
constexpr const char *proto_reply(char command)
{
    switch (command) {
    case CMD_HELP: return REPLY_HELP;
    case CMD_PLAY: return REPLY_PLAY;
    case CMD_NEXT: return REPLY_NEXT;
    case CMD_PREVIOUS: return REPLY_PREVIOUS;
    case CMD_QUIT: return REPLY_QUIT;
    case CMD_TRACK:
    case CMD_SILENT: return nullptr;
    default: return REPLY_UNKNOWN;
    }
}

#endif
