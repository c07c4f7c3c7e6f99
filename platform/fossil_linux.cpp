// The FOSSIL ports on Linux: serial lines, the host's descriptors, loopback connections and
// standard input and output, all behind the same buffers and carrier rules.
//
// How a line is watched:
//   - carrier is DCD on a serial line with modem control lines (unless ,clocal); on every
//     other line it lasts until end of file or a hard error (EIO, EPIPE, ECONNRESET ...),
//     and on every line it is gone once SIGHUP has arrived. Once gone it stays gone until
//     the next Init, and whatever is still buffered for the caller is thrown away;
//   - the host's descriptors are never made non-blocking behind its back where that can
//     be avoided: sockets are read and written with MSG_DONTWAIT, ttys and pipes are
//     opened again through /proc/self/fd so the non-blocking flag sits on our own open
//     file. Only when that is impossible is the host's flag set, and put back at Deinit;
//   - output collects in the transmit buffer and goes to the line in one write when the
//     buffer is full, when the kit says it is about to wait (Flush, the poll set of a
//     sleep, Receive), at Deinit, and, should a door write and then keep busy without
//     waiting, once its oldest byte has waited 20 ms (looked at on the next call);
//   - the line is read only when poll has said it holds something: the sleep's own poll,
//     or a poll without waiting that Status makes at most every 20 ms while the door is
//     sending, and on every Status while it waits (the first one after a sleep takes the
//     sleep's word). DCD is looked at at most every 20 ms;
//   - once the kit has said it waits, a Status that finds the output has not gone since
//     the previous one first waits up to 10 ms for the line to take more, so that the
//     drain at exit sleeps instead of spinning. With a stop signal pending the drain is
//     given 2 s; after that the output is dropped so that the door can still write its
//     record back before the host loses patience.
#include "platform/fossil_linux.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/every_step.h"
#include "platform/fossil_io.h"
#include "platform/fossil_port_setting.h"
#include "platform/fossil_telnet.h"
#include "platform/fossil_utf8.h"
#include "platform/program_end.h"

namespace zuro {

namespace {

using fossil_io::ByteQueue;
using fossil_io::RetryOnEintr;
using fossil_io::TransmitQueue;

constexpr uint16_t kPortCount = 99;      // COM1 .. COM99
constexpr int64_t kFlushAfterMs = 20;    // the oldest unsent byte waits no longer than this
constexpr int64_t kSendingCheckMs = 20;  // input and DCD tests while the kit is sending
constexpr short kReadable = POLLIN | POLLHUP | POLLERR;  // a read will not come back empty
constexpr int kStallWaitMs = 10;         // a drain that made no progress sleeps this long
constexpr int kWaitSliceMs = 100;        // waits re-check carrier and signals this often
constexpr int64_t kCloseFlushMs = 2000;  // Deinit gives the buffered output this long
constexpr int64_t kStopDrainMs = 2000;   // so does the drain once a stop signal is pending
constexpr int kConnectTimeoutMs = 5000;  // a loopback connect is immediate or refused
constexpr int64_t kLongAgo = INT64_MIN / 4;

ZURO_EVERY_STEP int64_t NowMs() {
  // The coarse clock is read without entering the kernel, so it may be asked per character.
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// A wait that a signal may cut short: the callers loop and look at the carrier and the
// stop flag again, which is how an interrupted wait is retried.
void WaitFor(int fd, short events, int timeoutMs) {
  pollfd p{fd, events, 0};
  poll(&p, fd >= 0 ? 1 : 0, timeoutMs);
}

// Terminal settings are changed without being stopped by SIGTTOU, should the door not be
// in the terminal's foreground.
int SetTermios(int fd, const termios& t) {
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &ttou, &old);
  int r = RetryOnEintr([&] { return tcsetattr(fd, TCSANOW, &t); });
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return r;
}

bool HasModemLines(int fd) {
  int bits = 0;
  return RetryOnEintr([&] { return ioctl(fd, TIOCMGET, &bits); }) == 0;
}

void SetModemBits(int fd, unsigned long request, int bits) {
  RetryOnEintr([&] { return ioctl(fd, request, &bits); });
}

struct Endpoint {
  int fd = -1;
  bool socket = false;
  bool fifo = false;
  bool tty = false;
};

struct Port {
  PortSetting setting;
  Endpoint in, out;                            // the same descriptor except for stdio
  std::vector<int> owned;                      // descriptors this driver opened
  std::vector<std::pair<int, int>> hostFlags;  // host descriptors made non-blocking, old flags
  std::vector<int> hostFds;                    // the host's descriptors of this line
  int termiosFd = -1;                          // the terminal put in raw mode
  termios savedTermios{};
  bool modemLines = false;  // DCD and DTR can be read and set
  TelnetInputFilter telnetIn;
  Utf8InputDecoder utf8In;
  TransmitQueue tx;  // made again at open for the line's kind and longest form
  ByteQueue rx{fossil_io::kReceiveBytes};
  bool lost = false;           // no carrier until Init again
  bool dead = false;           // the line itself is gone: end of file, error, hung up
  bool waiting = false;        // the kit said it waits, and has sent nothing since
  bool stalled = false;        // the last Status while waiting found output pending
  bool readable = false;       // poll said the line holds something to read
  bool sleepLooked = false;    // ... or, just now, that it holds nothing
  bool ttyQueueMaybe = false;  // bytes written to a terminal may still be in its queue
  int64_t oldestQueuedAt = 0;
  int64_t inputCheckedAt = kLongAgo;
  int64_t lastDcdAt = kLongAgo;
  int64_t stopDrainSince = -1;

