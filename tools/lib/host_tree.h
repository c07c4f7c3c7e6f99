// A ready-made host node for running a door by hand or from a test: the record files a
// RemoteAccess 2.x system leaves for a door (CONFIG.RA, MODEM.RA, LIMITS.RA, LANGUAGE.RA
// with an English .RAL prompt file, USERON.BBS, EXITINFO.BBS, DORINFO1.DEF) written into
// one directory that becomes a drive of the door's DOS world.
//
// Layout: DIR is the root of the drive and the host's system directory. A single-line
// host keeps EXITINFO.BBS and DORINFO1.DEF there too and the door starts in DIR; a
// multi-line host keeps them in DIR/NODEn/, where the door of node n starts. Display
// files live in DIR/TXT/, the door's own files (when asked for) in DIR/DOOR/.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "kit/session/records.h"
#include "platform/platform.h"

namespace zuro {

enum class CallerEmulation { Plain, Ansi, Avatar };

struct NodeOptions {
  std::filesystem::path dir;  // native directory to write the tree into
  char drive = 'C';           // drive letter the door sees the directory as
  bool multiLine = false;
  uint8_t node = 1;       // the caller's line
  uint8_t lines = 0;      // lines listed in USERON.BBS; 0: as many as the node number
  bool local = true;      // a local call: Baud 0, COM0
  uint16_t baud = 38400;  // speed of a remote call
  uint8_t comPort = 1;    // COM port of a remote call, 1 to 9
  CallerEmulation emulation = CallerEmulation::Ansi;
  std::string callerName = "John Smith";
  std::string handle;  // the caller's alias; empty: the name
  std::string location = "Springfield";
  uint16_t minutesLeft = 60;
  int16_t elapsed = 0;
  uint16_t security = 100;
  uint8_t dateFormat = 1;             // 1 to 4
  uint8_t statusLine = 1;             // status page the host was showing
  std::string pagingStart = "08:00";  // every day
  std::string pagingEnd = "22:00";
  bool shortLog = false;
  std::string logFileName;              // empty: drive + ":\RA.LOG"
  std::filesystem::path doorFilesFrom;  // copy ROZA.CFG and ROZA.ANS from here
  std::filesystem::path doorProgram;    // copy this program into the door directory
  bool sampleDoorFiles = false;         // write a sample ROZA.CFG and ROZA.ANS
  DosDate today{};                      // dates in the records
  DosTime now{};
  // ENGLISH.RAL's bytes made beforehand (door32 has BuildEnglishRal's compiled in);
  // empty: built here.
  std::string_view englishRal;
};

struct NodeTree {
  std::filesystem::path root;      // native, absolute
  std::filesystem::path startDir;  // where the door is started
  std::filesystem::path doorDir;   // empty when no door files were placed
  std::string drives;              // value for ZURO_DRIVES
  std::string raDir;               // value for RA: the system directory in DOS form
  std::string startDirDos;
  std::string doorDirDos;
  std::string comVariable;         // ZURO_COMn a remote call needs; empty for a local one
  std::vector<std::string> files;  // every file written, relative to root
};

// The record images, built from the options (nothing is written).
HostConfigRecord BuildConfigRa(const NodeOptions& options);
ModemConfigRecord BuildModemRa(const NodeOptions& options);
ExitInfoRecord BuildExitInfo(const NodeOptions& options);
std::string BuildDorInfo(const NodeOptions& options);
std::string BuildUserOn(const NodeOptions& options);
std::string BuildLimitsRa();
LanguageRecord BuildLanguageRecord(const NodeOptions& options);
// The English prompt file: every built-in prompt, coloured, with valid stored pointers.
std::string BuildEnglishRal();

// The DOS form of the system directory ("C:\") and of the start directory.
std::string SystemDirDos(const NodeOptions& options);
std::string StartDirDos(const NodeOptions& options);

// Checks the options, writes the tree and fills tree. False with a message on error.
bool MakeNodeTree(const NodeOptions& options, NodeTree& tree, std::string& error);

// Dates the node's records with today and the time of the call on this machine's clock, as
// the host would write them before starting the door.
void SetCallTimeToNow(NodeOptions& options);

// The command line of the make_node tool.
struct MakeNodeCommand {
  NodeOptions options;
  bool help = false;
  bool shell = false;  // print export lines for a shell
};
bool ParseMakeNodeArgs(const std::vector<std::string>& args, MakeNodeCommand& command,
                       std::string& error);
std::string MakeNodeUsage();
// What to tell the user: the settings to run the door with, one per line.
std::string DescribeNodeTree(const NodeTree& tree, bool shell);

}  // namespace zuro
