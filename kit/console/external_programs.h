// Handing the machine to another program in the middle of a call: the sysop's shell, a
// function-key macro, a command embedded in a display file.
//
// The command text's star codes put in the caller's data:
//   *B baud (0 local)   *C command interpreter   *F first name   *L last name
//   *G 1 with ANSI      *N node                  *P COM port     *R user record
//   *T minutes left     *H keep the link open    *M run through ExecHook
//   *# drop the chat request afterwards          *! *0 *1 *A *D  nothing
// What a code puts in is one piece of the program's arguments: the parameter text is
// split into arguments at its blanks, but never at a blank the caller's name brought, so
// no caller can add arguments (or, with no shell anywhere, shell syntax) by the name they
// signed up with. Nor can the caller's name be the program: a command whose program
// comes from *F or *L runs nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zuro {

// Runs the program in place of the normal execution when the command holds *M: the
// program path and the parameter text, as the command split them.
using ExecHookFn = void (*)(const std::string& path, const std::string& parameters);

struct ExternalProgramState {
  ExecHookFn ExecHook = nullptr;  // none until a door installs one
  // What the caller is told when the sysop goes to the shell and comes back, in the
  // caller's language (DoorStart sets them).
  std::string ShellLeavePrompt;
  std::string ShellReturnPrompt;
};

// The state of this module, owned here; a fresh kit resets it.
const ExternalProgramState& ExternalProgramStateOf();

// The door's hook that runs a program in the kit's place (none: the kit runs it).
void SetExecHook(ExecHookFn hook);
// What the caller is told when the sysop goes to the shell and comes back.
void SetShellPrompts(std::string_view leave, std::string_view back);

// A command text with its star codes replaced, ready to run.
struct ExpandedCommand {
  std::string path;                    // the program, as the command names it
  std::string parameters;              // the parameter text
  std::vector<std::string> arguments;  // the parameter text as the program's arguments
  bool keepLink = false;               // *H
  bool useHook = false;                // *M
  bool dropChat = false;               // *#
};

// Star codes replaced and the command split into program, parameter text and arguments.
ExpandedCommand ExpandCommand(std::string_view command);

// The command interpreter *C names: COMSPEC when it is set, else the sysop's SHELL, else
// /bin/sh.
std::string CommandInterpreter();

// Runs the command text (program path, then its parameter text) with the caller's data put
// in for its star codes; returns when the program has ended.
void RunProgram(const std::string& command);

// The Alt-J handler: tells the caller the sysop has left, runs the command interpreter on
// the sysop's console, and brings the screen back as it was.
void SysopShell();

}  // namespace zuro