  Port() = default;
  Port(const Port&) = delete;
  Port& operator=(const Port&) = delete;
  ~Port() { Release(); }

  // Terminal modes and descriptor flags back as the host had them, our descriptors closed.
  void Release() {
    if (termiosFd >= 0) {
      SetTermios(termiosFd, savedTermios);
      termiosFd = -1;
    }
    for (auto [fd, flags] : hostFlags)
      RetryOnEintr([&, fd = fd, flags = flags] { return fcntl(fd, F_SETFL, flags); });
    hostFlags.clear();
    for (int fd : owned) close(fd);
    owned.clear();
  }
};

// Raw 8-bit line: no echo, no line editing, no CR/LF translation, no XON/XOFF (Ctrl-S and
// Ctrl-Q are the caller's pause keys, and file transfers need every byte).
bool MakeRaw(Port& p, int fd, bool serialLine) {
  termios t{};
  if (RetryOnEintr([&] { return tcgetattr(fd, &t); }) != 0) return false;
  p.savedTermios = t;
  // A modem line must stay up after the door: the host carries on with the caller, so
  // closing the device must not drop DTR, even if the host had asked for that.
  if (serialLine) p.savedTermios.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
  termios raw = t;
  cfmakeraw(&raw);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXOFF | IXANY);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (serialLine) {
    // 8N1 at the speed the host set. DCD is watched by the driver itself, so the kernel
    // is told to leave the line alone (CLOCAL) instead of hanging it up under us. The
    // host's choice of RTS/CTS is kept: a modem at a locked DTE rate needs it.
    raw.c_cflag |= CREAD | CLOCAL;
    raw.c_cflag &= ~static_cast<tcflag_t>(HUPCL | CSTOPB);
  }
  if (SetTermios(fd, raw) != 0) return false;
  p.termiosFd = fd;
  return true;
}

// The system's text for the call that just failed, for the sysop's report; -1 always.
int SystemFailure(std::string& why) {
  why = std::strerror(errno);
  return -1;
}
bool Failed(std::string& why) { return SystemFailure(why) == 0; }

// Our own open file on the host's tty or pipe, so that the non-blocking flag does not
// change the host's. A pty master is not opened again (that would make a new pty).
int OpenOwn(Port& p, int hostFd, int access, std::string& why) {
  int ptyNumber = 0;
  bool ptyMaster = ioctl(hostFd, TIOCGPTN, &ptyNumber) == 0;
  if (!ptyMaster) {
    char path[48];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", hostFd);
    int fd = RetryOnEintr([&] { return open(path, access | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); });
    if (fd >= 0) {
      struct stat mine {
      }, theirs{};
      if (fstat(fd, &mine) == 0 && fstat(hostFd, &theirs) == 0 && mine.st_dev == theirs.st_dev &&
          mine.st_ino == theirs.st_ino && mine.st_rdev == theirs.st_rdev) {
        p.owned.push_back(fd);
        return fd;
      }
      close(fd);
    }
  }
  int flags = RetryOnEintr([&] { return fcntl(hostFd, F_GETFL); });
  if (flags < 0) return SystemFailure(why);
  int mode = flags & O_ACCMODE;
  if (access == O_RDWR ? mode != O_RDWR : (mode != access && mode != O_RDWR)) {
    why = access == O_RDWR     ? "not open for reading and writing"
          : access == O_RDONLY ? "not open for reading"
                               : "not open for writing";
    return -1;
  }
  if ((flags & O_NONBLOCK) == 0) {
    if (RetryOnEintr([&] { return fcntl(hostFd, F_SETFL, flags | O_NONBLOCK); }) != 0)
      return SystemFailure(why);
    p.hostFlags.emplace_back(hostFd, flags);
  }
  return hostFd;
}

bool OpenEndpoint(Port& p, int hostFd, int access, Endpoint& e, std::string& why) {
  struct stat st {};
  if (hostFd < 0 || RetryOnEintr([&] { return fstat(hostFd, &st); }) != 0) return Failed(why);
  if (S_ISSOCK(st.st_mode)) {
    e.fd = hostFd;
    e.socket = true;
    return true;
  }
  bool fifo = S_ISFIFO(st.st_mode);
  if (!fifo && !S_ISCHR(st.st_mode)) {  // a file or directory is no line
    why = "a file or directory, not a socket, pipe, pty or tty";
    return false;
  }
  if (fifo && access == O_RDWR) {  // a pipe carries one direction only
    why = "a pipe, which carries one direction only";
    return false;
  }
  int fd = OpenOwn(p, hostFd, access, why);
  if (fd < 0) return false;
  e.fd = fd;
  e.fifo = fifo;
  e.tty = isatty(fd) == 1;
  return true;
}

// >0: bytes read; 0: nothing there yet; -1: the line is gone (end of file or an error).
ssize_t ReadLine(const Endpoint& e, uint8_t* buffer, size_t size) {
  ssize_t r = RetryOnEintr(
      [&] { return e.socket ? recv(e.fd, buffer, size, MSG_DONTWAIT) : read(e.fd, buffer, size); });
  if (r > 0) return r;
  if (r == 0) return -1;
  if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
  return -1;
}

// A pipe whose reader went away raises SIGPIPE: it is held back for the write and taken
// away again, so that even a door started with SIGPIPE at its default never dies of it.
ssize_t WritePipe(int fd, const uint8_t* bytes, size_t size) {
  sigset_t pipeOnly, old, pending;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeOnly, &old);
  sigemptyset(&pending);
  sigpending(&pending);
  bool wasPending = sigismember(&pending, SIGPIPE) == 1;
  ssize_t r = RetryOnEintr([&] { return write(fd, bytes, size); });
  int error = errno;
  if (r < 0 && error == EPIPE && !wasPending) {
    timespec none{};
    RetryOnEintr([&] { return sigtimedwait(&pipeOnly, nullptr, &none); });
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = error;
  return r;
}

// >=0: bytes written (0 when the line takes nothing now); -1: the line is gone.
ssize_t WriteLine(const Endpoint& e, const uint8_t* bytes, size_t size) {
  ssize_t r;
  if (e.socket)
    r = RetryOnEintr([&] { return send(e.fd, bytes, size, MSG_DONTWAIT | MSG_NOSIGNAL); });
  else if (e.fifo)
    r = WritePipe(e.fd, bytes, size);
  else
    r = RetryOnEintr([&] { return write(e.fd, bytes, size); });
  if (r >= 0) return r;
  if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
  return -1;
}

// A non-blocking connect, waited for in slices so that a stop signal is seen. EINTR from
// connect means the connection goes on in the background, exactly like EINPROGRESS.
int Connect(const addrinfo* a) {
  int fd = RetryOnEintr([&] {
    return socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
  });
  if (fd < 0) return -1;
  if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) return fd;
  int failure = errno;
  if (errno == EINPROGRESS || errno == EINTR) {
    int64_t deadline = NowMs() + kConnectTimeoutMs;
    failure = ETIMEDOUT;
    for (;;) {
      int64_t left = deadline - NowMs();
      if (left <= 0) break;
      if (PendingStopSignal() != 0) {
        failure = EINTR;
        break;
      }
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, static_cast<int>(std::min<int64_t>(left, kWaitSliceMs))) > 0) {
        int error = 0;
        socklen_t length = sizeof error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
        if (error == 0) return fd;
        failure = error;
        break;
      }
    }
  }
  close(fd);
  errno = failure;  // what the sysop is told
  return -1;
}

