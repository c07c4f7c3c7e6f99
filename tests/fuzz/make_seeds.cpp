// make_seeds DIR: writes the seed corpora of the fuzz targets into DIR/<target>/, made by
// the system's own generators: the host files from the node generator for a few kinds of
// node, screen output from the kit's own colour, cursor and clearing operations on each
// emulation, and the keys and telnet commands real terminals send. The committed corpora
// under tests/fuzz/corpus are this program's output.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "kit/output/screen_control.h"
#include "platform/text_stream.h"
#include "tests/fuzz/fuzz_kit.h"
#include "tools/lib/host_tree.h"

namespace fs = std::filesystem;
using namespace zuro;

namespace {

fs::path out;
int written = 0;

void Seed(const std::string& target, const std::string& name, const std::string& bytes) {
  fs::path dir = out / target;
  fs::create_directories(dir);
  // A file the node generator writes alike for every kind of node is one seed.
  for (const auto& entry : fs::directory_iterator(dir))
    if (fuzz::ReadNative(entry.path()) == bytes) return;
  std::ofstream f(dir / name, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ++written;
}

// The control bytes a target reads from the end of its input, last one first.
std::string Tail(std::initializer_list<int> lastFirst) {
  std::string tail;
  for (int b : lastFirst) tail.insert(tail.begin(), static_cast<char>(b));
  return tail;
}

void HostFileSeeds() {
  struct Kind {
    const char* name;
    bool multiLine, local;
    CallerEmulation emulation;
    uint8_t node;
  };
  const Kind kinds[] = {
      {"multi-remote-avatar", true, false, CallerEmulation::Avatar, 1},
      {"multi-local-ansi", true, true, CallerEmulation::Ansi, 1},
      {"single-remote-plain", false, false, CallerEmulation::Plain, 1},
  };
  const std::pair<const char*, const char*> targets[] = {
      {"CONFIG.RA", "config_ra"},     {"MODEM.RA", "modem_ra"},    {"LIMITS.RA", "limits_ra"},
      {"LANGUAGE.RA", "language_ra"}, {"ENGLISH.RAL", "ral"},      {"USERON.BBS", "useron"},
      {"EXITINFO.BBS", "exitinfo"},   {"DORINFO1.DEF", "dorinfo"},
  };
  for (const Kind& k : kinds) {
    NodeOptions o;
    o.dir = out / ".node";
    fs::remove_all(o.dir);
    o.multiLine = k.multiLine;
    o.local = k.local;
    o.emulation = k.emulation;
    o.node = k.node;
    o.lines = 3;
    o.today = DosDate{1996, 3, 5, 2};
    o.now = DosTime{14, 3, 27, 50};
    o.sampleDoorFiles = true;
    NodeTree tree;
    std::string error;
    if (!MakeNodeTree(o, tree, error)) {
      std::fprintf(stderr, "make_seeds: %s\n", error.c_str());
      std::exit(1);
    }
    for (const std::string& rel : tree.files) {
      std::string file = fs::path(rel).filename().string();
      for (const auto& [name, target] : targets)
        if (file == name) Seed(target, k.name, fuzz::ReadNative(tree.root / rel));
      if (file == "ROZA.CFG") Seed("roza_config", k.name, fuzz::ReadNative(tree.root / rel));
      if (file == "ROZA.ANS" && k.multiLine && !k.local)
        Seed("output_pipeline", "sample-screen", fuzz::ReadNative(tree.root / rel) + Tail({2, 0}));
    }
    fs::remove_all(o.dir);
  }
  // The display codes' files, as the host keeps them.
  MsgInfoRecord info;
  Set(info, msginfo::LowMsg, uint16_t{1});
  Set(info, msginfo::HighMsg, uint16_t{250});
  Set(info, msginfo::TotalMsgs, uint16_t{212});
  Seed("msginfo", "message-base", std::string(info.bytes.begin(), info.bytes.end()));
  Seed("users_bbs", "three-users", std::string(3 * kUsersRecordSize, '\0'));
  std::string groups;
  for (const char* name : {"General files", "Programs for the PC"}) {
    GroupRecord g;
    Set(g, grouprec::Name, name);
    groups.append(g.bytes.begin(), g.bytes.end());
  }
  Seed("groups", "first-group", std::string("\x01\x00", 2) + groups);
  Seed("groups", "second-group", std::string("\x02\x00", 2) + groups);
  Seed("roza_config", "hex-and-comments",
       "$14 column\r\n-3\r\n+20\r\n$0E\r\n11 cyan\r\n$1F\r\n10\r\n7\r\n");
  Seed(
      "mount_table", "nfs4-and-local",
      "26 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
      "40 26 0:52 / /srv/bbs rw,relatime shared:9 - nfs4 10.0.0.1:/ rw,vers=4.2,local_lock=none\n");
  Seed("mount_table", "nolock-and-escapes",
       "41 26 0:53 /bbs /srv/the\\040bbs rw master:3 - nfs 10.0.0.1:/bbs rw,vers=3,nolock\n"
       "42 26 0:54 / /mnt/nas rw - cifs //nas/bbs rw,nobrl\n");
  // DOOR32.SYS as a telnet host writes it, and as a host that runs doors on a pty does.
  Seed("door32_sys", "telnet-crlf",
       "2\r\n7\r\n115200\r\nSome BBS 1.2\r\n42\r\nJohn Smith\r\nJohnny\r\n100\r\n45\r\n1\r\n3\r\n");
  Seed("door32_sys", "pty-local-lf",
       "0\n-1\n0\nPty BBS\n1\nJane Doe\n\n10\n60\n0\n1\nextra line\n");
  Seed("node_message", "plain", "Message from line 2:\r\nSee you in chat!\r\n");
  Seed("node_message", "wait-for-enter", "Page from the sysop\r\n\x01Press Enter\r\n");
  Seed("node_message", "avatar-colour",
       std::string("\x16\x01\x0E"
                   "Yellow\r\n\x16\x01\x07",
                   13));
}

// What the kit's own operations send to a caller of each emulation.
void OutputSeeds() {
  const std::pair<fuzz::Emulation, int> emulations[] = {
      {fuzz::Emulation::Plain, 0}, {fuzz::Emulation::Ansi, 1}, {fuzz::Emulation::Avatar, 2}};
  for (const auto& [emulation, flag] : emulations) {
    fuzz::FreshKit();
    fuzz::StartSession(emulation, false, false);
    DoorClrScr();
    for (uint8_t colour : {uint8_t{14}, uint8_t{1}, uint8_t{7}, uint8_t{12 + 16}}) {
      DoorTextColor(colour);
      DoorTextBackground(static_cast<uint8_t>(colour % 8));
      DoorGotoXY(static_cast<uint8_t>(colour * 3), static_cast<uint8_t>(colour % 20 + 1));
      Write("Mail for you");
      DoorRepeatChar('\xC4', 20);
      DoorClrEol();
    }
    WriteLn();
    std::string wire = fuzz::D().fossil.sent;
    ResetKit();
    Seed("output_pipeline", "kit-output-" + std::to_string(flag), wire + Tail({flag, 0}));
    Seed("output_pipeline", "kit-output-split-" + std::to_string(flag), wire + Tail({flag | 4, 7}));
  }
  // A pattern repeat and the AVATAR commands with arguments, well formed.
  Seed("output_pipeline", "avatar-commands",
       std::string("\x16\x19\x03-=-\x05\x16\x02\x16\x03\x16\x04\x16\x05\x16\x06\x16\x07"
                   "\x16\x08\x05\x0A\x16\x0A\x01\x02\x02\x08\x08\x16\x0C\x1F\x41\x03\x16\x0E"
                   "\x19\x41\x10",
                   40) +
           Tail({2, 0}));
  Seed("output_pipeline", "ansi-sequences",
       std::string(
           "\x1B[2J\x1B[1;33;44mhi\x1B[10;20H\x1B[s\x1B[5A\x1B[u\x1B[K\x1B[0m\x1B[3C\x1B[?7h") +
           Tail({1, 0}));
}

void InputSeeds() {
  const std::string keys = "\x1B[A\x1B[B\x1B[C\x1B[D\x1B[H\x1B[K\x07\x7F\x16hello\r";
  Seed("caller_input", "cursor-keys", keys + Tail({0, 0}));
  Seed("caller_input", "a-line", std::string("John Smith\b\bth\r") + Tail({16, 0}));
  Seed("caller_input", "telnet-negotiation",
       std::string("\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x18\xFF\xFA\x18\x00"
                   "ANSI\xFF\xF0"
                   "\xFF\xFA\x1F\x00\x50\x00\x18\xFF\xF0y\r\x00\xFF\xFFn\r\n",
                   36) +
           Tail({1, 0}));
  Seed("caller_input", "telnet-line-split", std::string("\xFF\xF1yes\r\x00", 7) + Tail({17, 3}));

  const std::string xterm =
      "\x1BOP\x1BOQ\x1B[15~\x1B[24~\x1B[A\x1BOB\x1B[1;5C\x1B[1;2D\x1B[2~\x1B[3~\x1B[5~\x1B[6~"
      "\x1B[H\x1B[F\x1B[Z\x1Bx\x1B\x7F\xC3\xA9\xE2\x96\x91\x7F\r";
  Seed("key_decoder", "xterm", xterm + Tail({0, 0}));
  Seed("key_decoder", "xterm-hotkeys",
       std::string("\x1Bq\x1Bs\x1B[A\x1B[B\x1Bh\x1B") + Tail({3, 1}));
  Seed("key_decoder", "linux-console",
       std::string("\x1B[[A\x1B[[E\x1B[1~\x1B[4~\x1BOp\x1BOM") + Tail({0, 1}));
  Seed("key_decoder", "rxvt", std::string("\x1B[2$\x1B[3^\x1B[7~\x1B[8~\x1B\x1B[A") + Tail({5, 1}));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds DIR\n");
    return 2;
  }
  out = fs::absolute(argv[1]);
  HostFileSeeds();
  OutputSeeds();
  InputSeeds();
  std::printf("make_seeds: %d seeds in %s\n", written, out.string().c_str());
  return 0;
}
