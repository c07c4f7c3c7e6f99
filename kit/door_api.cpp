// The kit as door authors see it (include/zuro/): every call of the public face mapped
// onto the modules that do the work. This is the one place that knows both sides, so the
// modules may change shape without a door noticing.
#include <algorithm>

#include "kit/console/door_delay.h"
#include "kit/console/external_programs.h"
#include "kit/console/keyboard_poll.h"
#include "kit/console/status_line.h"
#include "kit/console/tick.h"
#include "kit/display/control_codes.h"
#include "kit/display/display_file.h"
#include "kit/life_cycle.h"
#include "kit/link/com.h"
#include "kit/output/screen_control.h"
#include "kit/session/call.h"
#include "kit/session/exit_info.h"
#include "kit/session/host_files.h"
#include "kit/util/multitasker.h"
#include "kit/util/strings.h"
#include "platform/dos_files.h"
#include "platform/linux_platform.h"
#include "platform/program_end.h"
#include "platform/text_stream.h"
#include "zuro/kit.h"

namespace zuro::kit {

// Life cycle.

int RunDoor(void (*doorMain)()) {
  // Before anything else: a host may send SIGTERM the moment the door is started, and
  // until the handlers are in place it would kill the door instead of ending it.
  HoldStopSignals();
  InstallLinuxPlatform();
  BindConsoleStreams();
  DetectMultitasker();
  // The leading ::zuro:: is needed: inside zuro::kit a plain RunDoor would name this function and
  // call itself without end. The same holds for each wrapper below that shares its name with the
  // call it makes.
  int code = ::zuro::RunDoor(doorMain);
  // The exit code waits in a local so that the terminal is put back after the door has finished
  // and before the caller of RunDoor acts on the code.
  RestoreLinuxTerminal();
  return code;
}

void DoorStart() { ::zuro::DoorStart(); }
bool SessionStarted() { return CallStateOf().SessionStarted; }
void Halt(uint16_t exitCode) { ::zuro::Halt(exitCode); }

// The caller.

std::string CallerName() { return Get(ExitInfo(), exitinfo::UserName); }
std::string CallerHandle() { return Get(ExitInfo(), exitinfo::Handle); }
uint16_t CallerSecurity() { return Get(ExitInfo(), exitinfo::Security); }
uint8_t NodeNumber() { return CallStateOf().NodeNumber; }
bool LocalMode() { return CallStateOf().LocalMode; }
// This and AvatarOn may both be true. The screen search in DisplayFile then tries the .AVT form of
// a name before the .ANS one.
bool AnsiOn() { return CallStateOf().AnsiOn; }
bool AvatarOn() { return CallStateOf().AvatarOn; }
// DisplayFile pauses only for lengths from 2 to 255. Its line count starts at 1, so with a length
// of 24 the first more prompt comes after 23 line feeds or wraps.
uint16_t ScreenLength() { return Get(ExitInfo(), exitinfo::ScreenLength); }
// The path already ends in a backslash, so a file name is appended to it directly.
std::string DoorDir() { return CallStateOf().DoorDir; }

// Text.

void WriteText(std::string_view text) { ::zuro::Write(text); }
// Text that a caller typed belongs here and not in WriteText, where codes act: "`S:" would clear
// the screen there, while here its backquote is shown like any other character.
void WriteCallersText(std::string_view text) { ::zuro::WriteCallersText(text); }
void DoorTextColor(uint8_t colour) { ::zuro::DoorTextColor(colour); }
void DoorTextBackground(uint8_t colour) { ::zuro::DoorTextBackground(colour); }
void DoorLowVideo() { ::zuro::DoorLowVideo(); }
void DoorHighVideo() { ::zuro::DoorHighVideo(); }
void DoorGotoXY(uint8_t column, uint8_t row) { ::zuro::DoorGotoXY(column, row); }
// On a multi-line host a clear screen may first show a message left by another node's caller, wait
// for Enter at each Ctrl-A in it and clear again, so this call can block on the caller.
void DoorClrScr() { ::zuro::DoorClrScr(); }
void DoorClrEol() { ::zuro::DoorClrEol(); }
void DoorRepeatChar(char ch, uint8_t count) { ::zuro::DoorRepeatChar(ch, count); }
uint8_t CursorColumn() { return ::zuro::CursorColumn(); }
uint8_t CursorRow() { return ::zuro::CursorRow(); }
uint8_t LastTextRow() { return ::zuro::LastTextRow(); }

// Input.

bool DoorPoll() { return ::zuro::DoorPoll(); }
// An extended key takes two calls: the first returns 0 and the next one its scan code. A loop that
// ignores the 0 must still read the second half, or it takes the scan code for a typed character.
char DoorReadKey() { return ::zuro::DoorReadKey(); }
bool LastKeyLocal() { return KeyboardStateOf().LastKeyLocal; }
char WaitKeyIn(std::string_view keys) { return ::zuro::WaitKeyIn(keys); }
void FlushInput() { ::zuro::FlushInput(); }

std::string ReadLine(uint8_t maxLength) {
  // The limit holds for this line only, however the read ends (a carrier lost while the
  // caller types unwinds through here).
  struct Limit {
    // The limit is saved as the struct is constructed, so the object must be declared before the
    // new limit is set; the other way round it would save and restore maxLength itself.
    uint16_t saved = StdIn().lineLimit;
    ~Limit() { StdIn().lineLimit = saved; }
  } limit;
  StdIn().lineLimit = maxLength;
  return ReadLn(StdIn());
}

// Display files.

uint8_t DisplayFile(std::string_view name, std::string_view stopKeys, bool pause) {
  // Results 0 to 2 are the kDisplay codes and anything else is the stop key as a byte: with stop
  // keys "sS", a small s gives 115. A stop key of character 1 or 2 could not be told from a code.
  return ::zuro::DisplayFile(name, stopKeys, pause);
}

// Time.

uint16_t TimeLeft() { return Get(ExitInfo(), exitinfo::TimeLeft); }
void AdjustTime(int16_t minutes) { ::zuro::AdjustTime(minutes); }
void DoorDelay(uint16_t ms) { ::zuro::DoorDelay(ms); }
void ReleaseTimeSlice() { ::zuro::ReleaseTimeSlice(); }

// Hooks.

void SetHotkey(uint8_t scanCode, HotkeyFn handler) { BindHotkey(scanCode, handler); }
HotkeyFn Hotkey(uint8_t scanCode) {
  // The table has kHotkeySlots entries, so a scan code at or past that number would read beyond
  // it; such a code has no handler.
  return scanCode < kHotkeySlots ? KeyboardStateOf().HotkeyTable[scanCode] : nullptr;
}
void SetMinuteHook(MinuteHookFn hook) { ::zuro::SetMinuteHook(hook); }
// There is one slot, not a list: a door that wants to keep the earlier hook working reads it here
// before setting its own, and calls it from there.
MinuteHookFn MinuteHook() { return TickStateOf().MinuteHook; }
void DefaultMinuteHook(uint16_t minutesLeft) { ::zuro::DefaultMinuteHook(minutesLeft); }
void SetIdleHook(IdleHookFn hook) { ::zuro::SetIdleHook(hook); }
IdleHookFn IdleHook() { return KeyboardStateOf().IdleHook; }
bool DefaultIdleHook(uint16_t idleMinutes) { return ::zuro::DefaultIdleHook(idleMinutes); }
void SetExecHook(ExecHookFn hook) { ::zuro::SetExecHook(hook); }
ExecHookFn ExecHook() { return ExternalProgramStateOf().ExecHook; }
void RunProgram(const std::string& command) { ::zuro::RunProgram(command); }

// The host's log and the node's activity.

void WriteLog(std::string_view text) { ::zuro::WriteLog(text); }
void SetUserDoes(std::string_view text) { ::zuro::SetUserDoes(text); }

// Settings.

void SetDoorTitle(std::string_view title) { ::zuro::SetDoorTitle(title); }
// This layer keeps no copy of a setting: a getter reads the owning module's state at the time of
// the call, so it also sees changes the kit makes itself.
std::string DoorTitle() { return LifeCycleStateOf().DoorTitle; }
void SetForceClear(bool on) { ::zuro::SetForceClear(on); }
bool ForceClear() { return ScreenControlStateOf().ForceClear; }
void SetRemoteOff(bool on) { ::zuro::SetRemoteOff(on); }
bool RemoteOff() { return LinkStateOf().RemoteOff; }
void SetStatusFrozen(bool on) { ::zuro::SetStatusFrozen(on); }
bool StatusFrozen() { return KeyboardStateOf().StatusFrozen; }
void SetHotkeysEnabled(bool on) { ::zuro::SetHotkeysEnabled(on); }
bool HotkeysEnabled() { return KeyboardStateOf().HotkeysEnabled; }
// A longer list is cut to kKeyBufferSize, so PauseKeys() may return fewer keys than were given.
void SetPauseKeys(std::string_view keys) { ::zuro::SetPauseKeys(Cut(keys, kKeyBufferSize)); }
std::string PauseKeys() { return KeyboardStateOf().PauseKeys; }
// These keys do not outlast a display: an outermost DisplayFile that finds its file puts its own
// keys in their place and leaves none set when it returns. A door that needs them afterwards sets
// them again.
void SetStopKeys(std::string_view keys) { ::zuro::SetStopKeys(keys); }
std::string StopKeys() { return KeyboardStateOf().StopKeys; }
void SetTimeFrozen(bool on) { ::zuro::SetTimeFrozen(on); }
bool TimeFrozen() { return TickStateOf().TimeFrozen; }
void SetIdleTimerOn(bool on) { ::zuro::SetIdleTimerOn(on); }
bool IdleTimerOn() { return TickStateOf().IdleTimerOn; }
void SetBackquoteCodesOn(bool on) { ::zuro::SetBackquoteCodesOn(on); }
bool BackquoteCodesOn() { return ControlCodeStateOf().BackquoteCodesOn; }
void SetControlCodesOn(bool on) { ::zuro::SetControlCodesOn(on); }
bool ControlCodesOn() { return ControlCodeStateOf().ControlCodesOn; }
void SetCodeFileStopKeys(std::string_view keys) {
  ::zuro::SetCodeFileStopKeys(Cut(keys, kMaxText));
}
std::string CodeFileStopKeys() { return DisplayStateOf().CodeFileStopKeys; }
void SetCodeFileMore(bool on) { ::zuro::SetCodeFileMore(on); }
bool CodeFileMore() { return DisplayStateOf().CodeFileMore; }
void ShowStatusLine(uint8_t page) { ::zuro::ShowStatusLine(page); }

// Files.

struct File::Handle {
  DosFile file;
};

File::File() : handle_(std::make_unique<Handle>()) {}
// The destructor and the moves are defaulted here, where Handle is complete, because unique_ptr
// must be able to delete it.
File::~File() = default;
File::File(File&&) noexcept = default;
// The Handle this File held before is destroyed with no error reported, so call Close first where
// its result matters.
File& File::operator=(File&&) noexcept = default;

namespace {

DosAccess ToDos(Access access) {
  switch (access) {
    case Access::Read: return DosAccess::Read;
    case Access::Write: return DosAccess::Write;
    // ReadWrite leaves the switch for the return below, which also gives a value outside the enum
    // a defined result. DenyNone is handled the same way in the next function.
    case Access::ReadWrite: break;
  }
  return DosAccess::ReadWrite;
}

DosShare ToDos(Share share) {
  switch (share) {
    case Share::Compatibility: return DosShare::Compatibility;
    case Share::DenyAll: return DosShare::DenyAll;
    case Share::DenyWrite: return DosShare::DenyWrite;
    case Share::DenyRead: return DosShare::DenyRead;
    case Share::DenyNone: break;
  }
  return DosShare::DenyNone;
}

// A File that was moved from has no handle: it acts as a closed one.
DosFile& Of(std::unique_ptr<File::Handle>& handle) {
  if (!handle) handle = std::make_unique<File::Handle>();
  return handle->file;
}

}  // namespace

// Errors come back as DOS error numbers, 0 for success, and this layer does not end the door on
// one. FileErrorText gives the words for a number.
uint16_t File::Open(std::string_view path, Access access, Share share) {
  return DosOpen(path, ToDos(access), ToDos(share), Of(handle_));
}
uint16_t File::Create(std::string_view path) { return DosCreate(path, Of(handle_)); }
uint16_t File::Append(std::string_view path) { return DosAppend(path, Of(handle_)); }
// The const methods test the handle themselves, since Of may have to create one.
bool File::IsOpen() const { return handle_ && handle_->file.IsOpen(); }
// A short read is not an error: with 100 bytes left, asking for 128 returns 0 and sets got to 100.
uint16_t File::Read(void* data, size_t size, size_t& got) {
  return Of(handle_).Read(data, size, got);
}
uint16_t File::Write(std::string_view bytes) {
  return Of(handle_).Write(bytes.data(), bytes.size());
}
uint16_t File::Seek(uint64_t position) { return Of(handle_).Seek(position); }
uint16_t File::Size(uint64_t& size) { return Of(handle_).Size(size); }
// False means the end of the file or a failed read; LastError afterwards tells which, as
// ShowNodeMessage does after its loop.
bool File::ReadLine(std::string& line, size_t maxLength) {
  return Of(handle_).ReadLine(line, maxLength);
}
uint16_t File::LastError() const { return handle_ ? handle_->file.LastError() : 0; }
uint16_t File::Close() { return Of(handle_).Close(); }

bool FileExists(std::string_view path) { return DosFileExists(path); }
uint16_t EraseFile(std::string_view path) { return DosErase(path); }
std::string FileErrorText(uint16_t error) { return DosErrorText(error); }

}  // namespace zuro::kit