// A telnet line doubles 255, a UTF-8 line writes up to three bytes a character.
constexpr size_t kMostPerCharacter = 3;

// The bytes of ch on the line. UTF-8 never holds byte 255, so a UTF-8 telnet line has
// nothing to double.
size_t EncodeForLine(const PortSetting& setting, uint8_t ch, uint8_t out[kMostPerCharacter]) {
  if (setting.utf8) return Utf8Encode(ch, out);
  if (setting.telnet) return TelnetEncode(ch, out);
  out[0] = ch;
  return 1;
}

// The most bytes one character takes on the line.
size_t LongestForm(const PortSetting& setting) {
  return setting.utf8 ? 3 : setting.telnet ? 2 : 1;
}

// The room a run of count characters needs in the transmit buffer to be encoded whole.
size_t RunRoom(const PortSetting& setting, size_t count) {
  if (setting.utf8) return Utf8RunRoom(count);
  return count * LongestForm(setting);
}

// Encodes the run into out, which has RunRoom(count) bytes; returns the bytes of the
// encoded run.
size_t EncodeRunForLine(const PortSetting& setting, const uint8_t* bytes, size_t count,
                        uint8_t* out) {
  if (setting.utf8) return Utf8EncodeRun(bytes, count, out);
  if (setting.telnet) return TelnetEncodeRun(bytes, count, out);
  std::memcpy(out, bytes, count);
  return count;
}

class LinuxFossil final : public FossilDriver {
 public:
  explicit LinuxFossil(LinuxFossilOptions options) : options_(std::move(options)) {}

  ~LinuxFossil() override {
    for (uint16_t port = 0; port < kPortCount; ++port) Deinit(port);
    for (auto& kept : released_) kept.reset();
    if (wakeFd_ >= 0) close(wakeFd_);
  }

  uint16_t Init(uint16_t port) override {
    if (port >= kPortCount) return 0;
    failure_.clear();
    if (!ports_[port] && released_[port]) {
      ports_[port] = std::move(released_[port]);
      ListOpenPorts();
    }
    if (Port* p = ports_[port].get()) {
      // Already open: the same line, carrier looked at afresh unless the line is gone.
      p->lost = p->dead;
      p->waiting = true;  // nothing sent yet
      p->stalled = false;
      p->lastDcdAt = kLongAgo;
      return kFossilSignature;
    }
    const std::string name = PortSettingName(port);
    const char* text = std::getenv(name.c_str());
    if (text == nullptr) {
      failure_ = name + " is not set";
      return 0;
    }
    std::string why;
    std::optional<PortSetting> setting = ParsePortSetting(text, &why);
    std::unique_ptr<Port> p = setting ? Open(*setting, why) : nullptr;
    if (!p) {
      failure_ = name + "=" + text + ": " + why;
      return 0;
    }
    p->waiting = true;
    ports_[port] = std::move(p);
    ListOpenPorts();
    const Port& opened = *ports_[port];
    if (options_.onLineOpen)
      options_.onLineOpen(opened.in.fd, opened.out.fd, setting->kind == PortKind::Stdio);
    return kFossilSignature;
  }

