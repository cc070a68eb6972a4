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
#include "unique_handle.h"

// How long the shutdown waits for the pipe thread to end after its stop command.
inline constexpr DWORD kPipeThreadJoinMs = 5000;
// DoModal's result when the pipe name is held by another process and the broker refuses to run.
inline constexpr INT_PTR kPipeNameHeld = 0x100;  // apart from IDOK, IDCANCEL and -1

class CQELRegistryToolDlg : public CDialogWindow, public PipeCommandHandler {
 public:
  CQELRegistryToolDlg();
  ~CQELRegistryToolDlg() override;

  // Pipe thread: the commands 0x8100 to 0x8106.
  void RunCommand(PipeCommand command) override;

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
  void WriteIdTexts();
  CurrentCamera Current() const { return {m_strVID, m_strPID, m_strInstance}; }
  // Restores the key and stops the pipe thread; runs once (end of session or destroy).
  void Shutdown();
  void StopPipeThread();

  MessageReply OnDeviceChange(WPARAM wParam, LPARAM lParam);
  MessageReply OnEndSession(WPARAM wParam, LPARAM lParam);
  MessageReply OnExportMessage(WPARAM, LPARAM);
  MessageReply OnImportMessage(WPARAM, LPARAM);
  MessageReply OnDeleteMessage(WPARAM, LPARAM);
  void OnExportButton() { ExportDeviceKey(); }
  void OnImportButton() { ImportDeviceKey(); }
  void OnDeleteButton() { DeleteDeviceKey(); }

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
  DeviceKeyKeeper m_keeper;
  PipeServerContext m_pipeContext{};
  UniqueHandle m_pipeThread;
  bool m_shutDown = false;
  bool m_pipeThreadLeftRunning = false;
};

extern CQELRegistryToolDlg* g_pMainDlg;
