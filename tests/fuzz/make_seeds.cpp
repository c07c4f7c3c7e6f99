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
    std::string wire = fuzz::TestDoubles().fossil.sent;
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
  // Art as drawing programs save it: a colour before nearly every block, gaps jumped with
  // moves right, line ends now and then; on an ANSI caller with the status line shown, in
  // writes of 13 bytes, so the sequences arrive cut at every place.
  std::string art;
  for (int i = 0; i < 120; ++i) {
    art += "\x1B[";
    if (i % 4 == 0) art += "0;";
    if (i % 3 == 0) art += "1;";
    art += std::to_string(30 + i % 8);
    if (i % 2 == 0) art += ";" + std::to_string(40 + (i * 3) % 8);
    art += 'm';
    art += "\xB0\xB1\xB2\xDB\xDC\xDF"[i % 6];
    if (i % 5 == 0) art += "\x1B[" + std::to_string(1 + i % 9) + "C";
    if (i % 17 == 0) art += "\r\n";
  }
  Seed("output_pipeline", "dense-art", art + Tail({1 | 4, 13}));
}

void CallersTextSeeds() {
  Seed("callers_text", "codes",
       std::string("`A14:gold \x06" "A \x0b" "T \x18/bin/sh| \x0b!FILE| `C:mid") + Tail({1}));
  Seed("callers_text", "terminal-commands",
       std::string("\x1B[2J\x16\x07\x0C\x19-\x05\x1B[1;33m\x7F ok") + Tail({2 | 4}));
  Seed("callers_text", "long-line", std::string(300, 'x') + "`C:" + std::string(200, '`') + Tail({0}));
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

// The readers of settings and drop files, and the display codes on their own.
// A literal's bytes, NULs and all.
template <size_t N>
std::string Bytes(const char (&text)[N]) {
  return std::string(text, N - 1);
}

void ReaderSeeds() {
  Seed("door32_sys", "local-avatar-lf", "0\n0\n0\nA BBS\n1\nSysop\n\n255\n600\n2\n1\n");
  Seed("door32_sys", "serial-rip",
       "1\r\n3\r\n38400\r\nX\r\n9\r\nAnn Lee\r\nAnn\r\n10\r\n5\r\n3\r\n12\r\n");
  // The first byte is how the line is split.
  Seed("utf8_line", "box-drawing-split",
       "\x03"
       "\xE2\x95\x94\xE2\x95\x90\xC3\xA9 ok \xE2\x96\x91\r");
  Seed("utf8_line", "malformed",
       Bytes("\x01"
             "\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80\xFFx\x1B[A"));
  Seed("port_setting", "serial", "serial:/dev/ttyS1,clocal");
  Seed("port_setting", "fd-telnet-utf8", " FD:5,Telnet,utf8 ");
  Seed("port_setting", "tcp-ipv6", "tcp:[::1]:2323,telnet");
  Seed("port_setting", "stdio", "stdio");
  Seed("drive_map", "two-drives", "C=/srv/bbs;D=/mnt/files");
  Seed("drive_map", "problems", "C=/tmp;c=/;X;=/x;DD=/tmp;E=/no/such/dir;F=");
  // A screen file and the file it names (after two NULs), which names the first again.
  Seed("codes_screen_file", "nested-ansi",
       Bytes("\x09"
             "`A14:Hello \x06"
             "A`X+3:`E:\r\n\x0B!C:\\INNER.ASC|`G1,5:bye\r\n") +
           Bytes("\0\0") + "inner \x0B]117\x0B!C:\\SCREEN.ASC|\x0B[1E\r\n");
  Seed("codes_screen_file", "paused-avatar",
       std::string("\x2A") +
           "1\r\n2\r\n3\r\n`S:\x16\x01\x0E4\r\n\x01\x17"
           "5\x0BX\r\n");
  // Prompts that name prompts: by number, as ON and OFF, as weekdays and months.
  Seed("codes_prompt", "naming-each-other",
       Bytes("\x04\x02\x0A\x02\x03") +
           "P117\x0E"
           "on\x0B]118\x06X\n" +
           "P118\x07"
           "off\x0B]117\n" +
           "P254\x0B"
           "Wed\x0BG\x0BS\n" +
           "P386\x07"
           "Mar\x06"
           "F\x0BJ\n" +
           "P480\x07"
           "DD-Mmm-YY\x06<\n" +
           "P001\x0C"
           "Y\xFF Yes\x0B]001\n" +
           "text after \x0B]254\n");
  std::string chain = Bytes("\x01\x01\x08\x00\x00");
  for (int n = 200; n < 205; ++n) {
    chain += "P" + std::to_string(n) + " ";
    for (int i = 0; i < 40; ++i) chain += "\x0B]" + std::to_string(n + 1);
    chain += "\n";
  }
  Seed("codes_prompt", "chain", chain + "P205 x\n\x0B]200\n");
  // A message of every kind of code: colours, cursor, information, and those that act.
  Seed("codes_node_message", "every-code",
       std::string("\x25") +
           "`A14:Hi \x06"
           "A`S:\x0BX\x0B"
           "C\x0B"
           "D\x0B"
           "E\x0BH\x17\x07\x01\r\n" +
           "\x18/bin/true|\x0B!C:\\SECRET.TXT|\x0B]001\x0B]117\x06X\x0BG\x06"
           "F`X40000:`Y+1:\r\n" +
           "\x0B[1E`D196,10:\x0B\\`s:\x0B]");
  Seed("codes_node_message", "plain-text", std::string("\x00") + "Call me on line 2\r\n");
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
  ReaderSeeds();
  CallersTextSeeds();
  std::printf("make_seeds: %d seeds in %s\n", written, out.string().c_str());
  return 0;
}