  std::string InitFailure(uint16_t) override { return failure_; }

  bool Utf8(uint16_t port) override {
    Port* p = Find(port);
    return p != nullptr && p->setting.utf8;
  }

  void Deinit(uint16_t port) override {
    Port* p = Find(port);
    if (p == nullptr) return;
    int64_t deadline = NowMs() + kCloseFlushMs;
    while (Alive(*p, true)) {
      WriteOut(*p);
      int64_t left = deadline - NowMs();
      if (p->tx.Empty() || p->lost || left <= 0) break;
      WaitFor(p->out.fd, POLLOUT, static_cast<int>(std::min<int64_t>(left, kWaitSliceMs)));
    }
    // Releasing a port leaves a modem's line up, and so it leaves a loopback connection
    // up: the host would take its end closing for the door's end and hang the caller up.
    // The connection waits, unread, for the port's next Init in this process (the door
    // releases the line around a program it runs); the process's end closes it.
    if (p->setting.kind == PortKind::Tcp && !p->dead)
      released_[port] = std::move(ports_[port]);
    else
      ports_[port].reset();
    ListOpenPorts();
  }

  ZURO_EVERY_STEP uint16_t Status(uint16_t port) override {
    Port* p = Find(port);
    if (p == nullptr) return 0;
    int64_t now = NowMs();
    bool empty = true;
    if (Alive(*p, now - p->lastDcdAt >= kSendingCheckMs)) {
      if (!p->tx.Empty() && (p->waiting || now - p->oldestQueuedAt >= kFlushAfterMs)) WriteOut(*p);
      if (p->rx.Empty()) CheckInput(*p, now);
      empty = TransmitterEmpty(*p);
      if (!empty && p->waiting && p->stalled) [[unlikely]]
        empty = WaitForStalledOutput(*p);
      if (!empty && PendingStopSignal() != 0) [[unlikely]]
        empty = DrainUnderStopSignal(*p, now);
      else
        p->stopDrainSince = -1;
    }
    bool carrier = !p->lost;
    p->stalled = p->waiting && carrier && !empty;
    uint16_t status = 0;
    if (carrier) status |= kFossilCarrierDetect;
    if (!p->rx.Empty()) status |= kFossilDataReady;
    if (!carrier || empty) status |= kFossilTransmitterEmpty;
    return status;
  }

  void Transmit(uint16_t port, uint8_t ch) override {
    Port* p = Find(port);
    if (p == nullptr) return;
    p->waiting = p->stalled = false;
    if (!Alive(*p, false)) return;  // no carrier: the character goes nowhere
    uint8_t bytes[kMostPerCharacter];
    size_t count = EncodeForLine(p->setting, ch, bytes);
    if (p->tx.Room() < count) WaitForRoom(*p, count);
    if (p->lost || p->tx.Room() < count) return;
    if (p->tx.Empty()) p->oldestQueuedAt = NowMs();
    for (size_t i = 0; i < count; ++i) p->tx.Push(bytes[i]);
    if (p->tx.Room() == 0) WriteOut(*p);
  }

  ZURO_EVERY_STEP size_t TransmitBlock(uint16_t port, const uint8_t* bytes,
                                       size_t count) override {
    Port* p = Find(port);
    if (p == nullptr) return count;  // no such port: nothing goes anywhere
    p->waiting = p->stalled = false;
    if (!Alive(*p, false)) return count;  // no carrier: the run goes nowhere
    const PortSetting& line = p->setting;
    if (RunRoom(line, count) < p->tx.Room()) {
      // The common case: the run fits with room to spare, even in its longest form.
      if (p->tx.Empty()) p->oldestQueuedAt = NowMs();
      // A telnet line's run without a 255 goes as it is, as on a plain line.
      if (line.utf8 || (line.telnet && std::memchr(bytes, telnet::kIac, count) != nullptr)) {
        const size_t want = RunRoom(line, count);
        p->tx.Commit(EncodeRunForLine(line, bytes, count, p->tx.TailOf(want)));
      } else if (count == 1) {
        p->tx.Push(bytes[0]);
      } else {
        p->tx.Append(bytes, count);
      }
      return count;
    }
    // The clock is read only when the buffer starts to fill, never per run: how long the
    // oldest byte has waited is looked at by Status.
    if (p->tx.Empty() && count > 0) p->oldestQueuedAt = NowMs();
    // The buffer is full once the longest form of one more character might not fit.
    const size_t longest = LongestForm(line);
    size_t taken = 0;
    while (taken < count) {
      if (p->tx.Room() < longest) {
        // Full: the buffer goes to the line in one write, and the run goes on behind it.
        WriteOut(*p);
        if (p->lost) return count;
        if (p->tx.Room() < longest) break;  // the line takes nothing now
        if (p->tx.Empty()) p->oldestQueuedAt = NowMs();
      }
      // As much of the run as is sure to fit, whatever its bytes.
      size_t piece = std::min(count - taken, p->tx.Room() / longest);
      while (piece > 0 && RunRoom(line, piece) > p->tx.Room()) --piece;
      if (piece > 0) {
        const size_t want = RunRoom(line, piece);
        p->tx.Commit(EncodeRunForLine(line, bytes + taken, piece, p->tx.TailOf(want)));
      } else {
        // Room for one longest form, but not for what the run encoder may write over.
        uint8_t form[kMostPerCharacter];
        p->tx.Append(form, EncodeForLine(line, bytes[taken], form));
        piece = 1;
      }
      taken += piece;
    }
    if (p->tx.Room() < longest) WriteOut(*p);
    return taken;
  }

