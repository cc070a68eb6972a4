/*
 * Sets up the simulated programs that hold modules. HeldModules copies simheld.dll under each
 * requested file name, and ModuleHolder copies simmoduleholder.exe under a chosen executable name.
 * ModuleHolder then starts that copy with a fresh event name and the quoted module paths, and
 * waits up to 30 s for either the holder's "_loaded" event or its exit. Release signals the quit
 * event and waits for the exit; the destructor terminates the process only when that does not
 * succeed.
 */
#include "module_holder.h"

#include "test_process.h"

namespace {

constexpr DWORD kStartMs = 30000;

// The process id and an interlocked counter make each name unique per test process and per holder,
// so concurrent holders or test runs never share quit or loaded events.
std::wstring UniqueEventName() {
  static LONG counter = 0;
  return L"QelTestModuleHolder_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
         std::to_wstring(InterlockedIncrement(&counter));
}

std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

}  // namespace

HeldModules::HeldModules(const std::wstring& folder, const std::vector<std::wstring>& names)
    : m_folder(folder) {
  CreateDirectoryW(m_folder.c_str(), nullptr);
  // The &= keeps m_placed true only while every copy succeeds, so a single failed copy makes
  // Placed() false.
  for (const std::wstring& name : names)
    m_placed &= CopyFileW((ExecutableFolder() + L"simheld.dll").c_str(), Path(name).c_str(),
                          FALSE) != FALSE;
}

ModuleHolder::ModuleHolder(const std::wstring& folder, const std::wstring& exeName,
                           const std::vector<std::wstring>& modulePaths) {
  const std::wstring quitName = UniqueEventName();
  // Both events are manual-reset and start unsignalled; the holder finds them by name, the loaded
  // one as the quit name plus "_loaded".
  m_quit.Reset(CreateEventW(nullptr, TRUE, FALSE, quitName.c_str()));
  m_loaded.Reset(CreateEventW(nullptr, TRUE, FALSE, (quitName + L"_loaded").c_str()));
  const std::wstring exe = folder + exeName;
  // A second holder under the same name shares the copy.
  if (GetFileAttributesW(exe.c_str()) == INVALID_FILE_ATTRIBUTES &&
      !CopyFileW((ExecutableFolder() + L"simmoduleholder.exe").c_str(), exe.c_str(), FALSE))
    return;
  std::wstring arguments = quitName;
  for (const std::wstring& path : modulePaths) arguments += L" " + Quoted(path);
  m_program = StartProgram(exe, arguments);
  if (!m_program) return;
  HANDLE waits[] = {m_loaded.Get(), m_program.process.Get()};
  // Index 0 is the loaded event, so only it gives WAIT_OBJECT_0. The holder exiting first
  // (WAIT_OBJECT_0 + 1), a timeout or a failure all leave m_holding false.
  m_holding = WaitForMultipleObjects(2, waits, FALSE, kStartMs) == WAIT_OBJECT_0;
}

ModuleHolder::~ModuleHolder() {
  // A holder that did not start has nothing to end; one that would not exit on its quit event
  // within the time is terminated with code 99.
  if (!Release() && m_program) TerminateProcess(m_program.process.Get(), 99);
}

bool ModuleHolder::Release() {
  if (!m_program) return false;
  SetEvent(m_quit.Get());
  return m_program.WaitForExit(kStartMs);
}
