// Client of the hardware server (probehost): one process-wide TCP
// connection, a send buffer holding one byte per JTAG pin state and the
// reply bytes of the TDO reads.
//
//   ServerStartup();
//   if (ServerConnect(host, port, rounds)) {
//     ServerSetSpeed(1000000);
//     ServerQueueCycle(0, tms, tdi, 0, 0);
//     ServerQueueCycle(1, tms, tdi, 1, 0);     // 'R' then the TCK-high byte
//     ServerReadTdo(buf, sizeof buf, &count);  // one reply per 'R'
//     ServerCloseSocket();
//   }
//   ServerShutdown();
//
// No wait is unbounded.  Connect has a time limit; a flush or a wait for
// replies ends when the server has taken no byte and answered none for the
// silence limit (the receive-round count times kServerReceiveRoundMs), so
// a slow server that keeps moving is waited for and a stalled one ends the
// wait within one limit.  A stop request (stop_flag.h) ends every wait at
// once.  Only the command that holds the cable uses this state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr size_t kServerBufferSize = 40960;
inline constexpr uint16_t kDefaultServerPort = 5555;
inline constexpr int32_t kDefaultReceiveRounds = 2000;
// Limits of the waits that the protocol leaves open.
inline constexpr int kServerConnectTimeoutMs = 3000;
inline constexpr int kServerReceiveRoundMs = 1;
// The longest single wait between two looks at the stop request.
inline constexpr int kServerWaitSliceMs = 10;

bool ServerStartup();
bool ServerConnect(const std::string& host, uint16_t port, int32_t receive_rounds);
bool ServerCloseSocket();
void ServerShutdown();
bool ServerIsConnected();

// Queues one pin state; flushes first when at most 4 bytes are free.
bool ServerQueueCycle(bool tck, bool tms, bool tdi, bool read, bool mode);
// Queues a block of cycle bytes (two pin states each, low nibble first:
// nibble bit 2 TCK, bit 1 TDI, bit 0 TMS; bit 3 a read of the second
// state) exactly as ServerQueueCycle queues them state by state, each
// byte's wire bytes taken from a table and written straight into the send
// buffer.  *reads is the number of reads queued; they are not added to the
// pending-read count.  False when a flush on the way failed (the rest of
// the block is then not queued).
bool ServerQueueCycles(const uint8_t* cycles, size_t count, uint64_t* reads);
bool ServerFlush();
// Queues a lone read ('R', no pin change); flushes first when at most 4
// bytes are free.  Its reply shows that the server has applied everything
// sent before it.  Not added to the pending-read count.
bool ServerQueueRead();
// Flushes, then collects the replies of the reads queued since the last
// call.  At most `dest_size` bytes are copied; *received is the number of
// reply bytes that arrived (it may exceed the reads asked when the server
// sends more; bytes beyond `dest_size` are not copied).  False on a failed
// flush or a broken connection.
bool ServerReadTdo(uint8_t* dest, size_t dest_size, uint64_t* received);
// Collects exactly `want` reply bytes (at most kServerBufferSize) into
// `dest`, keeping any later bytes for the next call: the reads of blocks
// sent one after another are matched in order.  *got is fewer than `want`
// when the server went silent (ServerWentSilent) or a stop was requested;
// nothing is reported then.  False on a broken connection.
bool ServerReceiveReplies(uint8_t* dest, uint64_t want, uint64_t* got);
// Waits for `lead` replies and drops them, then collects `want` more into
// `dest` as ServerReceiveReplies does (*got counts those; 0 when the lead
// did not all come).  The lead replies are the lone reads of write-only
// blocks, each one the end of a block of the server's work: while many of
// them are still to come the socket is looked at after pauses of about
// half the time the rest takes at the pace seen, not at every reply, so a
// long wait costs a few receives (a stop request is seen at once).  `want` is at most
// kServerBufferSize.  What is queued is flushed first unless every reply
// asked for has already come.
bool ServerReceiveAfter(uint64_t lead, uint8_t* dest, uint64_t want, uint64_t* got);
// Drops up to `max` replies that have already arrived (one look, no wait):
// the number dropped.
uint64_t ServerDropArrivedReplies(uint64_t max);
// Pacing of a sender that leaves replies in the socket while it sends.
// ServerPaceBegin starts a play (what was sent before counts as answered);
// ServerMarkBlock marks the end of each block queued.  ServerPace then holds
// the sender back while what stands unsent or unanswered is more than the
// server works through in `ahead_ms` at the pace it has shown (never less
// than `floor_bytes`): it flushes and waits until half of that stands.  It
// looks at the socket without receiving (at most one look every 2 ms while
// within the bound; calls between looks only read the clock).  A server
// that takes bytes or answers is alive, however slow; one owing replies of
// bytes it was sent, that takes nothing and answers nothing for the
// silence limit, has stalled: false, and ServerWentSilent is true.  Also
// false on a stop request or a failed flush.
void ServerPaceBegin();
void ServerMarkBlock();
bool ServerPace(int ahead_ms, uint64_t floor_bytes);
// Flushes and waits until every read asked since the connect has its
// reply, dropping the replies (ServerTakeBadReply then tells a byte that
// was not '0' or '1').  A server silent for half the silence limit after
// taking every byte is sent one more read: when it answers that and no
// more, *missing is the number of replies it left out.  On a stall
// (ServerWentSilent) or a stop request the wait ends early.  False on a
// broken connection or a failed flush.
bool ServerReceiveAll(uint64_t* missing);
// The first reply dropped unread since the last call that was not '0' or
// '1' (the byte), or -1; cleared by the call.
int ServerTakeBadReply();
// Reply bytes that arrived and were not taken (a look without waiting).
uint64_t ServerSurplusReplies();
// The pending-read count of ServerQueueCycle, for callers that match their
// replies themselves.
void ServerForgetReads();
// One read round trip after everything sent: the server answers in order,
// so its reply proves that every earlier byte was applied.  False when no
// reply comes within the round limit, or replies were left over before it.
bool ServerRoundTrip();
// True when the last flush or wait for replies ended because the server
// took and answered nothing for the silence limit.
bool ServerWentSilent();
// The silence limit of the connection, in milliseconds.
int64_t ServerSilenceLimitMs();
// Drops the reply bytes received and not taken.
void ServerForgetReplies();
// Sends 'S' and the index of the rate; false when the rate is not in the
// table (nothing is sent) or the send fails.
bool ServerSetSpeed(uint32_t hz);
// Speed setting (0-12, low byte taken) to a rate in Hz; 1000000 otherwise.
uint32_t SpeedIndexToHz(uint32_t setting);

// State views for tests and players.
size_t ServerSendFill();
// Receive calls made on the socket since the connect.
uint64_t ServerReceiveCalls();
// Looks at the socket that take no reply (polls, and the queue sizes read
// to see the server move) since the connect.
uint64_t ServerSocketLooks();
const uint8_t* ServerSendData();
uint64_t ServerPendingReads();