  ZURO_EVERY_STEP void Flush(uint16_t port) override {
    Port* p = Find(port);
    if (p == nullptr) return;
    p->waiting = true;
    if (Alive(*p, false)) WriteOut(*p);
  }

  uint8_t Receive(uint16_t port) override {
    Port* p = Find(port);
    if (p == nullptr) return 0;
    p->waiting = true;
    for (;;) {
      if (!p->rx.Empty()) return p->rx.Pop();
      // A node must never hang here: no carrier or a stop signal gives 0 at once.
      if (!Alive(*p, true) || PendingStopSignal() != 0) return 0;
      WriteOut(*p);
      if (p->readable) {
        p->readable = false;
        Refill(*p);
        continue;
      }
      if (p->lost) continue;
      pollfd fds[2];
      nfds_t count = 0;
      fds[count++] = {p->in.fd, POLLIN, 0};
      if (!p->tx.Empty()) {
        if (p->out.fd == p->in.fd)
          fds[0].events |= POLLOUT;
        else
          fds[count++] = {p->out.fd, POLLOUT, 0};
      }
      if (poll(fds, count, kWaitSliceMs) > 0 && (fds[0].revents & kReadable) != 0)
        p->readable = true;
    }
  }

  void SetDtr(uint16_t port, bool raise) override {
    Port* p = Find(port);
    if (p == nullptr || p->dead) return;
    if (raise) {
      if (p->modemLines) SetModemBits(p->out.fd, TIOCMBIS, TIOCM_DTR);
      return;
    }
    if (Alive(*p, false)) WriteOut(*p);  // what is already buffered still goes, without waiting
    HangUp(*p);
  }

  void PurgeOutput(uint16_t port) override {
    Port* p = Find(port);
    if (p == nullptr) return;
    DiscardOutput(*p);
  }

  void Break(uint16_t port, bool on) override {
    Port* p = Find(port);
    if (p == nullptr) return;
    if (p->lost || !p->out.tty) return;  // a socket has no break
    if (on) WriteOut(*p);
    RetryOnEintr([&] { return ioctl(p->out.fd, on ? TIOCSBRK : TIOCCBRK); });
  }

  ZURO_EVERY_STEP void AddPollFds(std::vector<pollfd>& fds) override {
    bool buffered = false;
    for (size_t i = 0; i < openCount_; ++i) {
      Port& p = *open_[i];
      p.waiting = true;  // the door is going to sleep, not sending
      p.sleepLooked = false;
      if (!p.rx.Empty() || (p.readable && !p.dead)) buffered = true;
      if (!Alive(p, false)) continue;  // a line at end of file is always "readable"
      WriteOut(p);                     // the door is about to sleep: output goes now
      if (p.lost) continue;
      short inEvents = p.rx.Room() > 0 ? POLLIN : 0;
      short outEvents = p.tx.Empty() ? 0 : POLLOUT;
      if (p.in.fd == p.out.fd) {
        if (inEvents | outEvents)
          fds.push_back({p.in.fd, static_cast<short>(inEvents | outEvents), 0});
      } else {
        if (inEvents) fds.push_back({p.in.fd, inEvents, 0});
        if (outEvents) fds.push_back({p.out.fd, outEvents, 0});
      }
    }
    if (buffered)
      if (int wake = WakeFd(); wake >= 0) fds.push_back({wake, POLLIN, 0});
  }

  ZURO_EVERY_STEP void PollResult(const pollfd* fds, size_t count) override {
    if (count == 0) return;
    const int64_t now = NowMs();
    for (size_t k = 0; k < openCount_; ++k) {
      Port& p = *open_[k];
      if (p.lost) continue;
      for (size_t i = 0; i < count; ++i) {
        if (fds[i].fd != p.in.fd || (fds[i].events & POLLIN) == 0) continue;
        // What the sleep saw is as good as a test of the line made just now.
        p.inputCheckedAt = now;
        if ((fds[i].revents & kReadable) != 0)
          p.readable = true;
        else
          p.sleepLooked = true;
      }
    }
  }

  ZURO_EVERY_STEP bool HangUpWakesSleep() override {
    for (size_t i = 0; i < openCount_; ++i)
      if (!open_[i]->lost && WatchesDcd(*open_[i])) return false;
    return true;
  }

 private:
  Port* Find(uint16_t port) { return port < kPortCount ? ports_[port].get() : nullptr; }

