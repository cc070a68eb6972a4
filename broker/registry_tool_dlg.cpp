#include "registry_tool_dlg.h"

#include <dbt.h>

#include <cwchar>

#include "broker_contract.h"
#include "broker_objects.h"
#include "resource.h"
#include "settings_store.h"
#include "shared_param_block.h"
#include "trace_log.h"

extern SharedParamBlock& g_sharedParamBlock;
extern BrokerObjects g_brokerObjects;
CQELRegistryToolDlg* g_pMainDlg = nullptr;

namespace {

constexpr UINT kExportMessage = WM_APP + 0x100;
constexpr UINT kImportMessage = WM_APP + 0x101;
constexpr UINT kDeleteMessage = WM_APP + 0x102;
// Posted by the pipe thread when its server ended on its own.
constexpr UINT kPipeServerEndedMessage = WM_APP + 0x110;

void SetRescanEvent(const wchar_t* name) {
  // Counted first: a filter that was not yet waiting, or whose wait met a late reset of the shared
  // event, still sees that this rescan finished.
  g_brokerObjects.RescanCount().Advance();
  // The filter creates the event; setting it needs nothing more.
  UniqueHandle event(OpenEventW(EVENT_MODIFY_STATE, FALSE, name));
  if (event) SetEvent(event.Get());
}

void CopyIdText(wchar_t (&field)[kIdTextChars], const std::wstring& text) {
  if (text.size() >= kIdTextChars)
    TraceLog(L"QELRegistryTool: %ls is cut to %d characters in the block", text.c_str(),
             kIdTextChars - 1);
  const size_t count = text.size() < kIdTextChars ? text.size() : kIdTextChars - 1;
  wmemset(field, L'\0', kIdTextChars);
  wmemcpy(field, text.data(), count);
}

}  // namespace

CQELRegistryToolDlg::CQELRegistryToolDlg() : CDialogWindow(IDD_QELREGISTRYTOOL_DIALOG) {
  SetShowFlag(0);
}

CQELRegistryToolDlg::~CQELRegistryToolDlg() {
  if (g_pMainDlg == this) g_pMainDlg = nullptr;
}

const MessageTable& CQELRegistryToolDlg::GetMessageTable() const {
  using Self = CQELRegistryToolDlg;
  static const MessageTable table = {
      OnMessage(WM_WINDOWPOSCHANGING, &Self::OnWindowPosChanging),
      OnMessage(WM_DEVICECHANGE, &Self::OnDeviceChange),
      OnCommand(IDC_EXPORT_REG, BN_CLICKED, &Self::OnExportButton),
      OnCommand(IDC_IMPORT_REG, BN_CLICKED, &Self::OnImportButton),
      OnCommand(IDC_DEL_REG, BN_CLICKED, &Self::OnDeleteButton),
      OnMessage(kExportMessage, &Self::OnExportMessage),
      OnMessage(kImportMessage, &Self::OnImportMessage),
      OnMessage(kDeleteMessage, &Self::OnDeleteMessage),
      OnMessage(WM_ENDSESSION, &Self::OnEndSession),
      OnMessage(kPipeServerEndedMessage, &Self::OnPipeServerEnded),
  };
  return table;
}

MessageReply CQELRegistryToolDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The power broadcast is answered before the table, as a suspend query needs its TRUE.
  if (message == WM_POWERBROADCAST) {
    if (wParam == PBT_APMQUERYSUSPEND) return Handled(TRUE);
    if (wParam == PBT_APMRESUMEAUTOMATIC) ScanOnResume();
  }
  return DispatchMessageTable(message, wParam, lParam);
}

