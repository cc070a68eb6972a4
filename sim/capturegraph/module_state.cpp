#include "module_state.h"

#include <mutex>

#include "sim_record.h"

namespace qel::simcapgraph {
namespace {

std::mutex g_recordLock;

}  // namespace

std::wstring RecordFilePath() {
  std::wstring own = qel::standin::OwnModulePath();
  return own.substr(0, own.find_last_of(L"\\/") + 1) + L"simcapgraph.record";
}

void Record(const std::wstring& key, const std::wstring& value) {
  std::lock_guard<std::mutex> lock(g_recordLock);
  SimRecordLine(RecordFilePath(), key, value);
}

}  // namespace qel::simcapgraph
