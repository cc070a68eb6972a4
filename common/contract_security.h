// Security descriptors of the broker's shared objects: every user may use an object exactly as the
// contract needs; SYSTEM and the Administrators keep every other right.
#pragma once

#include <windows.h>

#include "unique_handle.h"

class ContractSecurity {
 public:
  // BrokerOnly: nobody but SYSTEM and the Administrators has any right.
  enum class Object { CommandPipe, ParamBlock, ClientMutex, BrokerOnly };
  explicit ContractSecurity(Object object);
  ~ContractSecurity();
  ContractSecurity(const ContractSecurity&) = delete;
  ContractSecurity& operator=(const ContractSecurity&) = delete;

  bool Valid() const { return m_descriptor != nullptr; }
  // Null when the descriptor could not be built: the caller must not fall back to defaults.
  SECURITY_ATTRIBUTES* Attributes() { return Valid() ? &m_attributes : nullptr; }

 private:
  PSECURITY_DESCRIPTOR m_descriptor = nullptr;
  SECURITY_ATTRIBUTES m_attributes{};
};

// The access every user is granted, and the most any opener asks for.
inline constexpr DWORD kPipeClientAccess = FILE_WRITE_DATA | SYNCHRONIZE;
inline constexpr DWORD kParamBlockAccess = FILE_MAP_READ | FILE_MAP_WRITE;
inline constexpr DWORD kClientMutexAccess = SYNCHRONIZE | MUTEX_MODIFY_STATE;

// A mutex that processes of every user share: opened with kClientMutexAccess, or created with the
// contract's rights when no process has it yet (again opened when another process created it in
// between). Empty when neither works.
UniqueHandle OpenClientMutex(const wchar_t* name);