BOOL CQELRegistryToolDlg::OnInitDialog() {
  wchar_t caption[64] = {};
  if (LoadStringW(GetModuleHandleW(nullptr), IDS_QELREGISTRYTOOL_CAPTION, caption, 64) > 0)
    SetWindowTextW(Hwnd(), caption);
  g_pMainDlg = this;

  // The pipe's first instance comes before anything is hidden: a name another program holds is
  // found while the camera, its key, the export and the block's texts are untouched, and the
  // broker then refuses to run. Once it exists nobody else can make an instance of it.
  m_hPipe = CreateCommandPipe();
  if (m_hPipe == INVALID_HANDLE_VALUE) {
    TraceLog(
        L"QELRegistryTool: the command pipe cannot be created (%lu); this broker ends without "
        L"touching the camera",
        GetLastError());
    EndDialog(kPipeNameHeld);
    return TRUE;
  }

  m_strIniPath = GetIniFilePath();
  CameraList cameras = ReadCameraList(m_strIniPath);
  m_vidList = std::move(cameras.vids);
  m_pidList = std::move(cameras.pids);

  // The single-instance guard and the pipe prove this is the one broker: from the scan on, every
  // way out restores the key.
  m_ownsTheCamera = true;
  m_windowWork.Run([this] { ScanAtStartup(); });

  m_pipeStop.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  m_pipeContext = PipeServerContext{m_hPipe, this, m_pipeStop.Get()};
  m_pipeThread.Reset(CreateThread(nullptr, 0, PipeServerThread, &m_pipeContext, 0, nullptr));
  if (!m_pipeThread) {
    TraceLog(L"QELRegistryTool: pipe thread not started (%lu), broker ends", GetLastError());
    EndDialog(kPipeServerEnded);
  }
  return TRUE;
}

void CQELRegistryToolDlg::WriteIdTexts() {
  QELRegistryToolParam* block = g_sharedParamBlock.Param();
  if (!block) {
    TraceLog(L"QELRegistryTool: no shared block, VID/PID %ls/%ls not written", m_strVID.c_str(),
             m_strPID.c_str());
    return;
  }
  CopyIdText(block->VidText, m_strVID);
  CopyIdText(block->PidText, m_strPID);
}

void CQELRegistryToolDlg::HideAfterExport(bool exportTried, bool exported) {
  if (exportTried && !exported) {
    TraceLog(L"QELRegistryTool: the key of %ls/%ls was not exported; it stays visible",
             m_strVID.c_str(), m_strPID.c_str());
    return;
  }
  m_keeper.DeleteDeviceKey(Current());
}

void CQELRegistryToolDlg::ScanAtStartup() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_strVID = L"0000";
  m_strPID = L"0000";
  m_strInstance.clear();
  WriteIdTexts();
  for (size_t i = 0; i < m_vidList.size() && i < m_pidList.size(); ++i) {
    std::wstring instance;
    if (!FindActiveInstance(m_vidList[i], m_pidList[i], instance)) continue;
    bool exportTried = false, exported = false;
    if (m_vidList[i] != m_strVID || m_pidList[i] != m_strPID)
      ExportFoundCamera(i, instance, exportTried, exported);
    m_strVID = m_vidList[i];
    m_strPID = m_pidList[i];
    WriteIdTexts();
    HideAfterExport(exportTried, exported);
    return;
  }
}

void CQELRegistryToolDlg::ExportFoundCamera(size_t position, const std::wstring& instance,
                                            bool& exportTried, bool& exported) {
  m_strVID = m_vidList[position];
  m_strPID = m_pidList[position];
  exportTried = true;
  exported = m_keeper.ExportDeviceKey({m_strVID, m_strPID, instance});
  // Recorded only once its export is published: until then every device change, resume or start
  // finds a camera that differs and exports again.
  if (exported) m_strInstance = instance;
}

bool CQELRegistryToolDlg::Rescan(bool alwaysExport) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_closing) return false;
  for (size_t i = 0; i < m_vidList.size() && i < m_pidList.size(); ++i) {
    std::wstring instance;
    if (!FindActiveInstance(m_vidList[i], m_pidList[i], instance)) continue;
    bool exportTried = false, exported = false;
    if (alwaysExport || m_vidList[i] != m_strVID || m_pidList[i] != m_strPID ||
        instance != m_strInstance)
      ExportFoundCamera(i, instance, exportTried, exported);
    m_strVID = m_vidList[i];
    m_strPID = m_pidList[i];
    WriteIdTexts();
    HideAfterExport(exportTried, exported);
    return true;
  }
  return false;
}

void CQELRegistryToolDlg::ScanOnDeviceChange() {
  m_windowWork.Run([this] {
    if (Rescan(false)) SetRescanEvent(kScanUsbEventName);
  });
}

void CQELRegistryToolDlg::ScanOnResume() {
  m_windowWork.Run([this] {
    if (Rescan(true)) SetRescanEvent(kS3S4EventName);
  });
}

void CQELRegistryToolDlg::ExportDeviceKey() {
  std::lock_guard<std::mutex> hold(m_lock);
  if (!m_closing) m_keeper.ExportDeviceKey(Current());
}

