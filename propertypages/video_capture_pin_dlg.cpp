/*
 * Holds a flat list of output-size entries that the filter adds one by one. AssignCombo lists each
 * run of a name once, and choosing a name fills the size combo from every entry with that name.
 * Choosing a size loads the matching entry's two intervals and starts on intervalA at spin
 * position 0; the up-down control then switches between intervalA (0) and intervalB (1). m_names
 * and m_sizes are read by combo index, so both combos must keep items in insertion order.
 */
#include "video_capture_pin_dlg.h"

#include <cwchar>

#include "module_instance.h"
#include "resource.h"

namespace qelp {

// Examples: 333333 gives "30.000", 400000 gives "25.000", 833333 gives "12.000".
std::wstring FrameRateText(int64_t interval) {
  const float rate = interval != 0 ? 10000000.0f / static_cast<float>(interval) : 0.0f;
  wchar_t text[64];
  swprintf(text, 64, L"%.3f", static_cast<double>(rate));
  return text;
}

CVideoCapturePinDlg::CVideoCapturePinDlg()
    : CDialogWindow(IDD_VIDEO_CAPTURE_PIN, ModuleInstance()) {}

const MessageTable& CVideoCapturePinDlg::GetMessageTable() const {
  static const MessageTable table = {
      OnCommand(IDC_FORMAT_NAME, CBN_SELCHANGE, &CVideoCapturePinDlg::OnNameChange),
      OnNotify(IDC_FRAME_RATE_SPIN, UDN_DELTAPOS, &CVideoCapturePinDlg::OnIntervalDelta),
      OnCommand(IDC_OUTPUT_SIZE, CBN_SELCHANGE, &CVideoCapturePinDlg::OnSizeChange),
  };
  return table;
}

void CVideoCapturePinDlg::BindControls() {
  m_nameCombo.Bind(Item(IDC_FORMAT_NAME));
  m_sizeCombo.Bind(Item(IDC_OUTPUT_SIZE));
  m_intervalSpin.Bind(Item(IDC_FRAME_RATE_SPIN));
}

BOOL CVideoCapturePinDlg::OnInitDialog() {
  BindControls();
  for (int id : {IDC_FLIP_HORIZONTAL, IDC_I_FRAME_SPIN, IDC_P_FRAME_SPIN, IDC_I_FRAME_INTERVAL,
                 IDC_P_FRAME_INTERVAL, IDC_QUALITY, IDC_QUALITY_SLIDER, IDC_SNAPSHOT}) {
    // These controls are disabled whatever entries are later added.
    EnableItem(id, false);
  }
  SetItemText(IDC_VIDEO_STANDARD, L"None");
  // An up-down control's default range runs backwards (up lowers the position); position 1 is
  // intervalB only with the range set this way round.
  m_intervalSpin.SetRange(0, 1);
  m_intervalSpin.SetPos(0);
  ShowFrameRate(m_intervalA);
  return TRUE;
}

void CVideoCapturePinDlg::ShowFrameRate(int64_t interval) const {
  SetItemText(IDC_FRAME_RATE, FrameRateText(interval).c_str());
}

void CVideoCapturePinDlg::ChooseIntervalA() {
  ShowFrameRate(m_intervalA);
  m_intervalSpin.SetPos(0);
  m_chosenIndex = 0;
}

void CVideoCapturePinDlg::AddOutputSize(const wchar_t* name, int32_t width, int32_t height,
                                        int64_t intervalB, int64_t intervalA) {
  OutputSizeEntry entry;
  // A null name is stored as an empty string.
  entry.name = name ? name : L"";
  entry.width = width;
  entry.height = height;
  entry.intervalB = intervalB;
  entry.intervalA = intervalA;
  m_entries.push_back(std::move(entry));
}

void CVideoCapturePinDlg::AssignCombo() {
  std::wstring previous;
  for (const OutputSizeEntry& entry : m_entries) {
    // Only adjacent duplicates are skipped: entries named A, A, B, A list A, B, A. FillSizes for
    // either A still collects the sizes of every entry named A.
    if (entry.name == previous) continue;
    m_nameCombo.AddString(entry.name.c_str());
    m_names.push_back(entry.name);
    previous = entry.name;
  }
}

// The caller must pass a valid index, because m_names is indexed unchecked. Sizes follow entry
// order, formatted like "640 x 480".
void CVideoCapturePinDlg::FillSizes(int nameIndex) {
  m_nameCombo.SetCurSel(nameIndex);
  m_sizeCombo.ResetContent();
  m_sizes.clear();
  const std::wstring& name = m_names[static_cast<size_t>(nameIndex)];
  for (const OutputSizeEntry& entry : m_entries) {
    if (entry.name != name) continue;
    wchar_t text[48];
    swprintf(text, 48, L"%d x %d", static_cast<int>(entry.width), static_cast<int>(entry.height));
    m_sizeCombo.AddString(text);
    m_sizes.emplace_back(entry.width, entry.height);
  }
}

void CVideoCapturePinDlg::OnNameChange() {
  const int index = m_nameCombo.GetCurSel();
  if (index < 0 || static_cast<size_t>(index) >= m_names.size()) return;
  FillSizes(index);
  // CB_SETCURSEL sends no CBN_SELCHANGE, so the size handler is called directly to load the first
  // size's intervals.
  m_sizeCombo.SetCurSel(0);
  OnSizeChange();
}

void CVideoCapturePinDlg::OnSizeChange() {
  const int nameIndex = m_nameCombo.GetCurSel();
  const int sizeIndex = m_sizeCombo.GetCurSel();
  if (nameIndex < 0 || static_cast<size_t>(nameIndex) >= m_names.size()) return;
  if (sizeIndex < 0 || static_cast<size_t>(sizeIndex) >= m_sizes.size()) return;
  const std::wstring& name = m_names[static_cast<size_t>(nameIndex)];
  const auto& size = m_sizes[static_cast<size_t>(sizeIndex)];
  // The first entry matching name, width and height wins. With no match, the intervals and the
  // shown rate stay as they were.
  for (const OutputSizeEntry& entry : m_entries) {
    if (entry.name == name && entry.width == size.first && entry.height == size.second) {
      m_intervalA = entry.intervalA;
      m_intervalB = entry.intervalB;
      ChooseIntervalA();
      return;
    }
  }
}

MessageReply CVideoCapturePinDlg::OnIntervalDelta(NMHDR* header) {
  const auto* change = reinterpret_cast<const NMUPDOWN*>(header);
  const int position = change->iPos + change->iDelta;
  // iPos + iDelta is the proposed position; TRUE cancels the change. For example, at position 1
  // one more step up proposes 2, which is refused.
  if (position < 0 || position > 1) return Handled(TRUE);  // refused
  ShowFrameRate(position == 1 ? m_intervalB : m_intervalA);
  m_chosenIndex = position;
  return Handled(FALSE);
}

void CVideoCapturePinDlg::SetCurrentFormatFrameInterval(int64_t intervalB, int64_t intervalA) {
  m_intervalB = intervalB;
  m_intervalA = intervalA;
  // New intervals always restart on intervalA at spin position 0.
  ChooseIntervalA();
}

void CVideoCapturePinDlg::SetCurSel(const wchar_t* name, int32_t width, int32_t height) {
  if (m_names.empty()) return;
  // An unknown name falls back to the first name, and an unknown size to the first size. No
  // intervals are loaded here, because OnSizeChange is not called.
  const std::wstring wanted = name ? name : L"";
  size_t nameIndex = 0;
  for (size_t i = 0; i < m_names.size(); ++i) {
    if (m_names[i] == wanted) {
      nameIndex = i;
      break;
    }
  }
  FillSizes(static_cast<int>(nameIndex));
  int sizeIndex = 0;
  for (size_t i = 0; i < m_sizes.size(); ++i) {
    if (m_sizes[i].first == width && m_sizes[i].second == height) {
      sizeIndex = static_cast<int>(i);
      break;
    }
  }
  m_sizeCombo.SetCurSel(sizeIndex);
}

bool CVideoCapturePinDlg::GetOutputSize(wchar_t* name, int32_t* width, int32_t* height) const {
  const int nameIndex = m_nameCombo.GetCurSel();
  const int sizeIndex = m_sizeCombo.GetCurSel();
  if (nameIndex < 0 || static_cast<size_t>(nameIndex) >= m_names.size()) return false;
  if (sizeIndex < 0 || static_cast<size_t>(sizeIndex) >= m_sizes.size()) return false;
  if (name) {
    const std::wstring& chosen = m_names[static_cast<size_t>(nameIndex)];
    // At most kFormatNameChars characters are copied, plus a terminator, so name must hold
    // kFormatNameChars + 1; longer names are cut.
    const size_t length = chosen.size() < kFormatNameChars ? chosen.size() : kFormatNameChars;
    chosen.copy(name, length);
    name[length] = L'\0';
  }
  if (width) *width = m_sizes[static_cast<size_t>(sizeIndex)].first;
  if (height) *height = m_sizes[static_cast<size_t>(sizeIndex)].second;
  return true;
}

}  // namespace qelp