  // The open ports in port order: every sleep goes over them (often just the caller's
  // line), and walking all 99 slots each time cost more than the rest of the look.
  void ListOpenPorts() {
    openCount_ = 0;
    for (auto& slot : ports_)
      if (slot) open_[openCount_++] = slot.get();
  }

  std::unique_ptr<Port> Open(const PortSetting& setting, std::string& why) {
    auto p = std::make_unique<Port>();
    p->setting = setting;
    bool ok = false;
    switch (setting.kind) {
      case PortKind::Serial: ok = OpenSerial(*p, why); break;
      case PortKind::Fd: ok = OpenFd(*p, why); break;
      case PortKind::Tcp: ok = OpenTcp(*p, why); break;
      case PortKind::Stdio: ok = OpenStdio(*p, why); break;
    }
    if (!ok) return nullptr;  // the Port's destructor puts back what was changed
    // The buffer's size goes by where the output goes (see TransmitQueue).
    p->tx =
        TransmitQueue(p->out.socket ? TransmitQueue::kCapacity : TransmitQueue::kTerminalCapacity,
                      LongestForm(setting));
    return p;
  }

  bool OpenSerial(Port& p, std::string& why) {
    int fd = RetryOnEintr(
        [&] { return open(p.setting.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); });
    if (fd < 0) return Failed(why);
    p.owned.push_back(fd);
    if (isatty(fd) != 1) {
      why = "not a serial line (no terminal device)";
      return false;
    }
    if (!MakeRaw(p, fd, true)) return Failed(why);
    p.in = p.out = Endpoint{fd, false, false, true};
    // Without modem control lines (a pty standing in for a serial line) carrier is the
    // line itself, as on a descriptor.
    p.modemLines = HasModemLines(fd);
    if (p.modemLines) SetModemBits(fd, TIOCMBIS, TIOCM_DTR);  // a FOSSIL init raises DTR
    return true;
  }

  bool OpenFd(Port& p, std::string& why) {
    p.hostFds = {p.setting.fd};
    if (!OpenEndpoint(p, p.setting.fd, O_RDWR, p.in, why)) return false;
    if (!p.in.socket && !p.in.tty) {  // /dev/null and the like carry no call
      why = "not a socket, pty or tty";
      return false;
    }
    p.out = p.in;
    if (p.in.tty) {
      MakeRaw(p, p.in.fd, false);  // a terminal left in cooked mode still carries the call
      p.modemLines = HasModemLines(p.in.fd);
    }
    return true;
  }

  bool OpenStdio(Port& p, std::string& why) {
    p.hostFds = {options_.stdinFd, options_.stdoutFd};
    std::string reason;
    if (!OpenEndpoint(p, options_.stdinFd, O_RDONLY, p.in, reason)) {
      why = "standard input: " + reason;
      return false;
    }
    if (!OpenEndpoint(p, options_.stdoutFd, O_WRONLY, p.out, reason)) {
      why = "standard output: " + reason;
      return false;
    }
    if (p.in.tty) {
      MakeRaw(p, p.in.fd, false);
      p.modemLines = HasModemLines(p.in.fd);
    }
    return true;
  }

