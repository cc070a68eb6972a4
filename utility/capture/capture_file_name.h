// The name of a capture's file; a capture never replaces an existing file. A name the program set
// (QEL_SetCaptureFile) is used while it is free: no file of that name exists, or the file is the
// one its preallocation made and no capture has written yet. Otherwise the next free number of
// that name is taken (or the numbered file that the preallocation made, when it comes first)
// ("clip.avi", then "clip001.avi", "clip002.avi", ...). Without a set name:
// "<My Videos>\CaptureNNNNN.avi" (".asf" for ASF) with the kind's counter, which starts at 0 with
// each library load and is moved past every name whose file exists already. The library keeps
// the latest name of each kind.
#pragma once

#include <string>

namespace qel::utility {

enum class CaptureFileKind { kAvi, kAsf };

class CaptureFileNamer {
 public:
  // `folder` without trailing backslash; the name chosen is also kept as the kind's latest.
  std::wstring Choose(CaptureFileKind kind, const std::wstring& setName,
                      const std::wstring& folder);
  const std::wstring& Latest(CaptureFileKind kind) const;
  int Counter(CaptureFileKind kind) const;
  // The file of a set name, for a capture (Choose) or a preallocation: the first of the name and
  // its numbered forms ("clip.avi", "clip001.avi", ...) that no file has, or the file preallocated
  // last and not yet recorded into when it comes first, so a repeated preallocation sizes that
  // file again instead of leaving it behind.
  std::wstring SetNameFile(const std::wstring& setName) const;
  // The file at path (the set name or one of its numbered forms) was just preallocated for the
  // captures: the next capture with that set name may write it.
  void MarkPreallocated(const std::wstring& path) { m_preallocated = path; }

 private:
  struct Holder {
    std::wstring latest;
    int counter = 0;
  };
  Holder& Of(CaptureFileKind kind) { return kind == CaptureFileKind::kAvi ? m_avi : m_asf; }
  const Holder& Of(CaptureFileKind kind) const {
    return kind == CaptureFileKind::kAvi ? m_avi : m_asf;
  }
  Holder m_avi, m_asf;
  std::wstring m_preallocated;
};

// The library's one namer.
CaptureFileNamer& LibraryCaptureFileNamer();

// The user's My Videos folder (CSIDL_MYVIDEO, not created when missing); empty when unknown.
std::wstring MyVideosFolder();

}  // namespace qel::utility