void CQELRegistryToolDlg::ImportDeviceKey() {
  std::lock_guard<std::mutex> hold(m_lock);
  if (!m_closing) m_keeper.ImportDeviceKey();
}

void CQELRegistryToolDlg::DeleteDeviceKey() {
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_closing) {
    TraceLog(L"QELRegistryTool: delete refused, the broker is closing");
    return;
  }
  m_keeper.DeleteDeviceKey(Current());
}

void CQELRegistryToolDlg::RunCommand(PipeCommand command) {
  switch (command) {
    case CMD_EXPORT_REG:
      ExportDeviceKey();
      return;
    case CMD_IMPORT_REG:
      ImportDeviceKey();
      return;
    case CMD_DEL_REG:
      DeleteDeviceKey();
      return;
    default:
      break;
  }
  std::lock_guard<std::mutex> hold(m_lock);
  QELRegistryToolParam* block = g_sharedParamBlock.Param();
  switch (command) {
    case CMD_LOAD_TANDRO:
      LoadTandroValues(m_strIniPath, block);
      break;
    case CMD_LOAD_TANDRO2:
      LoadTandro2Values(m_strIniPath, block);
      break;
    case CMD_SAVE_TANDRO:
      SaveTandroValues(m_strIniPath, block);
      break;
    case CMD_SAVE_TANDRO2:
      SaveTandro2Values(m_strIniPath, block);
      break;
    default:
      break;
  }
}

MessageReply CQELRegistryToolDlg::OnDeviceChange(WPARAM wParam, LPARAM) {
  if (wParam == DBT_DEVNODES_CHANGED) ScanOnDeviceChange();
  return DefaultProcessing();
}

void CQELRegistryToolDlg::OnServerCannotAccept() {
  // The dialog's thread owns the shutdown; a broker that serves nobody must not run on hidden.
  PostMessageW(Hwnd(), kPipeServerEndedMessage, 0, 0);
}

MessageReply CQELRegistryToolDlg::OnPipeServerEnded(WPARAM, LPARAM) {
  TraceLog(
      L"QELRegistryTool: the pipe server can no longer accept clients; the key is restored "
      L"and the broker ends");
  EndDialog(kPipeServerEnded);
  return Handled(0);
}

MessageReply CQELRegistryToolDlg::OnEndSession(WPARAM wParam, LPARAM) {
  // The process may be ended any time after this answer: restore the key now and end, as the
  // close does, so that no broker stays behind with nothing serving. Arriving in the middle of
  // the thread's own work, this runs as soon as that work has returned.
  if (wParam) {
    m_windowWork.Run([this] {
      Shutdown();
      EndDialog(IDCANCEL);
    });
  }
  return Handled(0);
}

MessageReply CQELRegistryToolDlg::OnExportMessage(WPARAM, LPARAM) {
  OnExportButton();
  return Handled(0);
}

MessageReply CQELRegistryToolDlg::OnImportMessage(WPARAM, LPARAM) {
  OnImportButton();
  return Handled(0);
}

MessageReply CQELRegistryToolDlg::OnDeleteMessage(WPARAM, LPARAM) {
  OnDeleteButton();
  return Handled(0);
}

void CQELRegistryToolDlg::OnDestroy() {
  m_windowWork.Run([this] { Shutdown(); });
}

void CQELRegistryToolDlg::Shutdown() {
  if (m_shutDown) return;
  m_shutDown = true;
  // The server stops first, so no command it serves can hide the key after the import below;
  // a command it could not finish in time finds m_closing set.
  StopPipeThread();
  if (m_hPipe != INVALID_HANDLE_VALUE && !m_pipeThreadLeftRunning) {
    CloseHandle(m_hPipe);
    m_hPipe = INVALID_HANDLE_VALUE;
  }
  if (!m_ownsTheCamera) return;
  std::lock_guard<std::mutex> hold(m_lock);
  m_closing = true;
  m_keeper.ImportDeviceKey();
}

void CQELRegistryToolDlg::StopPipeThread() {
  if (!m_pipeThread) return;
  if (m_pipeStop) SetEvent(m_pipeStop.Get());
  if (WaitForSingleObject(m_pipeThread.Get(), kPipeThreadJoinMs) != WAIT_OBJECT_0) {
    TraceLog(L"QELRegistryTool: pipe thread did not end within %lu ms", kPipeThreadJoinMs);
    m_pipeThreadLeftRunning = true;
    return;
  }
  m_pipeThread.Reset();
}
