/*
 * Builds the record file's path and appends key and value lines to it. One process-wide mutex
 * keeps concurrent calls from interleaving their writes.
 */
#include "module_state.h"

#include <mutex>

#include "sim_record.h"

namespace qel::simcapgraph {
namespace {

std::mutex g_recordLock;

}  // namespace

std::wstring RecordFilePath() { return SimPrefixFolder() + L"\\simcapgraph.record"; }

void Record(const std::wstring& key, const std::wstring& value) {
  std::lock_guard<std::mutex> lock(g_recordLock);
  SimRecordLine(RecordFilePath(), key, value);
}

}  // namespace qel::simcapgraph
