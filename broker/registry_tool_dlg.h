// The broker's one dialog: never shown; it scans for the watched cameras, keeps the current
// camera's device-interface key hidden, and runs the pipe commands.
#pragma once

#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "command_pipe.h"
#include "device_key.h"
#include "dialog_window.h"
#include "reentry_gate.h"
#include "unique_handle.h"

// How long the shutdown waits for the pipe thread to end once told to stop: its command in hand
// may run an export to its bound and wait for the broker's lock first.
inline constexpr DWORD kPipeThreadJoinMs = 60000;
// DoModal's results, apart from IDOK, IDCANCEL and -1, for which the program exits with 1: the
// pipe could not be made, its name held by another program (the broker refuses to run, touching
// nothing), and the pipe server can no longer accept clients (the broker restores the key and
// ends).
inline constexpr INT_PTR kPipeNameHeld = 0x100;
inline constexpr INT_PTR kPipeServerEnded = 0x101;

class CQELRegistryToolDlg : public CDialogWindow, public PipeCommandHandler {
 public:
  CQELRegistryToolDlg();
  ~CQELRegistryToolDlg() override;

  // Pipe thread: the commands 0x8100 to 0x8106.
  void RunCommand(PipeCommand command) override;
  // Pipe thread: nothing serves the pipe any more; the broker is asked to end.
  void OnServerCannotAccept() override;

  // The three key operations on the current camera, each under the broker's lock.
  void ExportDeviceKey();
  void ImportDeviceKey();
  void DeleteDeviceKey();

  // True when the shutdown could not join the pipe thread: it may still reach this object.
  bool PipeThreadLeftRunning() const { return m_pipeThreadLeftRunning; }

 protected:
  BOOL OnInitDialog() override;
  void OnDestroy() override;
  MessageReply WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  const MessageTable& GetMessageTable() const override;

 private:
  void ScanAtStartup();
  void ScanOnDeviceChange();
  void ScanOnResume();
  // The common part of the two rescans; true when a camera of the list was found.
  bool Rescan(bool alwaysExport);
  // Makes the found camera of the list position current and exports its key; its instance
  // becomes current only when the export was published. Under the lock.
  void ExportFoundCamera(size_t position, const std::wstring& instance, bool& exportTried,
                         bool& exported);
  // Hides the current camera's key, unless its export was tried and not published: then the key
  // stays and the last good export with it. Under the lock.
  void HideAfterExport(bool exportTried, bool exported);
  void WriteIdTexts();
  CurrentCamera Current() const { return {m_strVID, m_strPID, m_strInstance}; }
  // Restores the key and stops the pipe thread; runs once (end of session or destroy).
  void Shutdown();
  void StopPipeThread();

  MessageReply OnDeviceChange(WPARAM wParam, LPARAM lParam);
  MessageReply OnPipeServerEnded(WPARAM, LPARAM);
  MessageReply OnEndSession(WPARAM wParam, LPARAM lParam);
  MessageReply OnExportMessage(WPARAM, LPARAM);
  MessageReply OnImportMessage(WPARAM, LPARAM);
  MessageReply OnDeleteMessage(WPARAM, LPARAM);
  // The window thread's way to the key operations, through its gate.
  void OnExportButton() {
    m_windowWork.Run([this] { ExportDeviceKey(); });
  }
  void OnImportButton() {
    m_windowWork.Run([this] { ImportDeviceKey(); });
  }
  void OnDeleteButton() {
    m_windowWork.Run([this] { DeleteDeviceKey(); });
  }

  std::wstring m_strIniPath;
  std::wstring m_strVID = L"0000";
  std::wstring m_strPID = L"0000";
  std::wstring m_strInstance;
  std::vector<std::wstring> m_vidList;
  std::vector<std::wstring> m_pidList;
  HANDLE m_hPipe = INVALID_HANDLE_VALUE;

  // Serialises the scans, buttons, window messages and pipe commands: they share the current
  // camera, the export file, the key and the block's texts.
  std::mutex m_lock;
  // Every piece of the window thread's work that takes the lock runs through this gate: work that
  // a message dispatched while the lock is held would start is queued until the lock is free.
  ReentryGate m_windowWork;
  DeviceKeyKeeper m_keeper;
  PipeServerContext m_pipeContext{};
  UniqueHandle m_pipeStop;
  UniqueHandle m_pipeThread;
  // Set once this broker holds the pipe, before its start-up scan: only then does its shutdown
  // restore the key.
  bool m_ownsTheCamera = false;
  // Set under the lock by the shutdown's import: no later command touches the key.
  bool m_closing = false;
  bool m_shutDown = false;
  bool m_pipeThreadLeftRunning = false;
};

extern CQELRegistryToolDlg* g_pMainDlg;