  bool OpenTcp(Port& p, std::string& why) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    std::string service = std::to_string(p.setting.port);
    int rc;
    do {
      rc = getaddrinfo(p.setting.host.c_str(), service.c_str(), &hints, &list);
    } while (rc == EAI_SYSTEM && errno == EINTR);
    if (rc != 0) {
      why = rc == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(rc);
      return false;
    }
    int fd = -1;
    for (const addrinfo* a = list; a != nullptr && fd < 0; a = a->ai_next) fd = Connect(a);
    freeaddrinfo(list);
    if (fd < 0) return Failed(why);
    p.owned.push_back(fd);
    p.in = p.out = Endpoint{fd, true, false, false};
    // Our own buffer already gathers the output; Nagle's wait on top would only delay the
    // echo of each key the caller types.
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return true;
  }

  // Carrier is the modem's DCD, which no poll reports.
  static bool WatchesDcd(const Port& p) {
    return p.modemLines && p.setting.kind == PortKind::Serial && !p.setting.clocal;
  }

  // False once the carrier is gone. checkDcd: ask the serial line's DCD (a system call).
  ZURO_EVERY_STEP bool Alive(Port& p, bool checkDcd) {
    if (!p.lost && PendingStopSignal() == SIGHUP) p.lost = true;  // the host hung up
    if (!p.lost && checkDcd && WatchesDcd(p)) LookAtDcd(p);
    if (p.lost) [[unlikely]]
      p.tx.Clear();
    return !p.lost;
  }

  // A modem line's DCD, asked at most every 20 ms.
  ZURO_SELDOM void LookAtDcd(Port& p) {
    p.lastDcdAt = NowMs();
    int bits = 0;
    if (RetryOnEintr([&] { return ioctl(p.in.fd, TIOCMGET, &bits); }) != 0)
      MarkDead(p);
    else if ((bits & TIOCM_CAR) == 0)
      p.lost = true;
  }

  // Status while waiting found the output still pending last time: it waits up to 10 ms
  // for the line to take more, so that a drain sleeps instead of spinning. True when the
  // output has gone.
  ZURO_SELDOM bool WaitForStalledOutput(Port& p) {
    WaitFor(p.tx.Empty() ? -1 : p.out.fd, POLLOUT, kStallWaitMs);
    WriteOut(p);
    return TransmitterEmpty(p);
  }

  // With a stop signal pending the output is given 2 s to drain, then dropped. True when
  // it was dropped.
  ZURO_SELDOM bool DrainUnderStopSignal(Port& p, int64_t now) {
    if (p.stopDrainSince < 0) {
      p.stopDrainSince = now;
    } else if (now - p.stopDrainSince >= kStopDrainMs) {
      DiscardOutput(p);
      return true;
    }
    return false;
  }

  void MarkDead(Port& p) {
    p.dead = p.lost = true;
    p.readable = false;
    p.tx.Clear();
  }

  // As much of the transmit buffer as the line takes now, without waiting.
  ZURO_EVERY_STEP void WriteOut(Port& p) {
    while (!p.tx.Empty() && !p.lost) {
      ssize_t n = WriteLine(p.out, p.tx.Data(), p.tx.Size());
      if (n < 0) {
        MarkDead(p);
        break;
      }
      if (n == 0) break;
      p.tx.Drop(static_cast<size_t>(n));
      if (p.out.tty) p.ttyQueueMaybe = true;
    }
    // The line is slow: what it did not take is tried again when the buffer is full, the
    // kit waits, or the interval has passed.
    if (!p.tx.Empty()) p.oldestQueuedAt = NowMs();
  }

  // A full buffer and a line that takes nothing: wait for it, in slices, until carrier is
  // lost or the door is asked to end (the character is then dropped).
  void WaitForRoom(Port& p, size_t needed) {
    WriteOut(p);
    while (!p.lost && p.tx.Room() < needed) {
      if (PendingStopSignal() != 0) {
        Alive(p, false);
        return;
      }
      if (options_.onTransmitWait) options_.onTransmitWait();
      WaitFor(p.out.fd, POLLOUT, kWaitSliceMs);
      if (Alive(p, true)) WriteOut(p);
    }
  }

  // The line is read when poll says it has something: the sleep's poll, or a look without
  // waiting, at most every 20 ms while the door sends and at every call while it waits.
  void CheckInput(Port& p, int64_t now) {
    if (p.dead) return;
    if (p.sleepLooked) {
      p.sleepLooked = false;  // the first call after a sleep that saw nothing
      if (!p.readable) return;
    }
    if (!p.readable) {
      if (!p.waiting && now - p.inputCheckedAt < kSendingCheckMs) return;
      p.inputCheckedAt = now;
      pollfd q{p.in.fd, POLLIN, 0};
      if (RetryOnEintr([&] { return poll(&q, 1, 0); }) <= 0 || (q.revents & kReadable) == 0) return;
    }
    p.readable = false;
    Refill(p);
  }

  // One non-blocking read into the free room of the receive buffer. A read that filled
  // the room may have left more on the line.
  ZURO_SELDOM void Refill(Port& p) {
    if (p.dead) return;
    size_t room = 0;
    uint8_t* tail = p.rx.Tail(room);
    // A UTF-8 line may owe a "?" for a character the last read left unfinished.
    size_t lead = p.setting.utf8 ? p.utf8In.Reserve() : 0;
    if (room <= lead) return;
    ssize_t n = ReadLine(p.in, tail + lead, room - lead);
    if (n < 0) {
      MarkDead(p);
      return;
    }
    size_t kept = static_cast<size_t>(n);
    if (kept == room - lead) p.readable = true;
    if (p.setting.telnet) kept = p.telnetIn.Filter(tail + lead, kept, tail + lead);
    if (p.setting.utf8) kept = p.utf8In.Decode(tail + lead, kept, tail);
    p.rx.Commit(kept);
  }

  bool TransmitterEmpty(Port& p) {
    if (!p.tx.Empty()) return false;
    if (p.lost || !p.out.tty || !p.ttyQueueMaybe) return true;
    int queued = 0;
    if (RetryOnEintr([&] { return ioctl(p.out.fd, TIOCOUTQ, &queued); }) != 0 || queued <= 0) {
      p.ttyQueueMaybe = false;  // the queue only shrinks until we write again
      return true;
    }
    return false;
  }

  void DiscardOutput(Port& p) {
    p.tx.Clear();
    if (p.out.tty && !p.dead) RetryOnEintr([&] { return tcflush(p.out.fd, TCOFLUSH); });
    p.ttyQueueMaybe = false;
  }

  // Lowering DTR. A modem line drops DTR and the modem hangs up; a socket is shut down
  // (the peer sees end of file even though the host still holds the descriptor); a pty or
  // pipe is let go of: our descriptors are closed and the host's ones that lead to the
  // same line are pointed at /dev/null, so that the number cannot be taken by another
  // file while the host still thinks it is the caller. Either way the call is over for
  // the door: carrier is gone until Init again.
  void HangUp(Port& p) {
    if (p.modemLines) {
      SetModemBits(p.out.fd, TIOCMBIC, TIOCM_DTR);
      if (p.setting.kind == PortKind::Serial) {
        p.lost = true;  // our own device stays open: DTR may come up again
        p.tx.Clear();
      } else {
        MarkDead(p);
      }
      return;
    }
    if (p.in.socket || p.out.socket) {
      if (p.in.socket) RetryOnEintr([&] { return shutdown(p.in.fd, SHUT_RDWR); });
      if (p.out.socket && p.out.fd != p.in.fd)
        RetryOnEintr([&] { return shutdown(p.out.fd, SHUT_RDWR); });
      MarkDead(p);
      return;
    }
    std::vector<struct stat> lines;
    for (int fd : {p.in.fd, p.out.fd}) {
      struct stat st {};
      if (fd >= 0 && fstat(fd, &st) == 0) lines.push_back(st);
    }
    std::vector<int> detach = p.hostFds;
    if (p.setting.kind != PortKind::Serial) {
      for (int fd = 0; fd <= 2; ++fd) {
        struct stat st {};
        if (std::find(detach.begin(), detach.end(), fd) != detach.end() || fstat(fd, &st) != 0)
          continue;
        for (const struct stat& line : lines)
          if (SameDevice(st, line)) {
            detach.push_back(fd);
            break;
          }
      }
    } else {
      detach.clear();  // a serial device is ours alone
    }
    p.Release();
    p.in.fd = p.out.fd = -1;
    if (!detach.empty()) {
      int null = RetryOnEintr([] { return open("/dev/null", O_RDWR | O_CLOEXEC); });
      if (null >= 0) {
        for (int fd : detach)
          if (fd != null) RetryOnEintr([&] { return dup2(null, fd); });
        if (std::find(detach.begin(), detach.end(), null) == detach.end()) close(null);
      }
    }
    MarkDead(p);
  }

  LinuxFossilOptions options_;
  std::array<std::unique_ptr<Port>, kPortCount> ports_;
  std::array<Port*, kPortCount> open_{};  // ports_'s open ones, kept by ListOpenPorts
  size_t openCount_ = 0;
  std::string failure_;                                     // why the last Init did not answer
  std::array<std::unique_ptr<Port>, kPortCount> released_;  // loopback connections let go of

  // Never read, so always readable: put among the poll descriptors while a caller's bytes
  // sit in a receive buffer, it keeps the door from sleeping on them. Made the first time
  // bytes wait so (a caller who types ahead), at most once: most shows never need it.
  int WakeFd() {
    if (!wakeFdMade_) {
      wakeFdMade_ = true;
      wakeFd_ = eventfd(1, EFD_CLOEXEC | EFD_NONBLOCK);
    }
    return wakeFd_;
  }
  int wakeFd_ = -1;
  bool wakeFdMade_ = false;
};

}  // namespace

std::unique_ptr<FossilDriver> MakeLinuxFossilDriver() {
  return MakeLinuxFossilDriver(LinuxFossilOptions{});
}

std::unique_ptr<FossilDriver> MakeLinuxFossilDriver(const LinuxFossilOptions& options) {
  return std::make_unique<LinuxFossil>(options);
}

bool SameDevice(const struct stat& a, const struct stat& b) {
  if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) return a.st_rdev == b.st_rdev;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

namespace {

// The device number of the terminal behind tty. Opened as /dev/tty, the descriptor's own
// device is /dev/tty itself, so the terminal is asked which line it really is.
bool TerminalDevice(int tty, dev_t& device) {
  unsigned int encoded = 0;
  if (ioctl(tty, TIOCGDEV, &encoded) == 0) {
    // The kernel's portable encoding: minor's low byte, major, minor's upper bits.
    device = makedev((encoded >> 8) & 0xfff, (encoded & 0xff) | ((encoded >> 12) & 0xfff00));
    return true;
  }
  struct stat st {};
  if (fstat(tty, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  device = st.st_rdev;
  return true;
}

bool IsTerminal(const struct stat& line, int tty) {
  dev_t device = 0;
  return S_ISCHR(line.st_mode) && TerminalDevice(tty, device) && line.st_rdev == device;
}

}  // namespace

bool LeadsToTerminal(int fd, int tty) {
  struct stat line {};
  return fd >= 0 && tty >= 0 && fstat(fd, &line) == 0 && IsTerminal(line, tty);
}

bool FossilMayUseTerminal(int tty) {
  for (uint16_t port = 0; port < kPortCount; ++port) {
    const char* text = std::getenv(PortSettingName(port).c_str());
    if (text == nullptr) continue;
    std::optional<PortSetting> setting = ParsePortSetting(text);
    if (!setting) continue;
    struct stat line {};
    switch (setting->kind) {
      case PortKind::Stdio: return true;
      case PortKind::Fd:
        if (LeadsToTerminal(setting->fd, tty)) return true;
        break;
      case PortKind::Serial:
        if (stat(setting->device.c_str(), &line) == 0 && IsTerminal(line, tty)) return true;
        break;
      case PortKind::Tcp: break;
    }
  }
  return false;
}

bool FossilUsesStdio() {
  for (uint16_t port = 0; port < kPortCount; ++port) {
    const char* text = std::getenv(PortSettingName(port).c_str());
    if (text == nullptr) continue;
    std::optional<PortSetting> setting = ParsePortSetting(text);
    if (setting && setting->kind == PortKind::Stdio) return true;
  }
  return false;
}

}  // namespace zuro
